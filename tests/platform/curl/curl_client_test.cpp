// The libcurl layer against the fake catalogue on loopback: protocols,
// redirects, the body cap, the two time-out kinds, TLS verification and the
// headers it sends.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/curl/client.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {

using kal::platform::curl::Client;
using kal::platform::curl::ClientOptions;
using kal::platform::curl::Failure;
using kal::platform::curl::Stage;
using kal::platform::json::Json;
using namespace std::chrono_literals;

// gtest builds a new fixture object for each test, so the routes, the request log and the files
// left by one test can't reach another.
class CurlClientTest : public ::testing::Test {
 protected:
  CurlClientTest() : fake_(dir_.path()) {}
  Client client(ClientOptions options = {}) { return Client::make(std::move(options)).value(); }
  // Fields not named here keep the defaults of ClientOptions, the redirect limit among them. An
  // empty agent leaves the client as if none had been given.
  static ClientOptions options(std::string agent, std::chrono::milliseconds timeout, std::size_t cap) {
    ClientOptions o;
    o.user_agent = std::move(agent);
    o.total_timeout = timeout;
    o.body_cap = cap;
    return o;
  }

  // The order of these two members matters: the server is built from the directory's path, and
  // since members are destroyed in reverse, it is gone before the directory is.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
};

TEST_F(CurlClientTest, OnlyHttpAndHttpsAreFetchedAlsoThroughRedirects) {
  fake_.set_fixture({{"routes",
                      {{"/to-file", {{"redirect", "file:///etc/hostname"}}},
                       {"/to-ftp", {{"redirect", "ftp://127.0.0.1:" + std::to_string(fake_.port()) + "/x"}}},
                       {"/to-plain", {{"redirect", "/plain"}}},
                       {"/plain", {{"body", "plain"}}}}}});
  auto c = client();
  // The first element is spelled out as a std::string because the others are the results of
  // concatenations; a bare literal beside them would leave the type of the braced list impossible
  // to deduce.
  for (const std::string& url :
       {std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + std::to_string(fake_.port()) + "/",
        fake_.base() + "/to-file", fake_.base() + "/to-ftp"}) {
    auto r = c.get(url);
    ASSERT_FALSE(r) << url;
    // The redirecting routes do answer with a head of their own, but that one doesn't count: a
    // refusal on the way to the final answer is still reported as before_head.
    EXPECT_EQ(r.error().stage, Stage::before_head) << url;
    // The first letter is left out so that the text matches with either case.
    EXPECT_NE(r.error().text.find("rotocol"), std::string::npos) << url << ": " << r.error().text;
  }
  // The control case: a relative redirect that stays on http is followed, so the failures above
  // come from the target's scheme and not from a client that follows nothing.
  auto r = c.get(fake_.base() + "/to-plain");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->reason, "OK");
  EXPECT_EQ(r->body, "plain");
}

TEST_F(CurlClientTest, FiveRedirectsAreFollowedNotSix) {
  Json routes = {{"/end", {{"body", "end"}}}};
  // Builds the chain /r1 -> /r2 -> ... -> /r6 -> /end. Entering at /r2 takes five redirects (/r2
  // to /r6), entering at /r1 takes six, so a single fixture tests both sides of the limit.
  for (int i = 1; i <= 6; ++i)
    routes["/r" + std::to_string(i)] = {{"redirect", i == 6 ? "/end" : "/r" + std::to_string(i + 1)}};
  fake_.set_fixture({{"routes", routes}});
  // No options are given, so the limit of five under test is the default one.
  auto c = client();
  auto five = c.get(fake_.base() + "/r2");
  ASSERT_TRUE(five) << five.error().text;
  EXPECT_EQ(five->body, "end");
  auto six = c.get(fake_.base() + "/r1");
  ASSERT_FALSE(six);
  EXPECT_NE(six.error().text.find("edirect"), std::string::npos) << six.error().text;
}

TEST_F(CurlClientTest, BodiesStopAtTheCap) {
  // Its body would stall far past the time-out: refused on its length alone.
  fake_.set_fixture({{"routes",
                      {{"/large", {{"body", std::string(5000, 'a')}, {"delay_body", 300}}},
                       {"/endless", {{"endless", true}}},
                       {"/fits", {{"body", std::string(1000, 'b')}}},
                       {"/busy-large", {{"status", 503}, {"body", std::string(5000, 'c')}}}}}});
  // The cap of 1000 bytes is what each route is measured against. The total time-out is kept long
  // so that the cap, not the clock, ends the two refused transfers.
  auto c = client(options("", 60s, 1000));
  for (const char* path : {"/large", "/endless"}) {
    auto r = c.get(fake_.base() + path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().stage, Stage::body) << path;
    // The figure in the text is the cap passed above; changing one means changing the other.
    EXPECT_EQ(r.error().text, "réponse de plus de 1000 octets") << path;
  }
  // A caller that stops at the head gets it whatever the length.
  auto busy = c.get(fake_.base() + "/busy-large", [](long status) { return status != 503; });
  // The callback answers false for 503, which ends the call at the head. The 5000 bytes announced
  // are then not held against the cap, and the call succeeds where /large failed.
  ASSERT_TRUE(busy) << busy.error().text;
  EXPECT_EQ(busy->status, 503);
  auto fits = c.get(fake_.base() + "/fits");
  ASSERT_TRUE(fits) << fits.error().text;
  // This body is exactly as long as the cap, so the limit is inclusive: 1000 bytes pass and the
  // refusal starts above that.
  EXPECT_EQ(fits->body.size(), 1000u);
}

TEST_F(CurlClientTest, TimeOutsBeforeTheHeadAndInTheBodyAreToldApart) {
  fake_.set_fixture({{"routes",
                      {{"/slow-head", {{"delay_head", 30}, {"body", "late"}}},
                       {"/slow-body", {{"delay_body", 30}, {"body", "half and half"}}},
                       {"/cut", {{"cut", true}, {"body", "half and half"}}}}}});
  // One second in all against delays of 30 makes the slow routes run out of time, while a cap of 1
  // MiB stays well clear of these short bodies.
  auto c = client(options("", 1s, 1 << 20));
  // Nothing in this test listens on the port, so the connection itself fails without any server
  // being involved.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()) + "/";
  // Stage and kind go together in the table: what fails before the head is unreachable, what fails
  // once a head has come is bad_answer. Each half pairs a time-out with another sort of failure (a
  // closed port, a cut body), so the kind depends on the moment and not on the clock.
  struct Case {
    std::string url;
    Stage stage;
    Failure kind;
  } cases[] = {
      {fake_.base() + "/slow-head", Stage::before_head, Failure::unreachable},
      {closed, Stage::before_head, Failure::unreachable},
      {fake_.base() + "/slow-body", Stage::body, Failure::bad_answer},
      {fake_.base() + "/cut", Stage::body, Failure::bad_answer},
  };
  for (const Case& k : cases) {
    auto r = c.get(k.url);
    ASSERT_FALSE(r) << k.url;
    EXPECT_EQ(r.error().stage, k.stage) << k.url << ": " << r.error().text;
    EXPECT_EQ(r.error().kind, k.kind) << k.url << ": " << r.error().text;
  }
}

TEST(CurlFailureTag, IsReadBackFromTheEndOfATextOnly) {
  using kal::platform::curl::read_tag;
  using kal::platform::curl::tagged;
  using kal::platform::curl::untagged;
  EXPECT_EQ(tagged("Download error: HTTP 503", Failure::refused, "Deezer"),
            "Download error: HTTP 503 [refused:Deezer]");
  // A kind of nullopt means that no tag is expected, and service and rest are then not looked at.
  // The rejected texts each break one condition: something follows the tag, the word is unknown,
  // the service is empty, or the space before the bracket is absent. Brackets inside the message,
  // as in "a [b] c", are left alone.
  struct Case {
    std::string text;
    std::optional<Failure> kind;
    std::string service, rest;
  } cases[] = {
      {tagged("a [b] c", Failure::unreachable, "LRCLIB"), Failure::unreachable, "LRCLIB", "a [b] c"},
      {tagged("", Failure::bad_answer, "Deezer"), Failure::bad_answer, "Deezer", ""},
      {"Deezer : {\"code\":4} [refused:Deezer] and more", std::nullopt, "", ""},
      {"text [offline:Deezer]", std::nullopt, "", ""},
      {"text [refused:]", std::nullopt, "", ""},
      {"text[refused:Deezer]", std::nullopt, "", ""},
      {"plain text", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    const auto tag = read_tag(c.text);
    // Fatal on a mismatch, because the lines below dereference both optionals on the strength of
    // this one check.
    ASSERT_EQ(tag.has_value(), c.kind.has_value()) << c.text;
    // A text without a valid tag must come back unchanged, even when it holds something that looks
    // like one.
    EXPECT_EQ(untagged(c.text), tag ? c.rest : c.text) << c.text;
    if (!tag) continue;
    EXPECT_EQ(tag->kind, *c.kind) << c.text;
    EXPECT_EQ(tag->service, c.service) << c.text;
  }
}

TEST_F(CurlClientTest, StatusReasonHeadersAndStoppingAtTheHead) {
  fake_.set_fixture({{"routes",
                      {{"/busy", {{"status", 503}, {"endless", true}}},
                       {"/teapot", {{"status", 418}, {"headers", {{"X-Kind", "tea"}}}, {"body", "{}"}}},
                       {"/later", {{"fail_times", 2}, {"file", (dir_.path() / "later.json").string()}}}}}});
  { std::ofstream(dir_.path() / "later.json") << R"({"later":true})"; }
  // The temporary stream above closes at the end of its statement, so later.json is complete on
  // disk before the first request can ask for it.
  auto c = client();
  // {status, body} of three calls: 503 twice, then the route itself.
  std::vector<std::pair<long, std::string>> later;
  // With fail_times at 2, the first two calls get the 503 and the third the file. A retry inside
  // the client would use up one of the failures and shift this sequence.
  for (int i = 0; i < 3; ++i) {
    auto r = c.get(fake_.base() + "/later");
    // An HTTP error status is a result and not a failure: the call succeeds and the caller reads
    // the status.
    ASSERT_TRUE(r) << r.error().text;
    later.emplace_back(r->status, r->body);
  }
  EXPECT_EQ(later,
            (std::vector<std::pair<long, std::string>>{
                {503, R"({"error":"busy"})"}, {503, R"({"error":"busy"})"}, {200, R"({"later":true})"}}));

  auto missing = c.get(fake_.base() + "/nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(std::to_string(missing->status) + " " + missing->reason, "404 Not Found");
  EXPECT_EQ(missing->body, R"({"error":"Not Found"})");

  auto teapot = c.get(fake_.base() + "/teapot");
  ASSERT_TRUE(teapot);
  EXPECT_EQ(teapot->reason, "I'm a teapot");
  bool found = false;
  // The assignment binds last, so both comparisons are combined before being or-ed into found. The
  // name is compared with its case as sent.
  for (const auto& [name, value] : teapot->headers) found |= name == "X-Kind" && value == "tea";
  EXPECT_TRUE(found);

  auto busy = c.get(fake_.base() + "/busy", [](long status) { return status != 503; });
  ASSERT_TRUE(busy) << busy.error().text;
  EXPECT_EQ(busy->status, 503);
  // body_read tells a body that was skipped from one that was read and found empty; body alone
  // would look the same in both cases.
  EXPECT_FALSE(busy->body_read);
  EXPECT_TRUE(busy->body.empty());
  // A code without a known phrase gives an empty string.
  EXPECT_EQ(kal::platform::curl::reason_phrase(999), "");
}

TEST_F(CurlClientTest, NoUserAgentUnlessTheClientSetsOne) {
  fake_.set_fixture({{"routes", {{"/a", {{"body", "a"}}}}}});
  ASSERT_TRUE(client().get(fake_.base() + "/a"));
  ASSERT_TRUE(client(options("Kalvestra-test/1", 10s, 1024)).get(fake_.base() + "/a?x=1"));
  const Json log = fake_.log();
  // Fatal, since the entries are indexed below. They stand in the order of the two requests, each
  // made by a client of its own.
  ASSERT_EQ(log.size(), 2u);
  // Without an agent the header is absent altogether, not sent empty.
  EXPECT_FALSE(log[0]["headers"].contains("User-Agent")) << log[0].dump();
  EXPECT_EQ(log[1]["headers"]["User-Agent"], "Kalvestra-test/1");
  EXPECT_EQ(log[1]["query"], "x=1");
}

// No fixture here: the server needs its certificate and key at construction, so they have to be
// made first.
TEST(CurlClientTls, ASelfSignedServerIsRefused) {
  kal::test::TempDir dir;
  const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
  const auto made =
      kal::test::run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                              "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key.string(), "-out", cert.string()},
                             {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  kal::test::FakeCatalogue fake(dir.path(), cert, key);
  fake.set_fixture({{"routes", {{"/a", {{"body", "a"}}}}}});
  // No CA file is passed, so nothing vouches for a certificate that signed itself.
  auto r = Client::make({}).value().get(fake.base() + "/a");
  ASSERT_FALSE(r);
  // The TLS handshake comes before any HTTP exchange, hence before_head.
  EXPECT_EQ(r.error().stage, Stage::before_head);
  EXPECT_NE(r.error().text.find("certificate"), std::string::npos) << r.error().text;
}

}  // namespace
