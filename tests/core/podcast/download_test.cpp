// Progressive downloads against the fake catalogue on loopback: the outcomes
// of a transfer, the registry, waits, cancels and range blocks, with the
// engine's durations shortened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <random>

#include "core/podcast/download/head.hpp"
#include "core/podcast/download/registry.hpp"
#include "helper/files/path_key.hpp"
#include "platform/paths/paths.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"
#include "support/random_bytes.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
using kal::platform::json::Json;
using namespace std::chrono_literals;

using kal::test::random_bytes;

// Keys in extra replace those of the base route whole. Passing "headers" would therefore drop the
// audio content type instead of adding to it.
Json audio(const fs::path& file, Json extra = Json::object()) {
  Json route = {{"file", file.string()}, {"headers", {{"Content-Type", "audio/mpeg"}}}};
  for (auto& [k, v] : extra.items()) route[k] = v;
  return route;
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : fake_(dir_.path()) {
    // This must come before app_data_dir() is called below, so that episodes_ lies inside the
    // temporary folder. Targets have to be under the data folder or start refuses them.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    // The durations are shared by the whole process, so setting them all here also undoes what an
    // earlier test changed. The delays in the routes are chosen against them: a 4 s wait for the
    // head passes the 1 s limit, and a 5 s pause in the body passes the 1 s chunk limit.
    dl::durations() = {.transfer = 600s, .head = 1s, .chunk = 1s, .last_block = 3s, .range = 10s, .reader = 2s};
    episodes_ = kal::platform::paths::app_data_dir() / "podcasts";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test serves it. The members are all built by the time the constructor body runs, body_
    // included.
    std::ofstream(source_, std::ios::binary) << body_;
  }

  // Starts `path` into `name` and waits for its end: the target or the error.
  kal::Result<fs::path> run(const std::string& path, const fs::path& target, std::uint64_t expected = 0) {
    // The callback shares ownership of the promise. If run gives up after its 60 s, a late end
    // still has a live promise to write to.
    auto done = std::make_shared<std::promise<kal::Result<fs::path>>>();
    auto d = dl::start(fake_.base() + path, target, 12.5, [done](kal::Result<fs::path> r) { done->set_value(r); });
    d->expected = expected;
    // Taking the future after the start loses nothing: a value set earlier stays in the shared
    // state.
    auto future = done->get_future();
    // A transfer that never reports its end becomes an ordinary error here, instead of a test that
    // hangs.
    if (future.wait_for(60s) != std::future_status::ready) return kal::fail("no end");
    return future.get();
  }

  // The order of these members matters: fake_ and source_ are built from the path of dir_, so it
  // has to come first. Destruction runs the other way, so the fake catalogue goes before the
  // folder.
  kal::test::TempDir dir_;
  kal::test::FakeCatalogue fake_;
  fs::path episodes_;
  const fs::path source_ = dir_.path() / "source.mp3";
  const std::string body_ = random_bytes(1'500'000, 3);
};

// Whatever the outcome, the same state must be left behind: no registry entry, no .part file, and
// a target that exists only after a success.
TEST_F(DownloadTest, TransferOutcomes) {
  // Served without a length, so the only sign of a cut is the size the caller expected. The
  // message counts in units of 1024 and rounds down: 8,999 bytes show as 8 Ko and 10,000 as ~9 Ko.
  const fs::path small = dir_.path() / "short.mp3";
  std::ofstream(small, std::ios::binary) << random_bytes(8'999, 5);
  fake_.set_fixture(
      {{"routes",
        {{"/audio", audio(source_, {{"range_mode", "ok"}})},
         {"/nolen", audio(source_, {{"no_length", true}})},
         {"/html", {{"body", "<html>"}, {"headers", {{"Content-Type", "Text/HTML; charset=utf-8"}}}}},
         {"/htm", {{"body", "sound"}, {"headers", {{"Content-Type", "text/htm"}}}}},
         {"/subsonic",
          {{"json", {{"subsonic-response", {{"status", "failed"}, {"error", {{"message", "Wrong username"}}}}}}}}},
         {"/number", {{"json", {{"subsonic-response", {{"error", {{"message", 40}}}}}}}}},
         {"/late", audio(source_, {{"delay_head", 4}})},
         {"/stall", audio(source_, {{"delay_body", 5}})},
         {"/cut", audio(source_, {{"cut", true}})},
         {"/short", audio(small, {{"no_length", true}})},
         {"/empty", {{"body", ""}, {"headers", {{"Content-Type", "audio/mpeg"}}}}}}}});
  struct Case {
    std::string path;
    std::string error;  // empty: success
    // Left at 0, an answer without a length ends as a success, as /nolen does. /short sets 10,000
    // and the same kind of answer becomes an error.
    std::uint64_t expected = 0;
    // Read for successes only; an empty audio body counts as one, with a size of 0.
    std::size_t size = 0;
  } cases[] = {
      {"/audio", "", 0, body_.size()},
      {"/nolen", "", 0, body_.size()},
      {"/htm", "", 0, 5},
      {"/empty", "", 0, 0},
      {"/missing", "fichier refusé : HTTP 404"},
      {"/html", "le serveur n'a pas envoyé de fichier audio"},
      {"/subsonic", "Wrong username"},
      {"/number", "le serveur n'a pas envoyé de fichier audio"},
      {"/late", "fichier injoignable : aucune réponse du serveur"},
      {"/stall", "téléchargement figé"},
      {"/cut", "téléchargement interrompu : "},
      {"/short", "flux interrompu par le serveur (8 Ko sur ~9 Ko)", 10'000},
  };
  int i = 0;
  for (const Case& k : cases) {
    // Each row gets its own target, so no outcome can come from a file or registry entry of the
    // row before.
    const fs::path target = episodes_ / ("e" + std::to_string(i++) + ".mp3");
    auto outcome = run(k.path, target, k.expected);
    // The registry must have let go of the target by the time the end is reported, so a caller can
    // start it again straight from there.
    EXPECT_EQ(dl::get(target), nullptr) << k.path;
    EXPECT_FALSE(fs::exists(fs::path(target.string() + ".part"))) << k.path;
    if (k.error.empty()) {
      ASSERT_TRUE(outcome) << k.path << ": " << outcome.error();
      EXPECT_EQ(fs::file_size(target), k.size) << k.path;
    } else {
      ASSERT_FALSE(outcome) << k.path;
      // Only the beginning is compared, because the text for /cut goes on with a detail after the
      // colon.
      EXPECT_TRUE(outcome.error().starts_with(k.error)) << k.path << ": " << outcome.error();
      EXPECT_FALSE(fs::exists(target)) << k.path;
    }
  }
  // e0 is the target of the first row, so /audio has to stay at the top of the table. The other
  // successes are checked by size alone.
  std::ifstream got(episodes_ / "e0.mp3", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(got), {}) == body_);
  // A target outside the data folder is refused before any request.
  const auto before = fake_.log().size();
  auto outside = run("/audio", dir_.path() / "elsewhere.mp3");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "chemin de téléchargement refusé");
  EXPECT_EQ(fake_.log().size(), before);
}

TEST_F(DownloadTest, OneTransferATargetWaitsAndCancel) {
  fake_.set_fixture({{"routes", {{"/slow", audio(source_, {{"delay_body", 3}})}}}});
  // Raised above the 3 s pause in the body. With the fixture's 1 s limit the transfer would end as
  // stalled before the test could cancel it.
  dl::durations().chunk = 10s;
  const fs::path target = episodes_ / "one.mp3";
  // The first callback adds 1 and the second 10, so a total of exactly 1 shows that the first ran
  // once and the second did not run.
  std::atomic<int> ends = 0;
  auto first = dl::start(fake_.base() + "/slow", target, std::nullopt, [&](auto) { ++ends; });
  // The address differs and the target is spelled another way, yet this joins the transfer already
  // running. The normalized target path decides, and the second address is not requested.
  auto second = dl::start(fake_.base() + "/other", episodes_.string() + "//./one.mp3", 3.0, [&](auto) { ends += 10; });
  EXPECT_EQ(first, second);
  EXPECT_EQ(dl::get(episodes_.string() + "/./one.mp3"), first);
  EXPECT_EQ(kal::helper::files::path_key("/a//b/./c/"), "/a/b/c");

  // Running out of time fails this wait alone. The transfer goes on, as the next wait shows.
  EXPECT_EQ(first->wait_for(1, 0s).error(), "téléchargement trop lent");
  ASSERT_TRUE(first->wait_for(100'000, 60s));  // half the body, then the delay
  first->cancelled = true;
  // No file reaches this many bytes, so the wait lasts until the transfer ends and then returns
  // its error.
  auto cancelled = first->wait_for(std::numeric_limits<std::uint64_t>::max(), 60s);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "téléchargement annulé");
  // The end is polled for, as the wait above may return before the callback has run and the
  // registry has dropped the target.
  ASSERT_TRUE(kal::test::wait_until([&] { return ends.load() == 1 && dl::get(target) == nullptr; }));
  EXPECT_FALSE(fs::exists(fs::path(target.string() + ".part")));
  int whole_gets = 0;  // the other one is the last block's range
  for (const auto& entry : fake_.log()) whole_gets += entry["headers"].contains("Range") ? 0 : 1;
  EXPECT_EQ(whole_gets, 1);  // two starts, one GET

  // A later start begins again, and its end is a success waited on whole.
  fake_.set_fixture({{"routes", {{"/slow", audio(source_)}}}});
  auto again = dl::start(fake_.base() + "/slow", target, std::nullopt, {});
  // The cancelled download is not revived: the same target now gets a new object with its own
  // state.
  EXPECT_NE(again, first);
  ASSERT_TRUE(again->wait_for(std::numeric_limits<std::uint64_t>::max(), 60s));
  // Both numbers are the body size: the bytes received, then the total, which is optional because
  // a server may not give a length.
  EXPECT_EQ(again->progress(), (std::pair<std::uint64_t, std::optional<std::uint64_t>>(body_.size(), body_.size())));
  // Once the transfer has succeeded even a zero wait returns at once, unlike the zero wait made at
  // the start of this test.
  EXPECT_TRUE(again->wait_for(1, 0s));
}

// A range answer that does not fit the request gives a null block, not an error, and clears
// ranges_ok. A connection that fails also gives a null block but leaves ranges_ok set, since it
// says nothing about how the server handles ranges.
TEST_F(DownloadTest, RangeBlocksAreUsedOnlyWhenTheyAreTheBytesAsked) {
  const std::string million = random_bytes(1'000'000, 9);
  const fs::path file = dir_.path() / "million.mp3";
  std::ofstream(file, std::ios::binary) << million;
  Json routes = Json::object();
  for (const char* mode : {"ok", "other", "short", "star", "whole"}) routes[std::string("/") + mode] = audio(file, {{"range_mode", mode}});
  fake_.set_fixture({{"routes", routes}});
  const std::string closed = "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()) + "/x";
  struct Case {
    std::string url;
    bool block, ranges_ok;
  } cases[] = {
      {fake_.base() + "/ok", true, true},     {fake_.base() + "/other", false, false},
      {fake_.base() + "/short", false, false}, {fake_.base() + "/star", false, false},
      {fake_.base() + "/whole", false, false}, {closed, false, true},
  };
  for (const Case& k : cases) {
    // Built directly, without the registry or a running transfer. The final address and the total,
    // which fetch_block needs, are therefore set by hand first.
    dl::Download d(episodes_ / "m.mp3", std::nullopt);
    d.set_final_url(k.url);
    d.update([](dl::DownloadState& s) { s.total = 1'000'000; });
    // Block 3 starts at 3 * 262,144 = 786,432 and is the short last one: 1,000,000 - 786,432
    // leaves 213,568 bytes. A correct answer must stop at the end of the file, not at a full
    // block.
    auto block = d.fetch_block(3);
    // Two levels are checked: the result must hold a value, and the pointer in that value may
    // still be null.
    ASSERT_TRUE(block) << k.url << ": " << block.error();
    EXPECT_EQ(*block != nullptr, k.block) << k.url;
    EXPECT_EQ(d.ranges_ok.load(), k.ranges_ok) << k.url;
    if (!*block) continue;
    ASSERT_EQ((*block)->size(), 213'568u);
    EXPECT_TRUE(std::string((*block)->begin(), (*block)->end()) == million.substr(786'432));
  }
  // Fetched blocks are kept; past the end there is none.
  dl::Download d(episodes_ / "m.mp3", std::nullopt);
  d.set_final_url(fake_.base() + "/ok");
  d.update([](dl::DownloadState& s) { s.total = 1'000'000; });
  for (std::uint64_t k = 0; k < 4; ++k) ASSERT_TRUE(d.fetch_block(k));
  EXPECT_NE(d.cached_block(0), nullptr);
  // Block 4 would begin at 1,048,576, beyond the 1,000,000 bytes of the file. The answer is a null
  // block, not an error.
  EXPECT_EQ(d.fetch_block(4).value(), nullptr);  // past the end
}

// What the heads of a server's answers say, as the transfer reads them.
TEST(DownloadHead, ContentTypesAndRanges) {
  const struct {
    const char* type;
    // Case is ignored, and json counts even inside a longer name such as "audio/x-json-ish". A
    // leading space or a trailing control character stops the match, and a missing type is not
    // taken for an error document.
    bool error_document;
  } types[] = {
      {"audio/mpeg", false},         {"text/html; charset=utf-8", true}, {"TEXT/HTML", true},
      {"text/htm", false},           {"application/json", true},         {"application/XML", true},
      {"text/plain", false},         {"", false},                        {"application/json\x01", false},
      {"audio/x-json-ish", true},    {" text/html", false},
  };
  for (const auto& t : types) EXPECT_EQ(dl::is_error_document(t.type), t.error_document) << t.type;

  const struct {
    const char* value;
    // Start, end and total must all equal what was asked, so an unknown total ("*") or an end one
    // byte short is refused. A plus sign is accepted before the total but not before the end, and
    // a trailing space is refused.
    bool usable;  // for bytes 786432-999999 of 1,000,000
  } ranges[] = {
      {"bytes 786432-999999/1000000", true},  {"bytes 786432-999999/+1000000", true},
      {"bytes 786432-999999/*", false},        {"bytes 786433-999999/1000000", false},
      {"bytes 786432-999998/1000000", false},  {"bytes 786432-999999/1000001", false},
      {"786432-999999/1000000", false},        {"bytes 786432-999999/1000000 ", false},
      {"bytes -999999/1000000", false},        {"bytes 786432-/1000000", false},
      {"bytes 786432-999999/", false},         {"bytes 786432-+999999/1000000", false},
  };
  for (const auto& r : ranges) EXPECT_EQ(dl::range_matches(r.value, 786'432, 999'999, 1'000'000), r.usable) << r.value;

  // The server's own message is used only when it is a string at subsonic-response, error,
  // message. A number there, or a body that is not JSON, falls back to the general text.
  EXPECT_EQ(dl::error_document_text(R"({"subsonic-response":{"error":{"message":"Wrong username"}}})"),
            "Wrong username");
  EXPECT_EQ(dl::error_document_text(R"({"subsonic-response":{"error":{"message":40}}})"), dl::not_audio_text);
  EXPECT_EQ(dl::error_document_text("<html>"), dl::not_audio_text);
  // The body in the charset its type declares; bytes it cannot decode as U+FFFD.
  struct Document {
    std::string body, type, text;
  };
  // The byte E9 is é in Latin-1 but is not valid UTF-8 before a quote. The same body therefore
  // shows which charset was applied: é with Latin-1, U+FFFD with UTF-8. A missing or unknown
  // charset is read as UTF-8, and the JSON is still parsed despite the bad byte.
  const std::string latin1 = "{\"subsonic-response\":{\"error\":{\"message\":\"Mot de passe refus\xe9\"}}}";
  const Document documents[] = {
      {latin1, "application/json; charset=ISO-8859-1", "Mot de passe refusé"},
      {latin1, "application/json;charset=\"latin1\"", "Mot de passe refusé"},
      {latin1, "application/json", "Mot de passe refus\uFFFD"},
      {latin1, "application/json; charset=utf-8", "Mot de passe refus\uFFFD"},
      {latin1, "application/json; charset=no-such-set", "Mot de passe refus\uFFFD"},
      {"{\"subsonic-response\":{\"error\":{\"message\":\"\xc3\xa9t\xc3\xa9\"}}}", "application/json; Charset=UTF-8",
       "été"},
  };
  for (const auto& d : documents) EXPECT_EQ(dl::error_document_text(d.body, d.type), d.text) << d.type;
}

// The block cache is emptied whole when it holds 48 blocks and one more comes.
TEST_F(DownloadTest, TheBlockCacheEmptiesAtFortyEightBlocks) {
  // Blocks 0 to 48 are full and block 49 holds the last 1000 bytes. That gives 50 blocks, enough
  // to pass the limit of 48 and then add one more.
  const std::uint64_t size = 49 * dl::block_size + 1000;
  const fs::path file = dir_.path() / "large.mp3";
  std::ofstream(file, std::ios::binary) << random_bytes(size, 13);
  fake_.set_fixture({{"routes", {{"/large", audio(file, {{"range_mode", "ok"}})}}}});
  dl::Download d(episodes_ / "large.mp3", std::nullopt);
  d.set_final_url(fake_.base() + "/large");
  d.update([&](dl::DownloadState& s) { s.total = size; });
  // cached_block only looks and does not fetch, so listing the blocks leaves the cache as it was.
  // The loop includes 49, the short last block.
  const auto cached = [&] {
    std::vector<std::uint64_t> held;
    for (std::uint64_t k = 0; k <= 49; ++k)
      if (d.cached_block(k)) held.push_back(k);
    return held;
  };
  for (std::uint64_t k = 0; k < 48; ++k) {
    auto block = d.fetch_block(k);
    ASSERT_TRUE(block && *block) << k;
  }
  EXPECT_EQ(cached().size(), 48u);
  // The 49th block empties the cache before it is stored, so it is the only one held afterwards.
  // Blocks 0 to 47 all go together, not just the oldest.
  ASSERT_TRUE(d.fetch_block(48).value());
  EXPECT_EQ(cached(), std::vector<std::uint64_t>{48});
  auto last = d.fetch_block(49);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->size(), 1000u);
  // After the emptying the cache fills up again as usual, and block 48 stays beside the new one.
  EXPECT_EQ(cached(), (std::vector<std::uint64_t>{48, 49}));
}

}  // namespace
