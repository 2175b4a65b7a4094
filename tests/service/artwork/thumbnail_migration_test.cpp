// The thumbnail layout migration on a real database file and real folders.
#include "service/artwork/thumbnail_migration.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/query.hpp"
#include "state/app_state.hpp"
#include "support/app_state.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace fs = std::filesystem;
using kal::service::artwork::migrate_old_thumbnails;

// Owns its strings, because the sink receives string_views whose text need not outlive the call.
struct Event {
  std::string name, payload;
};

// Tests place files under `covers`, add rows that name them, run the migration and then check
// disk, rows and the events gathered by `sink`. SetUp provides the library and the two artists
// that the other rows depend on.
class ThumbnailMigrationTest : public ::testing::Test {
 protected:
  // Declared first because `state` is opened inside this directory, and members are initialised in
  // the order of their declaration.
  kal::test::TempDir dir;
  fs::path covers;
  kal::state::AppState state = kal::test::open_app_state(dir.path());
  std::vector<Event> events;
  // Captures this, so the sink may be called only while the fixture lives. Events are kept in the
  // order of the calls.
  kal::service::artwork::EventSink sink = [this](std::string_view name, std::string_view payload) {
    events.push_back({std::string(name), std::string(payload)});
  };

  void SetUp() override {
    covers = dir.path() / "covers";
    fs::create_directories(covers);
    auto library =
        db::Query("SELECT id FROM library ORDER BY id LIMIT 1").fetch_optional<std::int64_t>(state.pool);
    ASSERT_TRUE(library) << library.error().text();
    // Two levels: the outer result tells whether the query ran, the inner optional whether a row
    // was found. A library that is already there is used as it is.
    if (!*library) {
      ASSERT_TRUE(db::Query("INSERT INTO profil (name) VALUES ('p')").execute(state.pool));
      // Names profile 1 outright, so it counts on a profile with that id being there after the
      // line above.
      ASSERT_TRUE(db::Query("INSERT INTO library (profil_id, name) VALUES (1, 'l')").execute(state.pool));
    }
    // The path is stored before any such file exists; only the portrait test creates it. The old
    // updated_at lets that test see that the row was touched.
    ASSERT_TRUE(db::Query("INSERT INTO artists (id, name, name_normalized, sort_name, image_url, updated_at) "
                          "VALUES ('a1', 'A', 'a', 'a', ?, '2000-01-01 00:00:00')")
                    .bind((covers / "artists" / "p.jpg").string())
                    .execute(state.pool));
    // A control row: its image is none of the files that get moved, so it must come through
    // unchanged.
    ASSERT_TRUE(db::Query("INSERT INTO artists (id, name, name_normalized, sort_name, image_url) "
                          "VALUES ('a2', 'B', 'b', 'b', 'elsewhere.jpg')")
                    .execute(state.pool));
  }

  void file(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the content is written
    // out before the method returns.
    std::ofstream(path) << content;
  }
  // The id also serves as title and normalized title. The subquery picks the library by the same
  // rule as SetUp, and the artist is a1 from there.
  void album(const std::string& id, const std::string& cover) {
    ASSERT_TRUE(
        db::Query(
            "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, cover_url) "
            "VALUES (?, (SELECT id FROM library ORDER BY id LIMIT 1), 'a1', ?, ?, ?)")
            .bind(id)
            .bind(id)
            .bind(id)
            .bind(cover)
            .execute(state.pool));
  }
  void cache(const std::string& path, const std::string& thumbnail) {
    ASSERT_TRUE(db::Query("INSERT INTO library_cache (path, thumbnail_path) VALUES (?, ?)")
                    .bind(path)
                    .bind(thumbnail)
                    .execute(state.pool));
  }
  std::string cover_of(const std::string& id) {
    return db::Query("SELECT cover_url FROM library_albums WHERE id = ?")
        .bind(id)
        .fetch_one<std::string>(state.pool)
        .value();
  }
  std::string thumbnail_of(const std::string& path) {
    return db::Query("SELECT thumbnail_path FROM library_cache WHERE path = ?")
        .bind(path)
        .fetch_one<std::string>(state.pool)
        .value();
  }
};

// Folders directly under the root are not work to do: the result is a success with 0, and the sink
// is never called.
TEST_F(ThumbnailMigrationTest, OnlySubFoldersMeansNothingToDo) {
  fs::create_directories(covers / "albums" / "full");
  fs::create_directories(covers / "flou");
  auto moved = migrate_old_thumbnails("covers", covers, *state.pool, sink);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 0u);
  EXPECT_TRUE(events.empty());
  // Another kind of picture is no error either, but a success with nothing moved.
  EXPECT_EQ(migrate_old_thumbnails("podcasts", covers, *state.pool, sink).value(), 0u);
}

TEST_F(ThumbnailMigrationTest, FlatCoversMoveAndTheirRowsFollow) {
  // Two old places feed the same new one: the root of `covers` and its `full` folder both move to
  // albums/full.
  const fs::path flat = covers / "one.jpg", in_full = covers / "full" / "two.jpg",
                 third = covers / "three.jpg";
  file(flat, "1");
  file(in_full, "2");
  file(third, "3");
  album("al1", flat.string());
  // This row, like the one for b.mp3 below, points outside the moved files and must keep its
  // value.
  album("al2", "https://example.invalid/cover.jpg");
  cache("/music/a.mp3", in_full.string());
  cache("/music/b.mp3", "/other/thumb.jpg");

  auto moved = migrate_old_thumbnails("covers", covers, *state.pool, sink);
  ASSERT_TRUE(moved) << moved.error();
  // three.jpg has no row in any table and is still moved, so the count is of files and not of
  // changed rows.
  EXPECT_EQ(*moved, 3u);
  const fs::path dest = covers / "albums" / "full";
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) EXPECT_TRUE(fs::exists(dest / name)) << name;
  EXPECT_FALSE(fs::exists(flat));
  EXPECT_FALSE(fs::exists(in_full));
  EXPECT_EQ(cover_of("al1"), (dest / "one.jpg").string());
  EXPECT_EQ(cover_of("al2"), "https://example.invalid/cover.jpg");
  EXPECT_EQ(thumbnail_of("/music/a.mp3"), (dest / "two.jpg").string());
  EXPECT_EQ(thumbnail_of("/music/b.mp3"), "/other/thumb.jpg");

  ASSERT_EQ(events.size(), 3u);
  std::vector<std::string> percents;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "migration-progress");
    // Cuts the payload from the percent key to its end, which leaves the total in the compared
    // text but drops the file name. The test thus does not depend on the order in which files are
    // visited.
    percents.push_back(e.payload.substr(e.payload.find("\"percent\":")));
  }
  EXPECT_EQ(events[0].payload.rfind("{\"current\":1,\"file_name\":\"", 0), 0u) << events[0].payload;
  // Whole-number percentages rounded down: 1 of 3 gives 33, 2 of 3 gives 66, 3 of 3 gives 100.
  EXPECT_EQ(percents, (std::vector<std::string>{"\"percent\":33,\"total\":3}", "\"percent\":66,\"total\":3}",
                                                "\"percent\":100,\"total\":3}"}));
  // A second call finds nothing.
  events.clear();
  // The first run left albums/full populated, so this also shows that files already in the new
  // layout are not counted again.
  EXPECT_EQ(migrate_old_thumbnails("covers", covers, *state.pool, sink).value(), 0u);
  EXPECT_TRUE(events.empty());
}

// For artists the old place is the artists folder itself and the new one its `full` subfolder.
// kept.jpg is there from the start, so just one file moves.
TEST_F(ThumbnailMigrationTest, PortraitsMoveIntoFullAndTheirArtistsChange) {
  const fs::path portrait = covers / "artists" / "p.jpg";
  file(portrait, "p");
  file(covers / "artists" / "full" / "kept.jpg", "k");
  auto moved = migrate_old_thumbnails("artists", covers, *state.pool, sink);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, 1u);
  EXPECT_TRUE(fs::exists(covers / "artists" / "full" / "p.jpg"));
  EXPECT_TRUE(fs::exists(covers / "artists" / "full" / "kept.jpg"));
  auto row = db::Query("SELECT image_url, updated_at FROM artists WHERE id = 'a1'")
                 .fetch_one<std::pair<std::string, std::string>>(state.pool, [](const db::Row& r) {
                   return db::DbResult<std::pair<std::string, std::string>>(
                       std::pair{r.get<std::string>(0).value(), r.get<std::string>(1).value()});
                 });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->first, (covers / "artists" / "full" / "p.jpg").string());
  // The row's time must change with its path. Only the difference from the old date is checked, as
  // the new value depends on the clock.
  EXPECT_NE(row->second, "2000-01-01 00:00:00");
  EXPECT_EQ(
      db::Query("SELECT image_url FROM artists WHERE id = 'a2'").fetch_one<std::string>(state.pool).value(),
      "elsewhere.jpg");
}

// On a name clash the file already in the new place wins: the old one is deleted, counted as
// moved, and the row is pointed at the survivor.
TEST_F(ThumbnailMigrationTest, APresentNewNameIsKept) {
  file(covers / "same.jpg", "old");
  file(covers / "albums" / "full" / "same.jpg", "new");
  album("al1", (covers / "same.jpg").string());
  EXPECT_EQ(migrate_old_thumbnails("covers", covers, *state.pool, sink).value(), 1u);
  std::ifstream in(covers / "albums" / "full" / "same.jpg");
  std::string content;
  in >> content;
  // Reading with >> stops at white space, which is enough as both contents are single words.
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(fs::exists(covers / "same.jpg"));
  EXPECT_EQ(cover_of("al1"), (covers / "albums" / "full" / "same.jpg").string());
}

TEST_F(ThumbnailMigrationTest, ADatabaseErrorLeavesFilesAndRowsAsTheyWere) {
  const fs::path flat = covers / "one.jpg";
  file(flat, "1");
  album("al1", flat.string());
  // With the table renamed, the statement on library_cache fails while the one on library_albums
  // can still succeed. That is how a partly done move is provoked.
  ASSERT_TRUE(db::Query("ALTER TABLE library_cache RENAME TO library_cache_gone").execute(state.pool));
  auto moved = migrate_old_thumbnails("covers", covers, *state.pool, sink);
  ASSERT_FALSE(moved);
  // Only the beginning is compared, since the rest of the message is the database's own text.
  EXPECT_EQ(moved.error().rfind("Erreur DB library_cache pour one.jpg: ", 0), 0u) << moved.error();
  EXPECT_TRUE(fs::exists(flat));
  EXPECT_FALSE(fs::exists(covers / "albums" / "full" / "one.jpg")) << "the new name is removed again";
  // The album must still name the old path, where the file still is. A row changed without its
  // file would point to nothing.
  EXPECT_EQ(cover_of("al1"), flat.string());
}

}  // namespace
