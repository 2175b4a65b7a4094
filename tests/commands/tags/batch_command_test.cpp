// Tag batches through the dispatcher and the program's table, on FLAC and
// MP3 files made by sox and ffmpeg and tagged by mutagen, with a real library
// in a migrated database: the writes read back by mutagen, the events, the
// journal on disk before the answer, the refusals and the tag undo.
#include "commands/tags/batch_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "../../core/audio_metadata/tag_writer_checks.hpp"
#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/import/single_file.hpp"

namespace {
namespace fs = std::filesystem;
using kal::platform::json::Json;
using kal::test::AudioFixture;
using kal::test::tag_writer::audio_md5;
using kal::test::tag_writer::copy_of;
using kal::test::tag_writer::mutagen;
using kal::test::tag_writer::mutagen_text;

// Passed to the base fixture, and also the longest wait for a batch's final event.
constexpr auto deadline = std::chrono::seconds(60);

// Every event of the batches, kept in arrival order.
struct Events {
  // Guards the list while a batch is running, when the emitter may add events as a test reads
  // them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> all;

  // The "batch-done" payload of `job`; null after the deadline.
  Json done(const std::string& job) {
    std::unique_lock lock(mutex);
    Json found;
    // The predicate is checked before the first wait, so an event that arrived earlier is found
    // too. Waiting releases the lock, which lets the emitter add events meanwhile.
    changed.wait_for(lock, deadline, [&] {
      for (const auto& [name, payload] : all)
        if (name == "batch-done" && Json::parse(payload)["job_id"] == job) {
          found = Json::parse(payload);
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<Json> progress(const std::string& job) {
    std::lock_guard lock(mutex);
    std::vector<Json> out;
    for (const auto& [name, payload] : all)
      if (name == "batch-progress" && Json::parse(payload)["job_id"] == job)
        out.push_back(Json::parse(payload));
    return out;
  }
};

// Title, artist, album and track number are the same in both formats, so one expected value serves
// both. Neither set has a genre, which makes writing one a new field and not a replacement. The
// comment is in the FLAC set alone.
const char* const flac_fields = R"({"fields":[["TITLE","Aube"],["ARTIST","Lune"],["ALBUM","Marées"],)"
                                R"(["TRACKNUMBER","3"],["COMMENT","calme"]]})";
const char* const mp3_fields =
    R"({"version":4,"frames":[{"id":"TIT2","text":["Aube"]},{"id":"TPE1","text":["Lune"]},)"
    R"({"id":"TALB","text":["Marées"]},{"id":"TRCK","text":["3"]}]})";

// start() sends a command and returns the job id, the batch reports through the emitter installed
// in SetUp, and events_.done() waits for its end. The tests then check the files with mutagen, and
// the library and the journal with SQL.
class BatchCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  // The base is constructed before app_, so at this point its address may be passed on but the
  // object must not be used yet.
  BatchCommandTest() : CatalogueCommandTest(deadline, &app_) {}
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // Both lambdas hold this, so the factory must not outlive the fixture; TearDown removes it
    // before anything else.
    kal::commands::tags::set_batch_emitter_factory([this](kal::platform::shell::App&) {
      return [this](std::string_view name, std::string payload) {
        {
          std::lock_guard lock(events_.mutex);
          events_.all.emplace_back(std::string(name), std::move(payload));
        }
        events_.changed.notify_all();
      };
    });
  }
  void TearDown() override {
    kal::commands::tags::set_batch_emitter_factory(nullptr);
    CatalogueCommandTest::TearDown();
  }
  // A tagged FLAC or MP3 file, in the library when `in_library`.
  fs::path track(const std::string& name, bool in_library = true) {
    const fs::path to = dir_.path() / name;
    AudioFixture f;
    if (name.ends_with(".mp3")) {
      f.codec = "libmp3lame";
      f.extension = "mp3";
    } else {
      f.sox = true;
      f.codec_args = {"-b", "16"};
    }
    copy_of(f, to);
    // An empty text means that the tags were written; anything else is shown by the failed check.
    EXPECT_EQ(kal::test::mutagen_tag(name.ends_with(".mp3") ? "id3" : "vorbis", to,
                                     name.ends_with(".mp3") ? mp3_fields : flac_fields),
              "");
    if (in_library) {
      namespace imp = kal::service::library::import;
      // The library is created with the first file that needs it and reused after that; 0 marks
      // that none exists yet.
      if (library_ == 0)
        library_ = ok("create_library", R"({"payload":{"profil_id":1,"name":"Disques"}})")["id"];
      auto saved = imp::save_track_to_library(to.string(), std::nullopt, imp::create_context(state_.pool),
                                              library_, false);
      EXPECT_TRUE(saved) << saved.error();
    }
    return to;
  }
  // Reads the file with mutagen, apart from the program's own tag reader, which tags() goes
  // through. The key depends on the format: ALBUM in FLAC is TALB in ID3.
  static std::string tag(const fs::path& file, const std::string& flac_key, const std::string& id3_key) {
    return mutagen_text(mutagen(file), file.extension() == ".mp3" ? id3_key : flac_key);
  }
  Json tags(const fs::path& file) { return ok("read_track_tags", Json{{"path", file.string()}}.dump()); }
  std::string start(const std::string& command, const Json& args) {
    auto r = call(command, args.dump());
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return {};
    // The answer is a JSON text with its quotes, so parsing it gives the bare id. The pattern
    // below is that of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a
    // or b.
    const std::string job = Json::parse(*r).get<std::string>();
    EXPECT_TRUE(std::regex_match(
        job, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << job;
    return job;
  }
  // column goes into the query as it is, with t for the track and a for its album. The LEFT JOIN
  // keeps a track that has no album in the result.
  std::string track_column(const fs::path& file, const std::string& column) {
    return value("SELECT " + column +
                 " FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                 "LEFT JOIN library_albums a ON a.id = t.library_album_id WHERE f.path = " +
                 q(file.string()));
  }
  std::string track_album(const fs::path& file) { return track_column(file, "a.title"); }
  std::string track_title(const fs::path& file) { return track_column(file, "t.title"); }
  // Goes by rowid, which follows insertion, since the ids themselves carry no order.
  std::string newest_batch() { return value("SELECT id FROM batch_journal ORDER BY rowid DESC LIMIT 1"); }

  kal::platform::shell::App app_ = kal::platform::shell::App::detached(nullptr, nullptr);
  kal::test::TempDir data_;
  Events events_;
  std::int64_t library_ = 0;
};

TEST_F(BatchCommandTest, SharedAndPerFileEditsAreWrittenWithProgressAndJournal) {
  // The formats are mixed so that one shared edit has to reach both Vorbis comments and ID3
  // frames.
  const std::vector<fs::path> files = {track("a.flac"), track("b.mp3"), track("c.flac"), track("d.mp3")};
  std::vector<std::string> md5;
  for (const auto& f : files) md5.push_back(audio_md5(f));
  Json paths = Json::array();
  for (const auto& f : files) paths.push_back(f.string());

  const std::string job =
      start("write_tags_batch", {{"paths", paths}, {"edit", {{"album", "Vagues"}, {"genre", "Jazz"}}}});
  // The journal is on disk when the job id arrives: another connection reads it.
  {
    auto other = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // Reads as total, succeeded and number of items: 4 of each are stored before the test waits
    // for the final event.
    EXPECT_EQ(kal::test::text_of(*other,
                                 "SELECT total || '/' || succeeded || '/' || (SELECT count(*) FROM "
                                 "batch_journal_items i WHERE i.batch_id = b.id) FROM batch_journal b"),
              "4/4/4");
    other->close();
  }
  const Json done = events_.done(job);
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done.dump(), Json({{"job_id", job},
                               {"total", 4},
                               {"succeeded", 4},
                               {"failures", Json::array()},
                               {"cancelled", false}})
                             .dump());
  const auto progress = events_.progress(job);
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(keys(progress[0]), (std::vector<std::string>{"job_id", "done", "total", "failed", "current"}));
  for (std::size_t i = 0; i < files.size(); ++i) {
    // There is one event per file, in the order given: done counts from 1 to 4 and current names
    // the file.
    EXPECT_EQ(progress[i]["done"], i + 1);
    EXPECT_EQ(progress[i]["current"], files[i].string());
    EXPECT_EQ(tag(files[i], "ALBUM", "TALB"), "Vagues");
    EXPECT_EQ(tag(files[i], "GENRE", "TCON"), "Jazz");
    EXPECT_EQ(tag(files[i], "TITLE", "TIT2"), "Aube");
    EXPECT_EQ(audio_md5(files[i]), md5[i]);
  }
  EXPECT_EQ(track_album(files[0]), "Vagues");  // the library follows the file

  // One edit per file; a path twice in one wave: the later edit, written twice.
  Json items = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i)
    items.push_back(
        {{"path", files[i].string()},
         {"edit", {{"title", "T" + std::to_string(i)}, {"track_number", std::to_string(i + 1)}}}});
  // The list becomes files 0, 0, 1, 2, 3, with T0 and then Deux fois for the same path. Being the
  // later edit, Deux fois must be what remains.
  items.insert(items.begin() + 1, Json{{"path", files[0].string()}, {"edit", {{"title", "Deux fois"}}}});
  const std::string each = start("write_tags_each", {{"items", items}});
  const Json each_done = events_.done(each);
  ASSERT_FALSE(each_done.is_null());
  // This counts edits, not files: the doubled path succeeds twice, and the journal keeps five
  // items.
  EXPECT_EQ(each_done["succeeded"], 5);
  EXPECT_EQ(each_done["failures"], Json::array());
  const auto each_progress = events_.progress(each);
  ASSERT_EQ(each_progress.size(), 5u);
  EXPECT_EQ(each_progress[0]["current"], files[0].string());
  EXPECT_EQ(each_progress[1]["current"], files[0].string());
  EXPECT_EQ(tag(files[0], "TITLE", "TIT2"), "Deux fois");
  // The second batch gave this file no album, so the value from the first one must survive.
  EXPECT_EQ(tag(files[0], "ALBUM", "TALB"), "Vagues");
  EXPECT_EQ(tag(files[2], "TITLE", "TIT2"), "T2");
  EXPECT_EQ(tag(files[3], "TRACKNUMBER", "TRCK"), "4");
  EXPECT_EQ(audio_md5(files[0]), md5[0]);
  EXPECT_EQ(value("SELECT count(*) FROM batch_journal_items WHERE batch_id = '" + newest_batch() + "'"), "5");

  // Half the files to another artist and album, in one wave: the library's
  // counters follow (recounted once for the wave's saves).
  Json split = Json::array();
  for (std::size_t i = 2; i < files.size(); ++i)
    split.push_back({{"path", files[i].string()}, {"edit", {{"artist", "Autre voix"}, {"album", "Marées"}}}});
  ASSERT_EQ(events_.done(start("write_tags_each", {{"items", split}}))["succeeded"], 2);
  EXPECT_EQ(track_album(files[3]), "Marées");
  const std::string lib = std::to_string(library_);
  // Two albums are counted: Vagues with the first two files, and Marées under Autre voix with the
  // other two. Lune's former Marées has no track left and is not counted.
  EXPECT_EQ(value("SELECT total_albums FROM library WHERE id = " + lib), "2");
  // Counts the artists whose stored totals differ from a fresh count, so 0 means that they agree.
  // The cast lets the id be compared with artist_id as text.
  EXPECT_EQ(value("SELECT count(*) FROM library_artists la WHERE la.library_id = " + lib +
                  " AND (la.total_albums != (SELECT count(*) FROM library_albums a WHERE a.library_id = "
                  "la.library_id AND a.artist_id = CAST(la.artist_id AS TEXT)) OR la.total_tracks != "
                  "(SELECT count(*) FROM library_tracks t WHERE t.library_id = la.library_id AND t.artist_id "
                  "= CAST(la.artist_id AS TEXT)))"),
            "0");
  // Lune and Autre voix have two tracks each; artists with no track left are filtered out.
  EXPECT_EQ(value("SELECT group_concat(total_tracks) FROM (SELECT total_tracks FROM library_artists WHERE "
                  "library_id = " + lib + " AND total_tracks > 0 ORDER BY total_tracks)"),
            "2,2");

  // An empty batch.
  const std::string none = start("write_tags_each", {{"items", Json::array()}});
  // An empty batch still sends its final event, with a total of 0 and no progress before it, so a
  // caller waiting for the end is released.
  EXPECT_EQ(events_.done(none)["total"], 0);
  EXPECT_TRUE(events_.progress(none).empty());
  // Finished batches are no longer registered.
  EXPECT_EQ(ok("cancel_batch", Json{{"jobId", job}}.dump()), false);
}

TEST_F(BatchCommandTest, RefusalsLeaveNoBatchAndFailuresAreListed) {
  const fs::path a = track("a.flac");
  const Json paths = Json::array({a.string()});
  // An id points to a picture already inside one file. write_tags_batch refuses it even for a
  // single path, as here, and treats cover like images.
  EXPECT_EQ(
      error("write_tags_batch",
            Json{{"paths", paths},
                 {"edit", {{"images", Json::array({{{"id", "e71fa2190541574b"}, {"picture_type", 3}}})}}}}
                .dump()),
      "Sur plusieurs fichiers, seules de nouvelles images peuvent être appliquées : une image déjà "
      "présente appartient à un seul fichier.");
  EXPECT_EQ(error("write_tags_batch",
                  Json{{"paths", paths}, {"edit", {{"cover", {{"id", "x"}, {"picture_type", 3}}}}}}.dump()),
            "Sur plusieurs fichiers, seules de nouvelles images peuvent être appliquées : une image déjà "
            "présente appartient à un seul fichier.");
  // The missing image is the command's own error and not a failure listed for one file, so no job
  // starts and no journal entry is made.
  EXPECT_EQ(error("write_tags_each",
                  Json{{"items",
                        {{{"path", a.string()},
                          {"edit", {{"cover", {{"path", "/nowhere.png"}, {"picture_type", 3}}}}}}}}}
                      .dump()),
            "Lecture de l'image /nowhere.png : No such file or directory");
  EXPECT_EQ(value("SELECT count(*) FROM batch_journal"), "0");
  // No job was started, so nothing is adding events and the list can be read without the lock.
  EXPECT_TRUE(events_.all.empty());
  EXPECT_EQ(ok("cancel_batch", R"({"jobId":"never"})"), false);

  // A file that fails mid-batch is listed; the others are written.
  const fs::path outside = track("b.flac", false);
  const fs::path c = track("c.flac");
  // One path does not exist and one lies outside the library. c comes after both, so writing it
  // shows that a failure does not stop the batch.
  const std::string job =
      start("write_tags_batch",
            {{"paths", {a.string(), (dir_.path() / "gone.flac").string(), outside.string(), c.string()}},
             {"edit", {{"genre", "Rock"}}}});
  const Json done = events_.done(job);
  ASSERT_FALSE(done.is_null());
  // These are a and c. The file outside the library counts as a failure here although its tags
  // were written.
  EXPECT_EQ(done["succeeded"], 2);
  ASSERT_EQ(done["failures"].size(), 2u);
  EXPECT_EQ(done["failures"][0]["path"], (dir_.path() / "gone.flac").string());
  EXPECT_EQ(done["failures"][1]["error"], "Fichier absent de la bibliothèque : " + outside.string());
  EXPECT_EQ(tag(c, "GENRE", "TCON"), "Rock");
  EXPECT_EQ(tag(outside, "GENRE", "TCON"), "Rock");  // written, then not found in the library
  // The journal has 3 where the event had 2, because it counts the written file outside the
  // library as well.
  EXPECT_EQ(value("SELECT total || '/' || succeeded FROM batch_journal"), "4/3");
}

TEST_F(BatchCommandTest, UndoPutsEveryOldValueBack) {
  const fs::path a = track("a.flac");
  const fs::path b = track("b.mp3");
  const fs::path outside = track("c.flac", false);
  const Json before_a = tags(a);
  const Json before_b = tags(b);
  const Json before_c = tags(outside);
  // The genre has to be absent at first, or the undo could not show that it removes an added
  // field.
  ASSERT_TRUE(before_a["genre"].is_null());
  // The edit replaces the title, adds a genre and a disc number, and empties the comment, so the
  // undo has to restore, remove and refill.
  Json items = Json::array();
  for (const auto& f : {a, b, outside})
    items.push_back(
        {{"path", f.string()},
         {"edit", {{"title", "Neuf"}, {"genre", "Jazz"}, {"comment", ""}, {"disc_number", "2"}}}});
  const std::string job = start("write_tags_each", {{"items", items}});
  ASSERT_FALSE(events_.done(job).is_null());
  ASSERT_EQ(tag(a, "GENRE", "TCON"), "Jazz");
  const std::string batch = newest_batch();

  const Json listed = ok("list_batch_journal", "{}");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(keys(listed[0]), (std::vector<std::string>{"id", "kind", "pattern", "created_at", "total",
                                                       "succeeded", "failed", "undone_at"}));
  EXPECT_EQ(listed[0]["id"], batch);
  EXPECT_EQ(listed[0]["pattern"], nullptr);

  const Json undone = ok("undo_batch", Json{{"batchId", batch}}.dump());
  // The three restored files include the one outside the library.
  EXPECT_EQ(undone.dump(),
            Json({{"batch_id", batch}, {"succeeded", 3}, {"failed", Json::array()}, {"moved", Json::array()},
                  {"left", Json::array()}})
                .dump());
  EXPECT_EQ(tags(a), before_a);
  EXPECT_EQ(tags(b), before_b);
  EXPECT_EQ(tags(outside), before_c);
  EXPECT_EQ(tag(a, "GENRE", "TCON"), "");  // absent from the snapshot: removed
  EXPECT_EQ(tag(b, "TITLE", "TIT2"), "Aube");
  EXPECT_EQ(track_title(a), "Aube");  // the library follows
  EXPECT_EQ(ok("list_batch_journal", R"({"limit":5})")[0]["undone_at"].is_string(), true);

  EXPECT_EQ(error("undo_batch", Json{{"batchId", batch}}.dump()), "Ce lot a déjà été annulé.");
  EXPECT_EQ(error("undo_batch", R"({"batchId":"0000"})"), "Lot introuvable.");

  // An unreadable snapshot is reported and stays 'done'; the batch is marked.
  sql("INSERT INTO batch_journal (id, kind, total) VALUES ('bad', 'tags', 2);"
      "INSERT INTO batch_journal_items (batch_id, before_path, after_path, tags_before) VALUES "
      "('bad', '" +
      a.string() + "', '" + a.string() +
      "', 'pas du json'), "
      "('bad', '" +
      b.string() + "', '" + b.string() + "', NULL);");
  const Json bad = ok("undo_batch", R"({"batchId":"bad"})");
  // The item with NULL as its snapshot counts neither as restored nor as failed; the unreadable
  // one is the single failure listed.
  EXPECT_EQ(bad["succeeded"], 0);
  ASSERT_EQ(bad["failed"].size(), 1u);
  EXPECT_EQ(bad["failed"][0]["path"], a.string());
  EXPECT_TRUE(bad["failed"][0]["message"].get<std::string>().starts_with("Journal illisible : ")) << bad;
  EXPECT_EQ(value("SELECT group_concat(status) FROM batch_journal_items WHERE batch_id = 'bad'"),
            "done,done");
  // The batch was marked as undone although nothing was restored, so a second try is refused.
  EXPECT_EQ(error("undo_batch", R"({"batchId":"bad"})"), "Ce lot a déjà été annulé.");

  // Without its tables the journal can be neither read nor written, and a new batch must then stop
  // before it touches a file.
  sql("DROP TABLE batch_journal_items; DROP TABLE batch_journal;");
  EXPECT_TRUE(error("undo_batch", R"({"batchId":"x"})").starts_with("Lecture du journal : "));
  EXPECT_TRUE(error("list_batch_journal", "{}").starts_with("Lecture du journal : "));
  EXPECT_TRUE(error("write_tags_batch", Json{{"paths", {a.string()}}, {"edit", {{"genre", "Pop"}}}}.dump())
                  .starts_with("Journal : "));
  EXPECT_EQ(tag(a, "GENRE", "TCON"), "");  // no journal, no write
}

TEST_F(BatchCommandTest, PatternsAreChecked) {
  // The fields come back sorted by name. Both alternatives of {albumartist|artist} are listed,
  // disc is found inside its brackets, and track is listed without its :02.
  EXPECT_EQ(ok("check_pattern",
               R"({"pattern":"{albumartist|artist}/{year} - {album}/[{disc}-]{track:02} {title}.{ext}"})"),
            Json::parse(R"(["album","albumartist","artist","disc","ext","title","track","year"])"));
  EXPECT_EQ(
      error("check_pattern", R"({"pattern":"{artiste}"})"),
      "Champ inconnu : « artiste ». Champs disponibles : artist, albumartist, album, title, year, genre, "
      "track, disc, composer, ext");
}

}  // namespace
