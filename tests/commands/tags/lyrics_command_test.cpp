// get_lyrics and refresh_lyrics through the dispatcher, on a real database
// whose tracks were imported from FLAC files tagged by mutagen, with an LRCLIB
// stand-in on loopback. The sqlite3 tool reads the stored rows back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../../service/library/import/import_support.hpp"
#include "../dispatch_call.hpp"
#include "core/audio_lyrics/unreachable_memo.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "service/external_server/track_service.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace handler = kal::commands::handler;
namespace imp = kal::service::library::import;
namespace track_service = kal::service::external_server::track_service;
using kal::platform::json::Json;

// The matching LRCLIB answer: it carries both texts, so a stored row gets plain and synced at
// once, along with id 77.
const Json synced_record = {{"id", 77},          {"trackName", "Bleu"},   {"artistName", "Lune"},
                            {"duration", 246.0}, {"plainLyrics", "bleu"}, {"syncedLyrics", "[00:01.00]bleu"}};
// A 404 with a JSON body. In the tests that use it, this ends as "no lyrics" and not as a failed
// call.
const Json not_found = {{"status", 404},
                        {"json", {{"code", 404}, {"name", "TrackNotFound"}, {"message", "x"}}}};

// Binary mode keeps the bytes as given, which the CRLF sidecar relies on; truncation lets a file
// be rewritten within a test.
void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each test gets its own temporary folder, database, imported tracks and loopback catalogue. The
// server hook and the memo of unreachable lookups lie outside the fixture object, so SetUp and
// TearDown reset them by hand.
class LyricsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    db_ = dir_.path() / "kalvestra.db";
    pool_ = kal::test::open_program_database(db_);
    state_.pool = pool_;
    // The import below is given library 1 as its last argument, so this row goes in first.
    kal::test::exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Musique')");
    music_ = dir_.path() / "Ma Musique";
    kal::test::make_track(music_ / "01 Rouge.flac",
                          {{"TITLE", "Rouge"}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}});
    kal::test::make_track(music_ / "02 Bleu.flac",
                          {{"TITLE", "Bleu"}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}});
    // This track has a title but neither artist nor album.
    kal::test::make_track(music_ / "03 Sans.flac", {{"TITLE", "Sans artiste"}});
    kal::test::Sink sink;
    // The import takes the guard as an argument, so it has to be obtained first. A failed ASSERT
    // in SetUp makes gtest skip the test body, so no test runs on a half-filled database.
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    auto rows = imp::save_dir_to_library(sink.emitter(), music_.native(), pool_, *guard, 1);
    ASSERT_TRUE(rows) << rows.error();
    // By default the exact lookup finds nothing and the search gives an empty list, so a lookup
    // reaches a definite "none". A test that wants a hit replaces the whole set of routes, because
    // set_fixture does not merge.
    fake_.set_fixture({{"routes", {{"/api/get", not_found}, {"/api/search", {{"json", Json::array()}}}}}});
    set("lrclib_base_url", fake_.base());
    // The memo is reached through a namespace function and would otherwise carry a failure from
    // one test into the next.
    kal::core::audio_lyrics::unreachable_memo::forget_all();
  }
  // The hook installed by the remote test captures a local of that test by reference, so it must
  // be gone before another test can call it.
  void TearDown() override {
    track_service::set_server_lyrics({});
    pool_->close();
  }

  void set(const std::string& key, const std::string& value) {
    kal::platform::db::Query("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)")
        .bind(key)
        .bind(value)
        .run(*pool_)
        .value();
  }
  std::string path(const std::string& file) const { return (music_ / file).string(); }
  // The path is the sole argument. A failed command comes back as an object with an "error" key,
  // while "no lyrics" comes back as JSON null, so the two can be told apart.
  Json call(const std::string& name, const std::string& file) {
    return kal::test::dispatch_json(context_, name, Json{{"path", path(file)}}.dump());
  }
  // The stored row of a file's track, as the sqlite3 tool reads it.
  std::string row(const std::string& file) {
    // NULL columns are shown as ∅, which keeps them distinct from empty text. No stored row gives
    // an empty string. The path is pasted into the SQL text, so file names used here must hold no
    // single quote.
    const auto r = kal::test::run_process(
        {"/usr/bin/sqlite3", db_.string(),
         "SELECT l.source || '|' || ifnull(l.plain, '∅') || '|' || ifnull(l.synced, '∅') || '|' || "
         "ifnull(l.lrclib_id, '∅') FROM lyrics l JOIN library_tracks t ON t.id = l.track_id "
         "JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
             path(file) + "'"},
        kal::test::isolated_env(dir_.path()), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.err;
    // The id is the last column, so a newline that ends a lyrics text sits before the final
    // separator and survives this trimming.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Reads of the log can show up in it as "/_log". Counting them would make two counts differ with
  // no lookup in between.
  std::size_t requests() {
    std::size_t n = 0;
    for (const Json& entry : fake_.log())
      if (entry["path"] != "/_log") ++n;
    return n;
  }

  // Order matters here: fake_ is built from dir_.path() and context_ holds the address of state_.
  // Members are destroyed in reverse, so the folder outlives what uses it.
  kal::test::TempDir dir_;
  fs::path db_, music_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
  kal::state::AppState state_;
  handler::CommandContext context_{&state_, nullptr, nullptr};
  kal::test::FakeCatalogue fake_{dir_.path()};
};

// The first call returns null yet stores a row with source "none"; the second finds that row and
// returns it as an object. Callers therefore have to accept both forms for a track without lyrics.
TEST_F(LyricsCommand, ATrackWithoutLyricsAnswersNullThenItsNoneRow) {
  EXPECT_TRUE(call("get_lyrics", "01 Rouge.flac").is_null());
  EXPECT_EQ(row("01 Rouge.flac"), "none|∅|∅|∅");
  const Json second = call("get_lyrics", "01 Rouge.flac");
  ASSERT_TRUE(second.is_object()) << second.dump();
  // The vectors are compared element by element, so the order of the keys in the answer is checked
  // as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, _] : second.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"track_id", "plain", "synced", "source", "fetched_at", "lrclib_id"}));
  EXPECT_EQ(second["source"], "none");
  EXPECT_TRUE(second["plain"].is_null() && second["lrclib_id"].is_null());
  // The value depends on the clock, so just its type is checked.
  EXPECT_TRUE(second["fetched_at"].is_number_integer());
}

TEST_F(LyricsCommand, SidecarsAreStoredAsSyncedOrPlainAndReadOnlyOnARefresh) {
  EXPECT_TRUE(call("get_lyrics", "01 Rouge.flac").is_null());
  // The sidecar shares the track's file name up to the extension. The "none" row from the call
  // above already exists, which is what hides the new file from get_lyrics.
  spit(music_ / "01 Rouge.lrc", "[ar:Lune]\n[00:01.50]Rouge\n");
  EXPECT_EQ(call("get_lyrics", "01 Rouge.flac")["source"], "none");  // the stored row stands
  const Json synced = call("refresh_lyrics", "01 Rouge.flac");
  EXPECT_EQ(synced["source"], "sidecar");
  // A line with a time stamp makes the whole text synced. It is stored unchanged, including the
  // [ar:] line and the last newline, and plain stays NULL.
  EXPECT_EQ(row("01 Rouge.flac"), "sidecar|∅|[ar:Lune]\n[00:01.50]Rouge\n|∅");

  // No time stamps, so the text counts as plain, and its CRLF line ends are kept. This track has
  // no row yet, so a get_lyrics call is enough to read the file.
  spit(music_ / "02 Bleu.lrc", "Bleu\r\nencore\r\n");
  const Json plain = call("get_lyrics", "02 Bleu.flac");
  EXPECT_EQ(plain["plain"], "Bleu\r\nencore\r\n");
  EXPECT_TRUE(plain["synced"].is_null());
}

TEST_F(LyricsCommand, LrclibAnswersAreStoredWithTheirIdAndTheRoundedDuration) {
  // 245.5 has to be sent as 246; cutting off the fraction would send 245 and fail the query
  // comparison below.
  kal::test::exec(*pool_, "UPDATE library_tracks SET duration = 245.5 WHERE title = 'Bleu'");
  // There is no search route here: the exact lookup alone has to be enough.
  fake_.set_fixture({{"routes", {{"/api/get", {{"json", synced_record}}}}}});
  const Json found = call("get_lyrics", "02 Bleu.flac");
  ASSERT_EQ(found["source"], "lrclib") << found.dump();
  EXPECT_EQ(found["lrclib_id"], 77);
  EXPECT_EQ(row("02 Bleu.flac"), "lrclib|bleu|[00:01.00]bleu|77");
  const Json log = fake_.log();
  ASSERT_FALSE(log.empty());
  // The é of the album travels as its two UTF-8 bytes, %C3%A9. Comparing the whole query also
  // fixes the order of the parameters.
  EXPECT_EQ(log[0]["query"], "artist_name=Lune&track_name=Bleu&album_name=Mar%C3%A9es&duration=246");
  const std::size_t before = requests();
  EXPECT_EQ(call("get_lyrics", "02 Bleu.flac")["lrclib_id"], 77);  // from the table now
  EXPECT_EQ(requests(), before);
}

// With no title there is nothing to ask for, yet the result is still stored as "none" and not
// reported as a failure.
TEST_F(LyricsCommand, AnEmptyTitleMakesNoRequest) {
  kal::test::exec(*pool_, "UPDATE library_tracks SET title = '' WHERE title = 'Sans artiste'");
  EXPECT_TRUE(call("get_lyrics", "03 Sans.flac").is_null());
  EXPECT_EQ(row("03 Sans.flac"), "none|∅|∅|∅");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(LyricsCommand, AServiceOutOfReachIsAskedOncePerTrackUntilItAnswersOrARetry) {
  set("lrclib_base_url", "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()));
  // The port was just found free, so the connection is expected to fail and the lookup never gets
  // an answer.
  const Json down = call("get_lyrics", "01 Rouge.flac");
  ASSERT_TRUE(down.contains("error")) << down.dump();
  // The middle of the message comes from the failed connection, so the checks below cover just its
  // fixed start and end.
  const std::string failure = down["error"].get<std::string>();
  EXPECT_TRUE(failure.starts_with("LRCLIB /get failed: ")) << failure;
  EXPECT_TRUE(failure.ends_with(" [unreachable:LRCLIB]")) << failure;
  // No row at all, as opposed to "none": a failure to connect says nothing about whether lyrics
  // exist.
  EXPECT_EQ(row("01 Rouge.flac"), "");
  // Played again: the same failure, no request.
  set("lrclib_base_url", fake_.base());
  EXPECT_EQ(call("get_lyrics", "01 Rouge.flac"), Json({{"error", failure}}));
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(row("01 Rouge.flac"), "");
  // Retry asks.
  EXPECT_TRUE(call("refresh_lyrics", "01 Rouge.flac").is_null());
  EXPECT_EQ(row("01 Rouge.flac"), "none|∅|∅|∅");

  // Another track answered: the connection is back, and a remembered track is asked again.
  set("lrclib_base_url", "http://127.0.0.1:" + std::to_string(kal::test::free_loopback_port()));
  // This puts the second track in the memo, so the later get_lyrics shows whether an answer for
  // another track clears it.
  ASSERT_TRUE(call("get_lyrics", "02 Bleu.flac").contains("error"));
  set("lrclib_base_url", fake_.base());
  EXPECT_TRUE(call("refresh_lyrics", "01 Rouge.flac").is_null());
  const std::size_t before = requests();
  EXPECT_TRUE(call("get_lyrics", "02 Bleu.flac").is_null());
  // One lookup may send more than one request, so the test asks for an increase and not for an
  // exact number.
  EXPECT_GT(requests(), before);
  EXPECT_EQ(row("02 Bleu.flac"), "none|∅|∅|∅");
}

// Covers lookups that start from an unusual state: a path the database does not hold, a refresh
// with no earlier row, and a row with an unknown source.
TEST_F(LyricsCommand, UnknownPathsAndRowsWithAForeignSource) {
  for (const char* name : {"get_lyrics", "refresh_lyrics"}) {
    const Json missing = kal::test::dispatch_json(context_, name, Json{{"path", "/nowhere.flac"}}.dump());
    EXPECT_EQ(missing["error"], "Fichier introuvable en base : /nowhere.flac") << name;
  }
  // A refresh of a track without a row is no error.
  EXPECT_TRUE(call("refresh_lyrics", "01 Rouge.flac").is_null());
  // A row whose source is not one of ours is looked up again and overwritten.
  kal::test::exec(*pool_, "UPDATE lyrics SET source = 'Sidecar', plain = 'old'");
  EXPECT_TRUE(call("get_lyrics", "01 Rouge.flac").is_null());
  // The source becomes "none" while the plain column still reads "old". The call answers null all
  // the same, so the answer follows the source and not the text left in the row.
  EXPECT_EQ(row("01 Rouge.flac"), "none|old|∅|∅");
}

TEST_F(LyricsCommand, RemoteTracksAskTheirServerFirst) {
  // The remote path replaces the local one in the database alone; artist and title stay as
  // imported, and the server hook is given them.
  kal::test::exec(*pool_,
                  "UPDATE library_files SET path = 'remote://4/songs/s-1' WHERE filename = '02 Bleu.flac'");
  std::string asked;
  // The hook records what it was asked and answers with plain text only.
  track_service::set_server_lyrics(
      [&](kal::platform::db::Pool&, const std::string& p, const std::string& artist,
          const std::string& title) -> std::optional<track_service::ServerLyrics> {
        asked = p + "|" + artist + "|" + title;
        return track_service::ServerLyrics{std::string("du serveur"), std::nullopt};
      });
  const Json remote =
      kal::test::dispatch_json(context_, "get_lyrics", Json{{"path", "remote://4/songs/s-1"}}.dump());
  EXPECT_EQ(remote["source"], "server") << remote.dump();
  EXPECT_EQ(remote["plain"], "du serveur");
  EXPECT_EQ(asked, "remote://4/songs/s-1|Lune|Bleu");
  // A server answer ends the lookup, so LRCLIB gets no request.
  EXPECT_EQ(requests(), 0u);

  // Without a server answer, LRCLIB is asked.
  track_service::set_server_lyrics({});
  fake_.set_fixture({{"routes", {{"/api/get", {{"json", synced_record}}}}}});
  // A refresh is used because get_lyrics could answer from what the first call stored.
  const Json online =
      kal::test::dispatch_json(context_, "refresh_lyrics", Json{{"path", "remote://4/songs/s-1"}}.dump());
  EXPECT_EQ(online["source"], "lrclib") << online.dump();
}

}  // namespace
