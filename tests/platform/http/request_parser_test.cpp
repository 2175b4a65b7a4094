// The request rules on raw bytes: what goes to the handler, what the server
// answers itself, and what waits for more.
#include "platform/http/request_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kal::platform::http::parse_request;
using kal::platform::http::RequestLimits;
using kal::platform::http::Verdict;
using Kind = Verdict::Kind;

TEST(RequestParser, DecidesEachRequestOnce) {
  RequestLimits limits;
  // Only the host is set; the 414, 431 and 413 cases run against the default limits.
  limits.expected_host = "127.0.0.1:80";
  const std::string host = "Host: 127.0.0.1:80\r\n";
  // status is the code for the refusal and stays 0 for a request that is complete or still
  // waiting.
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    unsigned status;
  };
  // The two cases with a zero byte give their length, 19 and 11, since a string built from a plain
  // literal would end at that byte. "big body" is refused on its declared 70000 alone, with no
  // body byte present. "body half sent" has 2 of 9 bytes and waits. Two Host fields are a 400 even
  // though both name the expected host, while a foreign or absent one is a 421.
  const Case cases[] = {
      {"plain GET", "GET /a HTTP/1.1\r\n" + host + "\r\n", Kind::request, 0},
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n" + host + "\r\n", Kind::request, 0},
      {"body dropped", "GET /a HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nhi", Kind::request, 0},
      {"head half sent", "GET /a HTTP/1.1\r\n" + host, Kind::incomplete, 0},
      {"body half sent", "GET /a HTTP/1.1\r\n" + host + "Content-Length: 9\r\n\r\nhi", Kind::incomplete, 0},
      {"nothing", "", Kind::incomplete, 0},
      {"long target", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", Kind::refused, 414},
      {"long field", "GET /a HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'a') + "\r\n\r\n", Kind::refused, 431},
      {"big body", "GET /a HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n", Kind::refused, 413},
      {"two hosts", "GET /a HTTP/1.1\r\n" + host + host + "\r\n", Kind::refused, 400},
      {"foreign host", "GET /a HTTP/1.1\r\nHost: evil\r\n\r\n", Kind::refused, 421},
      {"no host", "GET /a HTTP/1.1\r\n\r\n", Kind::refused, 421},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", Kind::refused, 505},
      {"HTTP/0.9", "GET /a\r\n", Kind::refused, 400},
      {"bare LF", "GET /a HTTP/1.1\n" + host + "\n", Kind::refused, 400},
      {"raw nul in target", std::string("GET /a\0b HTTP/1.1\r\n", 19) + host + "\r\n", Kind::refused, 400},
      {"space in field name", "GET /a HTTP/1.1\r\n" + host + "X Y: z\r\n\r\n", Kind::refused, 400},
      {"bad chunk", "GET /a HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Kind::refused, 400},
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), Kind::refused, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = parse_request(c.bytes, limits);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.status, c.status);
  }
}

TEST(RequestParser, HandsOverTheFieldsAndKeepAlive) {
  // The default limits name no expected host, so "h" passes here and the requests without a Host
  // field pass below.
  const auto v = parse_request("HEAD /cover/a%20b.jpg?x HTTP/1.1\r\nHost: h\r\nRange: bytes=0-1\r\n\r\nGET /next", {});
  ASSERT_EQ(v.kind, Kind::request);
  EXPECT_EQ(v.request.method, "HEAD");
  // The target is handed over as sent, with its escape and its query; decoding is left to others.
  EXPECT_EQ(v.request.target, "/cover/a%20b.jpg?x");
  EXPECT_EQ(v.request.host, "h");
  EXPECT_EQ(v.request.range, "bytes=0-1");
  EXPECT_TRUE(v.keep_alive);
  // used stops after the blank line: 63 of the 72 bytes. The 9 bytes of "GET /next" belong to the
  // next request, and the caller finds its start through this count.
  EXPECT_EQ(v.used, std::string("HEAD /cover/a%20b.jpg?x HTTP/1.1\r\nHost: h\r\nRange: bytes=0-1\r\n\r\n").size());
  EXPECT_FALSE(parse_request("GET / HTTP/1.1\r\nConnection: close\r\n\r\n", {}).keep_alive);
  // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 does not keep it when no field
  // asks for that. The version below is major times ten plus minor.
  EXPECT_FALSE(parse_request("GET / HTTP/1.0\r\n\r\n", {}).keep_alive);
  EXPECT_EQ(parse_request("GET / HTTP/1.0\r\n\r\n", {}).version, 10u);
}

TEST(RequestParser, APeerGoneMidRequestClosesUnanswered) {
  // The third argument says that no more bytes will come. The empty input is incomplete in the
  // table above, where more may follow, and closed here.
  EXPECT_EQ(parse_request("GET /a HTTP/1.1\r\nHo", {}, true).kind, Kind::closed);
  EXPECT_EQ(parse_request("", {}, true).kind, Kind::closed);
}

}  // namespace
