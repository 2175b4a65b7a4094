// The sidecar reader, the LRCLIB record and query, and the choice among
// search results.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/audio_lyrics/lrclib_client.hpp"
#include "core/audio_lyrics/sidecar.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace lrclib = kal::core::audio_lyrics::lrclib_client;
namespace sidecar = kal::core::audio_lyrics::sidecar;
using lrclib::LrclibResponse;

// The stream closes when the function returns, so the bytes are in the file before the read that
// follows; binary mode keeps CRLF as written.
void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TEST(LyricsSidecar, IsTheAudioNameWithTheLrcExtension) {
  EXPECT_EQ(sidecar::sidecar_path("/m/01 Song.flac"), fs::path("/m/01 Song.lrc"));
  EXPECT_EQ(sidecar::sidecar_path("/m/a.b.mp3"), fs::path("/m/a.b.lrc"));
  EXPECT_EQ(sidecar::sidecar_path("/m/track"), fs::path("/m/track.lrc"));
}

// read_sidecar is given the audio path, yet Song.flac is never created: only the file beside it
// counts. The text comes back byte for byte or not at all; one byte over max_sidecar_bytes and it
// is refused, not cut.
TEST(LyricsSidecar, ReadsTheTextUnchangedOrNothing) {
  kal::test::TempDir dir;
  const fs::path audio = dir.path() / "Song.flac";
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"plain with CRLF", "One\r\nTwo\r\n", true},
      {"byte-order mark kept", "\xEF\xBB\xBF[00:01.00]One\n", true},
      {"blank", " \n\t\r\n  ", false},
      {"invalid UTF-8", "caf\xE9\n", false},
      {"over the cap", std::string(sidecar::max_sidecar_bytes + 1, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir.path() / "Song.lrc", c.bytes);
    const auto text = sidecar::read_sidecar(audio);
    ASSERT_EQ(text.has_value(), c.found);
    if (c.found) { EXPECT_EQ(*text, c.bytes); }
  }
  // The oversized file of the last case has to go first, so that the next check meets a missing
  // file and the name is free for the directory made further down.
  fs::remove(dir.path() / "Song.lrc");
  EXPECT_FALSE(sidecar::read_sidecar(audio));
  spit(dir.path() / "Song.LRC", "One\n");  // the file system tells cases apart
  EXPECT_FALSE(sidecar::read_sidecar(audio));
  fs::create_directory(dir.path() / "Song.lrc");
  EXPECT_FALSE(sidecar::read_sidecar(audio));
}

// A stamp counts only at the start of a line, after spaces or tabs at most, and needs digits:
// [ti:Song] and [] are none. One digit of minutes and no fraction are enough, as in [2:00]. A
// byte-order mark before the stamp is not skipped.
TEST(LyricsSidecar, OneStampedLineMakesTheTextSynced) {
  const std::pair<const char*, bool> cases[] = {
      {"[00:12.34]Hello", true},
      {"intro\n   [1:02]Later", true},
      {"\t[0:01]tab", true},
      {"[ti:Song]\n[ar:Band]\nwords", false},
      {"words [00:12.00] later", false},
      {"[]\n[\n", false},
      {"\xEF\xBB\xBF[00:01.00]after a mark", false},
      {"last line without newline\n[2:00]x", true},
      {"", false},
  };
  for (const auto& [text, synced] : cases) EXPECT_EQ(sidecar::has_synced_timestamps(text), synced) << text;
}

TEST(LrclibRecord, ReadsOptionalMembersAndRefusesWrongTypes) {
  using kal::platform::json::Json;
  const auto read = [](const char* text) {
    return kal::platform::json::read<LrclibResponse>(Json::parse(text));
  };
  const auto full = read(
      R"({"id":42,"trackName":"x","plainLyrics":"a","syncedLyrics":null,"instrumental":false,"duration":180})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, 42);
  EXPECT_EQ(full->plain_lyrics, "a");
  EXPECT_FALSE(full->synced_lyrics);
  EXPECT_EQ(full->duration, 180.0);
  // 9223372036854775808 is 2 to the 63rd, one more than a signed 64-bit id can hold; it must be
  // refused, not wrapped. The last two texts are valid JSON but not objects.
  for (const char* bad : {R"({"id":1.5})", R"({"id":9223372036854775808})", R"({"duration":"3"})",
                          R"({"plainLyrics":3})", R"([1])", R"("x")"})
    EXPECT_FALSE(read(bad)) << bad;
}

TEST(LrclibQuery, EncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(lrclib::get_query("Rock & Roll", "é/x~y", std::nullopt, 0),
            "?artist_name=Rock%20%26%20Roll&track_name=%C3%A9%2Fx~y");
  // An empty album and a duration of 0 count as unknown and leave their keys out, instead of
  // sending empty values.
  EXPECT_EQ(lrclib::get_query("A", "B", std::string(""), 0), "?artist_name=A&track_name=B");
  EXPECT_EQ(lrclib::get_query("A", "B", std::string("Al bum"), 246),
            "?artist_name=A&track_name=B&album_name=Al%20bum&duration=246");
  EXPECT_EQ(lrclib::search_query("A-b.c_d", "T"), "?artist_name=A-b.c_d&track_name=T");
}

TEST(LrclibPick, PrefersSyncedThenTheNearestDuration) {
  const auto rec = [](std::int64_t id, std::optional<double> duration, bool synced) {
    LrclibResponse r;
    r.id = id;
    r.duration = duration;
    if (synced)
      r.synced_lyrics = "[00:01.00]x";
    else
      r.plain_lyrics = "x";
    return r;
  };
  // For target 181 these are 19 and 0.6 seconds off and unknown, so id 2 wins. Target 0 stands for
  // no known duration: the first synced record wins, though 180.4 is nearer to 0 than 200. In tie
  // both are 2 seconds off and the earlier one stays.
  const std::vector<LrclibResponse> three = {rec(1, 200.0, true), rec(2, 180.4, true),
                                             rec(3, std::nullopt, true)};
  const std::vector<LrclibResponse> tie = {rec(1, 179.0, true), rec(2, 183.0, true)};
  const std::vector<LrclibResponse> mixed = {rec(1, 181.0, false), rec(2, 100.0, true)};
  // pick_best does return a plain record when the list has no synced one; leaving plain search
  // results out is up to fetch_lyrics.
  const std::vector<LrclibResponse> plain = {rec(1, 100.0, false), rec(2, 181.0, false)};
  // A missing duration loses to a record 100 seconds off (500 against 400) but beats one 319
  // seconds off (500 against 181).
  const std::vector<LrclibResponse> far = {rec(1, 500.0, true), rec(2, std::nullopt, true)};
  struct Case {
    const std::vector<LrclibResponse>* list;
    std::uint32_t target;
    std::int64_t id;
  } cases[] = {{&three, 181, 2}, {&three, 0, 1}, {&tie, 181, 1}, {&mixed, 181, 2},
               {&plain, 181, 2}, {&far, 181, 2}, {&far, 400, 1}};
  for (const Case& c : cases) {
    const auto best = lrclib::pick_best(*c.list, c.target);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->id, c.id) << c.target;
  }
  EXPECT_FALSE(lrclib::pick_best({}, 181));
}

}  // namespace
