// The play queue commands through the dispatcher on a real database file.
#include "commands/playback/queue_command.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "commands/library/catalogue_command_fixture.hpp"
#include "platform/json/read.hpp"

namespace {

using kal::entity::queue::QueueTrack;
using kal::platform::json::Json;
namespace pb = kal::commands::playback;

// Runs the queue commands against the database that CatalogueCommandTest prepares, adding a second
// profile, a library and an artist. Tests write queue rows through add() or raw SQL, read them
// back with queue(), and compare the answer with what value() finds in the tables. Triggers log
// each write to queue_tracks, so a test can also prove that a read wrote nothing. Profile 2 is
// inserted without a queue_state row, which some tests depend on.
class QueueCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // SQLite triggers fire once per affected row, so an UPDATE that sets a column to the value it
    // already had still counts, while one that matches no row doesn't.
    sql("INSERT INTO profil (id, name) VALUES (2, 'Two');"
        "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A');"
        "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar1', 'Nina', 'nina', 'nina');"
        // Every write to queue_tracks counted.
        "CREATE TABLE queue_writes (n INTEGER);"
        "CREATE TRIGGER count_insert AFTER INSERT ON queue_tracks BEGIN INSERT INTO queue_writes VALUES (1); END;"
        "CREATE TRIGGER count_update AFTER UPDATE ON queue_tracks BEGIN INSERT INTO queue_writes VALUES (1); END;"
        "CREATE TRIGGER count_delete AFTER DELETE ON queue_tracks BEGIN INSERT INTO queue_writes VALUES (1); END;");
  }
  void TearDown() override {
    // The hook isn't a fixture member, so it would outlive the test along with the `this` its
    // lambda captured. Clearing it here also covers a test that stops early on a fatal assertion.
    pb::queue_command::set_before_write_back(nullptr);
    CatalogueCommandTest::TearDown();
  }

  // A library file with its track: title, artist Nina, duration, thumbnail.
  void library_file(const std::string& path, const std::string& title, const std::string& thumbnail = "") {
    // One number ties the three rows together: the first call gives cache 1, file 'f1' and track
    // 't1'. An empty thumbnail is stored as NULL, not as an empty string.
    const std::string n = std::to_string(++seq_);
    sql("INSERT INTO library_cache (id, path, thumbnail_path) VALUES (" + n + ", " + q(path) + ", " +
        (thumbnail.empty() ? "NULL" : q(thumbnail)) + ");"
        "INSERT INTO library_files (id, library_id, path, filename, cache_id) VALUES ('f" + n + "', 1, " + q(path) +
        ", 'x', " + n + ");"
        "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, title, title_normalized, duration) "
        "VALUES ('t" + n + "', 1, 'f" + n + "', " + n + ", 'ar1', " + q(title) + ", 't', 201.25)");
  }
  // Values are pasted in unescaped, so they must not contain quotes or backslashes. Artist,
  // duration and cover are left out, which makes them read as null.
  static std::string entry(const std::string& id, int position, const std::string& path = "/m/a.flac",
                           const std::string& title = "A", int profil = 1) {
    return R"({"queueId":")" + id + R"(","profilId":)" + std::to_string(profil) + R"(,"position":)" +
           std::to_string(position) + R"(,"path":")" + path + R"(","title":")" + title + R"("})";
  }
  // `profil` is the command's own argument and decides who owns the row; the profile inside the
  // payload is separate. The payload is raw JSON text, so the object and array forms both work.
  void add(const std::string& payload, int profil = 1) {
    ok("add_queue_track", R"({"profilId":)" + std::to_string(profil) + R"(,"payload":)" + payload + "}");
  }
  // Not a pure read: get_queue may repair rows and write them back, so calling it can change both
  // the table and writes().
  Json queue(int profil = 1) { return ok("get_queue", R"({"profilId":)" + std::to_string(profil) + "}"); }
  std::vector<std::string> ids(const Json& view) {
    std::vector<std::string> out;
    for (const Json& t : view["tracks"]) out.push_back(t["queueId"].get<std::string>());
    return out;
  }
  // Counts from SetUp on, including the test's own inserts; compare two readings rather than using
  // the absolute value.
  int writes() { return std::stoi(value("SELECT COUNT(*) FROM queue_writes")); }

  int seq_ = 0;
};

TEST_F(QueueCommandTest, AFreshDatabaseHasTheDefaultQueue) {
  const Json view = queue();
  EXPECT_EQ(view.dump(), R"({"profilId":1,"currentIndex":-1,"isShuffled":false,"repeatMode":"off","tracks":[]})");
  add(entry("q1", 0));
  // No library file has this path, so the missing fields stay null instead of being filled in.
  EXPECT_EQ(queue()["tracks"][0].dump(),
            R"({"queueId":"q1","profilId":1,"position":0,"path":"/m/a.flac","title":"A","artist":null,)"
            R"("duration":null,"cover":null})");
}

TEST_F(QueueCommandTest, EveryExistingProfileKeepsItsOwnQueue) {
  // Profile 2 has no state row: its queue reads as the defaults, writing nothing.
  EXPECT_EQ(queue(2)["profilId"], 2);
  // Checked after the read on purpose, to show that get_queue didn't create the row.
  EXPECT_EQ(value("SELECT COUNT(*) FROM queue_state WHERE profil_id = 2"), "0");

  add(entry("p2", 4, "/m/b.flac", "B", 2), 2);
  ok("update_queue_state_index", R"({"profilId":2,"currentIndex":0})");
  ok("update_queue_state_shuffled", R"({"profilId":2,"isShuffled":true})");
  // The mode is stored as free text: an unknown word is accepted and comes back unchanged.
  ok("update_queue_state_repeat_mode", R"({"profilId":2,"repeatMode":"sometimes"})");
  const Json two = queue(2);
  EXPECT_EQ(two["currentIndex"], 0);
  EXPECT_EQ(two["isShuffled"], true);
  EXPECT_EQ(two["repeatMode"], "sometimes");
  EXPECT_EQ(ids(two), std::vector<std::string>{"p2"});
  EXPECT_TRUE(ids(queue(1)).empty());

  // Clearing resets the index to -1 but leaves the shuffle flag as it was.
  ok("clear_queue", R"({"profilId":2})");
  EXPECT_EQ(queue(2)["currentIndex"], -1);
  EXPECT_EQ(queue(2)["isShuffled"], true);
}

TEST_F(QueueCommandTest, AProfileThatDoesNotExistKeepsTheAnswers) {
  EXPECT_EQ(error("get_queue", R"({"profilId":9})"),
            "Failed to get queue state : no rows returned by a query that expected to return at least one row");
  for (const char* name : {"update_queue_state_index", "clear_queue"})
    EXPECT_EQ(error(name, R"({"profilId":9,"currentIndex":3})"), R"(answered null)") << name;
  EXPECT_EQ(error("update_queue_state_repeat_mode", R"({"profilId":9,"repeatMode":"all"})"), "answered null");
  EXPECT_EQ(error("remove_queue_track", R"({"profilId":9,"queueId":"x"})"), "answered null");
  // An empty list inserts no track, so no foreign key can fail; the same command with one entry
  // does fail below.
  EXPECT_EQ(error("replace_queue_tracks", R"({"profilId":9,"payload":[]})"), "answered null");
  EXPECT_NE(error("add_queue_track", R"({"profilId":9,"payload":)" + entry("x", 0) + "}").find("FOREIGN KEY"),
            std::string::npos);
  EXPECT_NE(error("replace_queue_tracks", R"({"profilId":9,"payload":[)" + entry("x", 0) + "]}").find("FOREIGN KEY"),
            std::string::npos);
  EXPECT_EQ(value("SELECT COUNT(*) FROM queue_state WHERE profil_id = 9"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM queue_tracks"), "0");
}

TEST_F(QueueCommandTest, PositionsAndProfilesAreStoredAsGiven) {
  // The payload's profile is ignored; duplicate positions are kept.
  add(entry("a", 1, "/m/1.flac", "One", 7));
  add(entry("b", 3));
  add(R"(["c", 1, 3, "/m/c.flac", "C", null, 2.5, null])");
  add(entry("d", 2));
  EXPECT_EQ(value("SELECT GROUP_CONCAT(profil_id) FROM queue_tracks"), "1,1,1,1");
  // Sorted by position: a=1, d=2, then b and c, which share 3 and come out in the order they were
  // added.
  EXPECT_EQ(ids(queue()), (std::vector<std::string>{"a", "d", "b", "c"}));

  ok("remove_queue_track", R"({"profilId":1,"queueId":"d"})");
  EXPECT_EQ(ids(queue()), (std::vector<std::string>{"a", "b", "c"}));

  // A repeated id rolls the whole replacement back.
  EXPECT_NE(error("replace_queue_tracks", R"({"profilId":1,"payload":[)" + entry("x", 0) + "," + entry("x", 1) + "]}")
                .find("UNIQUE"),
            std::string::npos);
  // The old three tracks are back although the replacement had already begun when the second "x"
  // failed.
  EXPECT_EQ(ids(queue()), (std::vector<std::string>{"a", "b", "c"}));
  // A stored id added again fails on the key.
  EXPECT_NE(error("add_queue_track", R"({"profilId":1,"payload":)" + entry("a", 9) + "}").find("UNIQUE"),
            std::string::npos);

  ok("update_queue_state_index", R"({"profilId":1,"currentIndex":2})");
  ok("replace_queue_tracks", R"({"profilId":1,"payload":[]})");
  const Json emptied = queue();
  EXPECT_TRUE(emptied["tracks"].empty());
  // Unlike clear_queue, a replacement leaves the index alone, so it can point past the end: here 2
  // in an empty queue.
  EXPECT_EQ(emptied["currentIndex"], 2);
}

TEST_F(QueueCommandTest, EntriesReadAsAnObjectOrAnArrayOfEight) {
  struct Case {
    const char* json;
    bool ok;
  };
  // The array form is positional and needs exactly eight items, with nulls written out, so seven
  // or nine fail. The object form ignores unknown keys but requires the title. Positions must fit
  // a signed 32-bit integer: 2147483648 is one too many, -2147483648 is the lowest allowed.
  const Case cases[] = {
      {R"(["q", 1, 0, "/p", "T", "Ar", 1.5, "/c"])", true},
      {R"(["q", 1, 0, "/p", "T", null, null, null])", true},
      {R"(["q", 1, 0, "/p", "T", null, null])", false},
      {R"(["q", 1, 0, "/p", "T", null, null, null, null])", false},
      {R"({"queueId":"q","profilId":1,"position":0,"path":"/p","title":"T","extra":true})", true},
      {R"({"queueId":"q","profilId":1,"position":0,"path":"/p"})", false},
      {R"({"queueId":"q","profilId":1,"position":2147483648,"path":"/p","title":"T"})", false},
      {R"({"queueId":"q","profilId":1,"position":-2147483648,"path":"/p","title":"T"})", true},
  };
  for (const Case& c : cases) {
    const auto r = kal::platform::json::read<QueueTrack>(Json::parse(c.json));
    EXPECT_EQ(r.has_value(), c.ok) << c.json << (r ? "" : " " + r.error());
  }
  const auto full = kal::platform::json::read<QueueTrack>(Json::parse(cases[0].json));
  EXPECT_EQ(*full, (QueueTrack{"q", 1, 0, "/p", "T", "Ar", 1.5, "/c"}));
  // A key given twice is refused by the reader of the arguments.
  EXPECT_NE(error("add_queue_track",
                  R"({"profilId":1,"payload":{"queueId":"q","queueId":"r","profilId":1,"position":0,"path":"/p","title":"T"}})")
                .find("duplicate field `queueId`"),
            std::string::npos);
}

TEST_F(QueueCommandTest, MissingDataComesFromTheLibraryAndIsWrittenBackOnce) {
  library_file("/m/Song.flac", "Song", "/thumbs/song.jpg");
  library_file("/m/empty.flac", "Empty title", "/thumbs/e.jpg");
  library_file("/m/unknown.flac", "Known");
  library_file("/m/zero.flac", "Zero");
  library_file("/m/placeholder.flac", "P", "/images/placeholder.png");
  sql("INSERT INTO queue_tracks (queue_id, profil_id, position, path, title, artist, duration, cover) VALUES "
      "('song', 1, 0, '/m/Song.flac', 'Song.flac', NULL, NULL, '/images/placeholder.png'),"
      "('empty', 1, 1, '/m/empty.flac', '', 'Own', 5, '/img/a.png'),"
      "('unknown', 1, 2, '/m/unknown.flac', 'Inconnu', NULL, 3, '/c.jpg'),"
      "('zero', 1, 3, '/m/zero.flac', 'Mine', 'Me', 0, NULL),"
      "('radio', 1, 4, 'http://radio/x', 'Radio', NULL, NULL, NULL),"
      "('both', 1, 5, '/m/placeholder.flac', 'P', 'Me', 1, '/images/x.png')");
  // Taken after the six inserts above, which the triggers have already counted.
  const int before = writes();

  const Json view = queue();
  const Json& t = view["tracks"];
  EXPECT_EQ(t[0]["title"], "Song");
  EXPECT_EQ(t[0]["artist"], "Nina");
  EXPECT_EQ(t[0]["duration"], 201.25);
  EXPECT_EQ(t[0]["cover"], "/thumbs/song.jpg");
  // An empty title is refilled only with the rest of a repair; a cover that
  // is not a placeholder stays.
  EXPECT_EQ(t[1]["title"], "");
  EXPECT_EQ(t[1]["cover"], "/img/a.png");
  EXPECT_EQ(t[2]["title"], "Known");
  EXPECT_EQ(t[2]["artist"], "Nina");
  // A duration of 0 counts as present, so the library's 201.25 doesn't replace it.
  EXPECT_EQ(t[3]["duration"], 0.0);
  EXPECT_EQ(t[3]["cover"], nullptr);
  EXPECT_EQ(t[4]["title"], "Radio");
  EXPECT_EQ(t[4]["artist"], nullptr);
  EXPECT_EQ(t[5]["cover"], "/images/placeholder.png");
  // Read straight from the table, to show the repair was stored and not only answered.
  EXPECT_EQ(value("SELECT title || '|' || artist || '|' || duration || '|' || cover FROM queue_tracks "
                  "WHERE queue_id = 'song'"),
            "Song|Nina|201.25|/thumbs/song.jpg");
  EXPECT_EQ(value("SELECT duration FROM queue_tracks WHERE queue_id = 'zero'"), "0.0");
  // song, unknown and both were repaired; nothing else was written.
  EXPECT_EQ(writes() - before, 3);

  // Again: only the placeholder covered by a placeholder is written.
  const int second = writes();
  // song and unknown now have everything they need, and radio still lacks data but has no library
  // file to take it from, so none of them is written again.
  EXPECT_EQ(queue()["tracks"], view["tracks"]);
  EXPECT_EQ(writes() - second, 1);
}

TEST_F(QueueCommandTest, TheRepairKeepsChangesMadeWhileItRan) {
  library_file("/m/Song.flac", "Song", "/thumbs/song.jpg");
  add(entry("song", 0, "/m/Song.flac", "Song.flac"));
  add(entry("gone", 1, "/m/Song.flac", "Song.flac"));
  // Runs inside get_queue, after the rows are read and before the repairs are stored. The calls
  // use the same state, so get_queue must not hold anything at that point that would block them.
  pb::queue_command::set_before_write_back([this] {
    ASSERT_TRUE(pb::add_queue_track(state_, 1, {"new", 1, 2, "/m/new.flac", "New", {}, {}, {}}));
    ASSERT_TRUE(pb::remove_queue_track(state_, 1, "gone"));
    sql("UPDATE queue_tracks SET position = 7 WHERE queue_id = 'song'");
  });
  const Json answered = queue();
  // The answer reflects the rows as first read: "gone" is still listed and "new" isn't.
  EXPECT_EQ(ids(answered), (std::vector<std::string>{"song", "gone"}));
  // Left in place, the hook would run on a later repair and try to add "new" a second time.
  pb::queue_command::set_before_write_back(nullptr);
  // The write-back updates only repaired fields of rows that still exist: song keeps its new
  // position 7 and gains the title, and gone isn't inserted again.
  EXPECT_EQ(value("SELECT GROUP_CONCAT(queue_id || ':' || position || ':' || title, ' ') FROM "
                  "(SELECT * FROM queue_tracks ORDER BY queue_id)"),
            "new:2:New song:7:Song");
}

TEST_F(QueueCommandTest, ARowThatDoesNotFitFailsTheRead) {
  // 4294967296 is 2^32, which SQLite stores without complaint. Cut to 32 bits it would pass as
  // position 0, so the read has to fail instead.
  sql("INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('big', 1, 4294967296, '/p', 'T')");
  // rfind with start 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(error("get_queue", R"({"profilId":1})").rfind("Failed to get queue state : ", 0), 0u);
}

}  // namespace
