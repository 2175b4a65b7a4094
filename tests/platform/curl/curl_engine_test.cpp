// The engine against real peers on loopback: nginx (ranges, keep-alive,
// limit_rate, TLS with HTTP/2 under a CA made by openssl), python's
// http.server, and the fake catalogue for methods, raw heads and redirects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/client.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/web_peers.hpp"
#include "support/random_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using kal::platform::curl::Cause;
using kal::platform::curl::Client;
using kal::platform::curl::ClientOptions;
using kal::platform::curl::find_header;
using kal::platform::curl::Request;
using kal::platform::curl::Stage;
using kal::platform::curl::Stream;
using namespace std::chrono_literals;

using kal::test::random_bytes;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// An empty ca names no extra authority, which is enough for plain http but makes the test server's
// https fail.
Client client(std::string ca = {}) {
  ClientOptions o;
  o.ca_file = std::move(ca);
  o.total_timeout = 120s;
  return Client::make(std::move(o)).value();
}

// The request keeps the pointer and not a copy of the flag, so the atomic has to outlive the
// transfer that watches it.
Request request(std::string url, const std::atomic<bool>* stop = nullptr) {
  Request r;
  r.url = std::move(url);
  r.stop = stop;
  return r;
}

// Every byte of a stream, bounded by a count of reads.
std::string drain(Stream& stream) {
  // An error is recorded and ends the loop, and the bytes read so far are returned. Running out of
  // turns records nothing by itself; the caller's comparison then fails on the short result.
  std::string all;
  for (int i = 0; i < 1'000'000; ++i) {
    auto next = stream.next(60s);
    if (!next) {
      // ADD_FAILURE rather than an ASSERT, which can't be used in a function that returns a value.
      ADD_FAILURE() << next.error().text;
      break;
    }
    if (next->got == Stream::Got::end) break;
    all += next->bytes;
  }
  return all;
}

std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the resident size of this process from a line such as "VmRSS:   5120 kB": substr(6) drops
// the label, and stol skips the blanks and stops at the unit, giving 5120. The result is 0 if the
// line isn't found.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

class CurlEngineTest : public ::testing::Test {
 protected:
  CurlEngineTest() : ca_(dir_.path()), other_ca_(dir_.path(), "other") {
    fs::create_directories(root());
    write(root() / "file.bin", body_);
  }
  // Derived from dir_ at each call, so the constructor can already use it.
  fs::path root() const { return dir_.path() / "www"; }

  kal::test::TempDir dir_;
  kal::test::TestCa ca_, other_ca_;
  // Its initializer runs before the constructor's body, which writes these bytes to file.bin.
  const std::string body_ = random_bytes(300'000, 7);
};

TEST_F(CurlEngineTest, PeersServeTheSameBytesBufferedStreamedAndByRange) {
  kal::test::Nginx nginx(dir_.path(), root(), {}, &ca_);
  kal::test::PythonHttp python(dir_.path(), root());
  struct Peer {
    std::string name, base, ca;
    long range_status;  // http.server answers a range with the whole file
  } peers[] = {
      {"nginx", nginx.base(), "", 206},
      {"nginx h2", nginx.tls_base(), ca_.ca_cert.string(), 206},
      {"http.server", python.base(), "", 200},
  };
  for (const Peer& p : peers) {
    // Each peer gets its own client, so the connections counted at the end belong to one peer's
    // three requests.
    const Client c = client(p.ca);
    const std::string url = p.base + "/file.bin";
    auto whole = c.get(url);
    ASSERT_TRUE(whole) << p.name << ": " << whole.error().text;
    EXPECT_EQ(whole->status, 200) << p.name;
    EXPECT_EQ(whole->url, url) << p.name;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 300,000 random bytes.
    EXPECT_TRUE(whole->body == body_) << p.name;

    Request range;
    range.url = url;
    // Both ends of a byte range are included: 1000-1999 is 1000 bytes, which substr(1000, 1000)
    // gives below. A server may ignore the header and answer 200 with the whole file, hence
    // range_status.
    range.headers = {{"Range", "bytes=1000-1999"}};
    auto part = c.send(range);
    ASSERT_TRUE(part) << p.name << ": " << part.error().text;
    EXPECT_EQ(part->status, p.range_status) << p.name;
    if (p.range_status == 206) {
      EXPECT_TRUE(part->body == body_.substr(1000, 1000)) << p.name;
      // Looked up in lower case on purpose: HTTP/2 sends names that way while HTTP/1.1 servers
      // usually capitalise them, and one lookup has to find both.
      const std::string* content_range = find_header(part->headers, "content-range");
      ASSERT_NE(content_range, nullptr) << p.name;
      EXPECT_EQ(*content_range, "bytes 1000-1999/300000") << p.name;
    }

    Stream stream = c.open(request(url));
    auto head = stream.head(60s);
    // Two conditions in one: the call met no error, and a head did arrive within the wait.
    ASSERT_TRUE(head && *head) << p.name;
    EXPECT_EQ((*head)->status, 200) << p.name;
    EXPECT_EQ((*head)->length, 300'000u) << p.name;
    EXPECT_TRUE(drain(stream) == body_) << p.name;
  }
  // nginx: the plain requests shared one kept-alive connection; TLS spoke HTTP/2.
  std::set<std::string> plain;
  // The first field of a log line identifies the connection, so the set counts distinct
  // connections while h2 counts requests. The three HTTP/2 requests are the buffered, the ranged
  // and the streamed one.
  std::size_t h2 = 0;
  for (const std::string& line : log_lines(nginx.access_log())) {
    if (line.find(" HTTP/1.1 ") != std::string::npos) plain.insert(line.substr(0, line.find(' ')));
    if (line.find(" HTTP/2.0 ") != std::string::npos) ++h2;
  }
  EXPECT_EQ(plain.size(), 1u) << nginx.access_log();
  EXPECT_EQ(h2, 3u) << nginx.access_log();
}

TEST_F(CurlEngineTest, OnlyTheTrustedAuthorityPasses) {
  kal::test::Nginx nginx(dir_.path(), root(), {}, &ca_);
  // The same server is tried with the authority that signed its certificate, with an unrelated one
  // and with none. Only the first may pass, so giving a CA file must not amount to switching
  // verification off.
  struct Case {
    std::string ca;
    bool passes;
  } cases[] = {{ca_.ca_cert.string(), true}, {other_ca_.ca_cert.string(), false}, {"", false}};
  for (const Case& k : cases) {
    // A new client each time, so that a connection accepted under one authority can't be reused
    // under the next.
    auto r = client(k.ca).get(nginx.tls_base() + "/file.bin");
    EXPECT_EQ(r.has_value(), k.passes) << k.ca;
    if (r) continue;
    EXPECT_EQ(r.error().stage, Stage::before_head) << k.ca;
    EXPECT_EQ(r.error().cause, Cause::certificate) << k.ca << ": " << r.error().text;
  }
}

TEST_F(CurlEngineTest, StopEndsAStreamAndASleepingReaderHoldsLittle) {
  // 1 GiB without disk: a sparse file.
  { std::ofstream(root() / "big.bin"); }
  // The file has to exist before it can be resized, which is why it is created empty just above.
  fs::resize_file(root() / "big.bin", std::uint64_t{1} << 30);
  write(root() / "slow" / "file.bin", body_);
  kal::test::Nginx nginx(dir_.path(), root(), "location /slow/ { limit_rate 64k; }");
  const Client c = client();

  // Declared before the stream that holds its address, so it is destroyed after it.
  std::atomic<bool> stop = false;
  Stream slow = c.open(request(nginx.base() + "/slow/file.bin", &stop));
  auto first = slow.next(60s);
  // An idle result means that nothing came during the wait and isn't an end; the loop goes on to
  // the first real chunk, within a bounded number of turns.
  for (int i = 0; i < 1000 && first && first->got == Stream::Got::idle; ++i) first = slow.next(60s);
  ASSERT_TRUE(first && first->got == Stream::Got::chunk);
  stop = true;
  auto stopped = slow.next(60s);
  // A stop surfaces as an error with its own cause, so a caller can't take a stopped stream for
  // one that reached its end.
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().cause, Cause::stop);

  const long before = resident_kib();
  Stream big = c.open(request(nginx.base() + "/big.bin"));
  auto head = big.head(60s);
  ASSERT_TRUE(head && *head);
  EXPECT_EQ((*head)->length, std::uint64_t{1} << 30);
  std::this_thread::sleep_for(2s);  // the reader sleeps; the transfer pauses
  // resident_kib counts in KiB, so the bound is 64 MiB against a body of 1 GiB. A transfer that
  // went on filling memory while the reader slept would go past it.
  EXPECT_LT(resident_kib() - before, 64 * 1024);
  // The chunks are counted and dropped; the total shows that a paused transfer resumes and loses
  // nothing.
  std::uint64_t total = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    auto next = big.next(60s);
    ASSERT_TRUE(next) << next.error().text;
    if (next->got == Stream::Got::end) break;
    total += next->bytes.size();
  }
  EXPECT_EQ(total, std::uint64_t{1} << 30);
}

TEST_F(CurlEngineTest, MethodsRawHeadsAndStatusesAreResponses) {
  kal::test::FakeCatalogue fake(dir_.path());
  fake.set_fixture({{"routes",
                     {{"/post", {{"body", "posted"}}},
                      {"/moved", {{"redirect", "/post"}}},
                      {"/icy", {{"raw", "ICY 200 OK\r\nicy-name: Radio\r\nicy-metaint: 16000\r\n\r\nmp3bytes"}}},
                      {"/odd",
                       {{"raw", "HTTP/1.1 200 OK\r\nX-Plain: ok\r\nX-Odd: caf\xc3\xa9\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\nok"}}},
                      {"/gone", {{"status", 410}, {"body", "gone"}}}}}});
  const Client c = client();
  Request post = request(fake.base() + "/post");
  post.method = "POST";
  post.body = R"({"a":1})";
  auto posted = c.send(post);
  ASSERT_TRUE(posted) << posted.error().text;
  EXPECT_EQ(posted->body, "posted");

  // A limit of 0 means don't follow, and the 302 is then the response itself. That differs from
  // going over a positive limit, which is an error.
  ClientOptions none;
  none.redirects = 0;
  auto moved = Client::make(none).value().get(fake.base() + "/moved");
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(moved->status, 302);
  ASSERT_NE(find_header(moved->headers, "Location"), nullptr);

  // This head opens with "ICY 200 OK" instead of an HTTP version, as some radio streams do, and
  // gives no length. It must still yield a status, headers and a body free of head lines.
  Stream icy = c.open(request(fake.base() + "/icy"));
  auto head = icy.head(60s);
  ASSERT_TRUE(head && *head) << (head ? "no head" : head.error().text);
  EXPECT_EQ((*head)->status, 200);
  ASSERT_NE(find_header((*head)->headers, "icy-metaint"), nullptr);
  EXPECT_EQ(*find_header((*head)->headers, "icy-metaint"), "16000");
  EXPECT_EQ(drain(icy), "mp3bytes");

  // X-Odd carries bytes outside ASCII. That header alone is left out: the request succeeds and its
  // neighbour X-Plain is still there.
  auto odd = c.get(fake.base() + "/odd");
  ASSERT_TRUE(odd) << odd.error().text;
  EXPECT_NE(find_header(odd->headers, "X-Plain"), nullptr);
  EXPECT_EQ(find_header(odd->headers, "X-Odd"), nullptr);

  auto gone = c.get(fake.base() + "/gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 410);

  const auto log = fake.log();
  // Only the first entry is read. It is the POST because that was the first request sent to this
  // server.
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], R"({"a":1})");
}

// One client is used from 200 threads at once; the requests must all succeed while going through
// at most 16 connections.
TEST_F(CurlEngineTest, ManyThreadsShareFewConnections) {
  kal::test::Nginx nginx(dir_.path(), root());
  const Client c = client();
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  // The threads capture locals by reference, so they have to be joined before the function goes
  // on. They only bump an atomic, and the check is made once, after the join.
  for (int i = 0; i < 200; ++i)
    threads.emplace_back([&] {
      auto r = c.get(nginx.base() + "/file.bin");
      if (r && r->status == 200 && r->body.size() == body_.size()) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 200);
  std::set<std::string> connections;
  for (const std::string& line : log_lines(nginx.access_log())) connections.insert(line.substr(0, line.find(' ')));
  EXPECT_LE(connections.size(), 16u);
}

TEST(RedactUrl, KeepsOnlySchemeHostAndPath) {
  using kal::platform::curl::redact_url;
  // User info goes up to the last @ before the host, so "a@b@host" leaves "host"; the port stays,
  // the query and fragment go. A text that isn't a URL is still cut at its question mark, so a key
  // in it doesn't survive.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://u:pw@music.example:4040/rest/stream.view?u=a&t=b&s=c&id=1", "https://music.example:4040/rest/stream.view"},
      {"http://host/Audio/1/stream?api_key=k#frag", "http://host/Audio/1/stream"},
      {"http://host", "http://host"},
      {"http://a@b@host/p", "http://host/p"},
      {"not a url?apiKey=1", "not a url"},
  };
  for (const Case& k : cases) EXPECT_EQ(redact_url(k.in), k.out) << k.in;
}

}  // namespace
