// A genre rule after each way a genre reaches the library: a FLAC file made
// by sox and tagged by mutagen imported, its genre changed by the tag
// editor and by a tag batch through the program's commands, a remote song
// written and changed by the sync's row work, and plain statements of
// another writer. The rule finds the track by its new genre in any letter
// case, no longer by the old one, and the track row's lowered genre is the
// new genre's (cleared after a plain statement that wrote a genre beyond
// ASCII, whose rule still answers, until the next save of the entry).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../audio_metadata/tag_writer_checks.hpp"
#include "commands/library/catalogue_command_fixture.hpp"
#include "commands/tags/batch_command.hpp"
#include "core/remote/remote.hpp"
#include "core/smart_playlist/engine.hpp"
#include "platform/shell/shell.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/single_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace sp = kal::core::smart_playlist;
namespace sync = kal::service::external_server::sync_service;
using kal::platform::json::Json;

// Bounds the fixture's commands and, separately, the wait for a finished tag batch in batch(), so
// a batch that never reports fails the test instead of hanging it.
constexpr auto deadline = std::chrono::seconds(60);
// Must equal the media_servers id that SetUp inserts, since remote() builds the remote song's path
// from it.
constexpr std::int64_t account = 4;
// Must equal the id of the library row that SetUp inserts with server_id 4. remote() reads the
// stored rows and writes the new ones under it.
constexpr std::int64_t remote_library = 70;

// Drives one library through local and remote genre writes. The write helpers import_flac, batch
// and remote return the written track's path, and genre_is asks the rule engine which tracks carry
// a genre. Batch completion arrives through an emitter, so mutex_ guards batches_done_ and
// changed_ announces its change.
class SmartGenreWritesTest : public kal::test::CatalogueCommandTest {
 protected:
  SmartGenreWritesTest() : CatalogueCommandTest(deadline, &app_) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // Replaces the batch's event output with a counter. Events other than batch-done are dropped,
    // and the lock is released before the notification so the woken waiter can take it at once.
    kal::commands::tags::set_batch_emitter_factory([this](kal::platform::shell::App&) {
      return [this](std::string_view name, std::string) {
        if (name != "batch-done") return;
        {
          std::lock_guard lock(mutex_);
          ++batches_done_;
        }
        changed_.notify_all();
      };
    });
    sql("INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (4, 1, 'Nuage', 'http://s', 'u');"
        "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (70, 1, 'Nuage', 4, 'f')");
  }
  void TearDown() override {
    // The installed factory captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    kal::commands::tags::set_batch_emitter_factory(nullptr);
    CatalogueCommandTest::TearDown();
  }

  // Copies a generated FLAC file into the test directory, tags the copy and imports it into a new
  // local library. The tags go in before the import, which is how the first genre comes from the
  // file itself and not from a command.
  std::string import_flac(const std::string& genre) {
    const fs::path to = dir_.path() / "a.flac";
    kal::test::AudioFixture f;
    f.sox = true;
    f.codec_args = {"-b", "16"};
    kal::test::tag_writer::copy_of(f, to);
    const Json fields = Json::array({Json::array({"TITLE", "Aube"}), Json::array({"ARTIST", "Lune"}),
                                     Json::array({"GENRE", genre})});
    EXPECT_EQ(kal::test::mutagen_tag("vorbis", to, Json{{"fields", fields}}.dump()), "");
    const auto library = ok("create_library", R"({"payload":{"profil_id":1,"name":"Disques"}})")["id"];
    namespace imp = kal::service::library::import;
    auto saved =
        imp::save_track_to_library(to.string(), std::nullopt, imp::create_context(state_.pool), library, false);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    return to.string();
  }
  // Runs a tag batch on one file and waits until it has reported. The counter is read before the
  // command starts, so a batch that ends before wait_for is reached still satisfies the predicate:
  // with 0 read first, a count of 1 is already enough. The mutex is free during the call because
  // the emitter locks it too.
  std::string batch(const std::string& path, const std::string& genre) {
    std::unique_lock lock(mutex_);
    const int before = batches_done_;
    lock.unlock();
    EXPECT_TRUE(call("write_tags_batch",
                     Json{{"paths", Json::array({path})}, {"edit", {{"genre", genre}}}}.dump()));
    lock.lock();
    EXPECT_TRUE(changed_.wait_for(lock, deadline, [&] { return batches_done_ > before; }));
    return path;
  }
  // Writes one remote song the way a sync does: load the stored rows, prepare a record against
  // them, write the chunk. The song id stays "s1" on every call, so a second call with another
  // genre addresses the same path and exercises the change of an existing row.
  std::string remote(const std::string& genre) {
    kal::core::subsonic::catalog::RemoteSong song;
    song.id = "s1";
    song.album_id = "al1";
    song.title = "Chanson";
    song.artist = "Artiste";
    song.album = "Album";
    song.genre = genre;
    song.suffix = "flac";
    song.duration = 181.5;
    song.size = 1000;
    sync::RunRows rows;
    if (auto stored = kal::repository::library::LibraryFilesRepository::indexed_by_path(*state_.pool,
                                                                                          remote_library))
      rows.stored = std::move(*stored);
    std::vector<kal::service::library::import::FileAnalysisResult> records;
    // A song for which no record is prepared leaves the chunk empty. The missing change then shows
    // up in the test's checks on the track row.
    if (auto record = sync::prepare_song(nullptr, dir_.path() / "covers", account, song, rows))
      records.push_back(std::move(*record));
    auto written = sync::write_chunk(*state_.pool, remote_library, std::move(records));
    EXPECT_TRUE(written) << (written ? "" : written.error());
    return kal::core::remote::track_path(account, song);
  }

  // The paths of the tracks whose genre is `value`, and their count.
  std::pair<std::vector<std::string>, std::int64_t> genre_is(const std::string& value) {
    auto rules = sp::smart_rules::from_json(
        Json{{"match", "all"}, {"rules", {{{"field", "genre"}, {"op", "is"}, {"value", value}}}}}.dump());
    EXPECT_TRUE(rules);
    std::vector<std::string> paths;
    auto rows = sp::engine::evaluate(*state_.pool, *rules, 0, std::nullopt);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error());
    if (rows)
      for (const auto& row : *rows) paths.push_back(row.path.value_or(""));
    auto count = sp::engine::count(*state_.pool, *rules, std::nullopt);
    EXPECT_TRUE(count);
    // A failed count becomes -1, a value the test never expects, so an engine error cannot pass
    // for "no track has this genre".
    return {paths, count.value_or(-1)};
  }

  kal::platform::shell::App app_ = kal::platform::shell::App::detached(nullptr, nullptr);
  kal::test::TempDir data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int batches_done_ = 0;
};

TEST_F(SmartGenreWritesTest, AGenreRuleSeesEveryWriteOfTheGenre) {
  // Filled by the import case and captured by reference in the later local cases, which therefore
  // depend on the import having run first.
  std::string local;
  struct Case {
    const char* name;
    std::function<std::string()> write;  // the written track's path
    const char* rule;                    // the new genre in other letters
    const char* lowered;                 // the track row's genre_lower
    const char* before;                  // the track's previous genre, or null
  };
  // The order matters, because the cases share one database. The local track goes from Électro Pop
  // to Bossa Ñova, Ça Jazz, Électro, Électro again and Bossa NOVA, and each "before" names the
  // genre left by the preceding write to that track. The repeated Électro has no "before": the
  // genre stays the same while genre_lower goes from NULL back to électro.
  const Case cases[] = {
      {"import", [&] { return local = import_flac("Électro Pop"); }, "éLECTRO pOP", "électro pop", nullptr},
      {"tag edit",
       [&] {
         ok("write_track_tags", Json{{"path", local}, {"edit", {{"genre", "Bossa Ñova"}}}}.dump());
         return local;
       },
       "BOSSA ÑOVA", "bossa ñova", "Électro Pop"},
      {"tag batch", [&] { return batch(local, "Ça Jazz"); }, "ÇA JAZZ", "ça jazz", "Bossa Ñova"},
      {"remote row", [&] { return remote("Soul Ärt"); }, "SOUL ÄRT", "soul ärt", nullptr},
      {"remote row changed", [&] { return remote("Soul Ärt Fusion"); }, "soul ärt fusion", "soul ärt fusion",
       "Soul Ärt"},
      {"plain statement",
       [&] {
         sql("UPDATE library_cache SET genre = 'Électro' WHERE path = " + q(local));
         return local;
       },
       "ÉLECTRO", "NULL", "Ça Jazz"},
      {"tag edit to the genre the row holds",
       [&] {
         ok("write_track_tags", Json{{"path", local}, {"edit", {{"genre", "Électro"}}}}.dump());
         return local;
       },
       "éLECTRO", "électro", nullptr},
      {"plain statement in ASCII",
       [&] {
         sql("UPDATE library_cache SET genre = 'Bossa NOVA' WHERE path = " + q(local));
         return local;
       },
       "BOSSA nova", "bossa nova", "Électro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.write();
    ASSERT_FALSE(path.empty());
    // The coalesce turns a cleared genre_lower into the text NULL, so the plain statement's case
    // can be compared as a string like the others.
    EXPECT_EQ(value("SELECT coalesce(t.genre_lower, 'NULL') FROM library_tracks t JOIN library_files f "
                    "ON f.id = t.file_id WHERE f.path = " +
                    q(path)),
              c.lowered);
    const auto [found, count] = genre_is(c.rule);
    EXPECT_EQ(found, std::vector<std::string>{path});
    EXPECT_EQ(count, 1);
    if (c.before) {
      // After "Soul Ärt Fusion" is written, a rule for "Soul Ärt" must count 0, which also shows
      // that "is" compares the whole genre and not a prefix.
      EXPECT_EQ(genre_is(c.before).second, 0);
    }
  }
}

}  // namespace
