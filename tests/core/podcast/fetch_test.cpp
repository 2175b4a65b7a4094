// Feed fetching against loopback peers: python's file server for the
// conditional requests, the fake catalogue for scripted faults; and the
// address and body readers' tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "core/podcast/fetch.hpp"
#include "support/fake_catalogue.hpp"
#include "support/feed_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace fetch = kal::core::podcast::fetch;
using kal::core::podcast::feed_body_cap;
using kal::core::podcast::Fetched;
using kal::platform::json::Json;

const std::string feed_text = "<rss><channel><title>Feed</title></channel></rss>";

// The request headers the feed server logged for `path`, last one first.
Json headers_of(const kal::test::FeedServer& server, const std::string& path) {
  // The log is copied once, then walked from its end, so a path requested several times gives its
  // latest headers.
  const Json log = server.log();
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if ((*it)["path"] == path) return (*it)["headers"];
  // A path that was not logged gives an empty object, on which count() returns 0.
  return Json::object();
}

TEST(FeedFetch, ConditionalRequestsAgainstFileServer) {
  kal::test::TempDir dir;
  fs::create_directories(dir.path() / "www");
  // The temporary stream closes at the end of the statement, so the whole text is on disk before
  // the server is asked for it.
  std::ofstream(dir.path() / "www/feed.xml") << feed_text;
  std::string slow(20'000, 'x');
  std::ofstream(dir.path() / "www/slow.xml") << slow;
  kal::test::FeedServer server(dir.path() / "www", dir.path());
  const std::string url = server.base() + "/feed.xml";

  auto first = fetch::fetch(url, std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  // Null means the server reported no change. The validators are read through this pointer in the
  // later requests, so first has to stay alive until then.
  const Fetched::Modified* body = first->modified();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->body, feed_text);
  ASSERT_TRUE(body->etag && body->last_modified);
  EXPECT_EQ(headers_of(server, "/feed.xml").count("If-None-Match"), 0u);

  // Both validators, sent back as they came.
  auto again = fetch::fetch(url, body->etag, body->last_modified);
  ASSERT_TRUE(again) << again.error();
  // An unchanged feed is a success without a document, not an error.
  EXPECT_EQ(again->modified(), nullptr);
  // Must be read before the next request for this path, since headers_of returns only the latest
  // one.
  Json sent = headers_of(server, "/feed.xml");
  EXPECT_EQ(sent["If-None-Match"], *body->etag);
  EXPECT_EQ(sent["If-Modified-Since"], *body->last_modified);

  // Last-Modified alone: python's own 304.
  auto dated = fetch::fetch(url, std::nullopt, body->last_modified);
  ASSERT_TRUE(dated) << dated.error();
  EXPECT_EQ(dated->modified(), nullptr);
  EXPECT_EQ(headers_of(server, "/feed.xml").count("If-None-Match"), 0u);

  // A stale ETag gets the document again.
  auto stale = fetch::fetch(url, std::string("\"old\""), body->last_modified);
  ASSERT_TRUE(stale) << stale.error();
  // The date sent is still current, but If-None-Match takes precedence over If-Modified-Since, so
  // the old ETag alone decides.
  ASSERT_NE(stale->modified(), nullptr);

  auto redirected = fetch::fetch(server.base() + "/redirect/3/feed.xml", std::nullopt, std::nullopt);
  ASSERT_TRUE(redirected && redirected->modified()) << (redirected ? "" : redirected.error());
  EXPECT_EQ(redirected->modified()->body, feed_text);
  // The same route succeeds with 3 and fails with 11, so the number of redirects followed is
  // bounded. The failure counts as an unreachable feed, not as a refused one.
  auto too_many = fetch::fetch(server.base() + "/redirect/11/feed.xml", std::nullopt, std::nullopt);
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(too_many.error().starts_with("flux injoignable : ")) << too_many.error();

  auto paced = fetch::fetch(server.base() + "/slow.xml?rate=200000", std::nullopt, std::nullopt);
  ASSERT_TRUE(paced && paced->modified()) << (paced ? "" : paced.error());
  EXPECT_EQ(paced->modified()->body, slow);

  EXPECT_EQ(fetch::fetch(server.base() + "/missing.xml", std::nullopt, std::nullopt).error(),
            "flux refusé : HTTP 404");
}

// Compresses in one call: the buffer is sized for the worst case, so a single deflate with
// Z_FINISH can complete.
std::string gzip_of(const std::string& text) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip header and
  // trailer instead of its own.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // compressBound allows for the smaller zlib wrapper, so the extra 32 bytes make room for the
  // gzip one.
  std::string out(compressBound(text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Drops the unused tail of the buffer; total_out has to be read while the stream is still open.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(FeedFetch, ScriptedAnswers) {
  kal::test::TempDir dir;
  kal::test::FakeCatalogue fake(dir.path());
  const fs::path exact = dir.path() / "exact.xml";
  const fs::path over = dir.path() / "over.xml";
  const fs::path packed = dir.path() / "packed.gz";
  {
    // The inner block frees this large string and closes the files before any of them is served.
    std::string big(feed_body_cap, 'a');
    std::ofstream(exact, std::ios::binary) << big;
    std::ofstream(over, std::ios::binary) << big << 'a';
    std::ofstream(packed, std::ios::binary) << gzip_of(feed_text);
  }
  // Headers only, with a declared length of 40 MiB plus one byte. As no body follows, the size
  // error has to come from the declared length.
  const std::string announce_over =
      "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 41943041\r\n\r\n";
  fake.set_fixture(
      {{"routes",
        {{"/plain", {{"body", feed_text}, {"headers", {{"Last-Modified", "Tue, 10 Jun 2003 04:00:00 GMT"}}}}},
         {"/latin", {{"body", feed_text}, {"headers", {{"ETag", "\"caf\u00e9\""}, {"Last-Modified", "x\ty"}}}}},
         {"/cut", {{"body", feed_text + std::string(100'000, ' ')}, {"cut", true}}},
         {"/exact", {{"file", exact.string()}}},
         {"/over", {{"file", over.string()}, {"no_length", true}}},
         {"/announced", {{"raw", announce_over}, {"hold", 120}}},
         {"/endless", {{"endless", true}}},
         {"/gone", {{"status", 410}, {"body", "gone"}}},
         {"/to-file", {{"redirect", "file:///etc/hostname"}}},
         {"/packed", {{"file", packed.string()}, {"headers", {{"Content-Encoding", "gzip"}}}}}}}});
  // Sends no validators, so none of these answers depends on an earlier one.
  const auto get = [&](const std::string& path) { return fetch::fetch(fake.base() + path, std::nullopt, std::nullopt); };

  auto plain = get("/plain");
  ASSERT_TRUE(plain && plain->modified()) << (plain ? "" : plain.error());
  // A header that was not sent gives no value rather than an empty string.
  EXPECT_EQ(plain->modified()->etag, std::nullopt);
  EXPECT_EQ(plain->modified()->last_modified, "Tue, 10 Jun 2003 04:00:00 GMT");

  auto latin = get("/latin");
  ASSERT_TRUE(latin && latin->modified());
  // The validators are judged one by one: the ETag with a character outside ASCII is dropped,
  // while the Last-Modified with a tab is kept as it came.
  EXPECT_EQ(latin->modified()->etag, std::nullopt);
  EXPECT_EQ(latin->modified()->last_modified, "x\ty");

  auto exactly = get("/exact");
  ASSERT_TRUE(exactly && exactly->modified()) << (exactly ? "" : exactly.error());
  // The cap is inclusive: a body of exactly feed_body_cap bytes passes, and /over, one byte
  // longer, fails.
  EXPECT_EQ(exactly->modified()->body.size(), feed_body_cap);

  const std::pair<std::string, std::string> failures[] = {
      {"/over", "flux trop volumineux"},
      {"/announced", "flux trop volumineux"},
      {"/endless", "flux trop volumineux"},
      {"/gone", "flux refusé : HTTP 410"},
  };
  for (const auto& [path, text] : failures) {
    auto got = get(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), text) << path;
  }
  auto cut = get("/cut");
  ASSERT_FALSE(cut);
  // A transfer that breaks off partway has its own prefix, apart from a feed that could not be
  // reached. Only the prefix is compared, as the detail after it is not fixed here.
  EXPECT_TRUE(cut.error().starts_with("flux interrompu : ")) << cut.error();

  // Only http and https, redirects included.
  for (const std::string& url : {fake.base() + "/to-file", std::string("file:///etc/hostname")}) {
    auto got = fetch::fetch(url, std::nullopt, std::nullopt);
    ASSERT_FALSE(got) << url;
    EXPECT_TRUE(got.error().starts_with("flux injoignable : ")) << got.error();
  }

  auto refused = fetch::fetch("http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()) + "/feed",
                              std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  // A failed connection is reported under the same prefix as a scheme that is not allowed.
  EXPECT_TRUE(refused.error().starts_with("flux injoignable : ")) << refused.error();

  auto gz = get("/packed");
  ASSERT_TRUE(gz && gz->modified());
  // The body is not decompressed even though the answer is labelled gzip. The expected bytes go
  // through decode_body too, because fetch applies it to what it receives.
  EXPECT_EQ(gz->modified()->body, fetch::decode_body(gzip_of(feed_text)));
  // Reads the last logged request, so it must directly follow the /packed one.
  EXPECT_TRUE(fake.log().back()["headers"].count("Accept-Encoding") == 0);
}

TEST(FeedFetch, DecodeBody) {
  // Valid UTF-8 is kept; otherwise each byte becomes the code point of the same number, so \x93
  // gives U+0093 and not a curly quote. The byte order mark is removed only from valid UTF-8: with
  // a stray \xe9 later in the body, its three bytes turn into three characters.
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xc3\xa9", "café"},
      {"caf\xe9", "café"},
      {"\x93quoted\x94", "\u0093quoted\u0094"},
      {"\xef\xbb\xbf<rss/>", "<rss/>"},
      {"\xef\xbb\xbf<rss>\xe9", "\u00ef\u00bb\u00bf<rss>\u00e9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fetch::decode_body(in), out) << in;
}

TEST(FeedFetch, NormalizeUrl) {
  const std::string bad = "adresse de flux invalide";
  const std::pair<std::string, std::string> cases[] = {
      {"  example.org/feed.xml \n", "https://example.org/feed.xml"},
      {"feed://example.org/rss", "https://example.org/rss"},
      {"feed://http://example.org/rss", "https://example.org/rss"},
      {"itpc://example.org/rss", "https://example.org/rss"},
      {"pcast://http://http://example.org/rss", "https://example.org/rss"},
      {"podcast://https://example.org/rss", "https://example.org/rss"},
      {"FEED://example.org/rss", "https://example.org/rss"},
      {"feed:https://example.org/rss", "https://example.org/rss"},
      {"feed:http://example.org/rss", "http://example.org/rss"},
      {"HTTP://Example.org/Feed", "HTTP://Example.org/Feed"},
      {"https://example.org/a b/é?q=<x>", "https://example.org/a b/é?q=<x>"},
      {"https://example.org:8443/rss", "https://example.org:8443/rss"},
      {"http://[::1]:8080/rss", "http://[::1]:8080/rss"},
      {"ftp://example.org/rss", bad},
      {"localhost", bad},
      {"example .org/feed", bad},
      {"", bad},
      {"podcast://", bad},
      {"https://", bad},
      {"https://exa\x01mple.org/", bad},
      {"https://example.org/\x7f", bad},
      {"https://exa mple.org/", bad},
      {"https://example.org:99999/", bad},
  };
  for (const auto& [in, out] : cases) {
    auto got = fetch::normalize_url(in);
    // The result and the error text share one column, so a row expecting bad checks the exact
    // message as well as the refusal.
    EXPECT_EQ(got ? *got : got.error(), out) << in;
  }
}

}  // namespace
