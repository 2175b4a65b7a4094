// The library root relocation and the folder rescan of an unreachable folder, through the dispatcher and the
// program's table on a real migrated database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/library/event_command_fixture.hpp"
#include "helper/event/moved_paths.hpp"
#include "service/library/import/import_guard.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::exec;
using kal::test::text_of;
using namespace std::chrono_literals;

// The new root is created on disk, while /old/music exists only as rows. /old/music2 shares its
// first letters without lying under it, so a plain prefix match would move it by mistake.
class RelocationCommandTest : public kal::test::EventCommandTest {
 protected:
  void SetUp() override {
    EventCommandTest::SetUp();
    new_root_ = dir_.path() / "disk" / "music";
    fs::create_directories(new_root_);
    // Puts a path in each table that the relocation has to follow: folders, files, cache, albums,
    // likes, queue and recent files.
    exec(*state_.pool, R"(
      INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A');
      INSERT INTO library_dirs (id, library_id, path, name, is_active) VALUES ('d1', 1, '/old/music', 'music', 1);
      INSERT INTO library_files (id, library_id, path, filename) VALUES
        ('f1', 1, '/old/music/a.flac', 'a.flac'), ('f2', 1, '/old/music/Été/b.flac', 'b.flac'),
        ('f3', 1, '/old/music2/c.flac', 'c.flac');
      INSERT INTO library_cache (path) VALUES ('/old/music/a.flac'), ('/old/music2/c.flac');
      INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar', 'Lune', 'lune', 'Lune');
      INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir) VALUES
        ('al', 1, 'ar', 'Marées', 'marees', '/old/music/Été');
      INSERT INTO track_liked (profil_id, path) VALUES (1, '/old/music/a.flac');
      INSERT INTO queue_tracks (queue_id, position, path, title) VALUES ('q1', 0, '/old/music/Été/b.flac', 'b');
      INSERT INTO recent_files (profil_id, path, last_played_at) VALUES (1, '/old/music/a.flac', '2026-01-01');
    )");
  }

  // dump() does the escaping, so a root may hold any UTF-8 text.
  kal::Result<std::string> relocate(const std::string& old_root, const std::string& new_root) {
    return call("relocate_library_root", nlohmann::json{{"oldRoot", old_root}, {"newRoot", new_root}}.dump());
  }
  // Every stored path, to tell whether anything moved.
  std::string paths() {
    // UNION ALL keeps repeated paths, so a.flac counts once for each table that holds it and a
    // change in just one of them shows.
    return text_of(*state_.pool,
                   "SELECT group_concat(p, '|') FROM (SELECT path AS p FROM library_dirs UNION ALL SELECT path FROM "
                   "library_files UNION ALL SELECT path FROM library_cache UNION ALL SELECT album_dir FROM "
                   "library_albums UNION ALL SELECT path FROM track_liked UNION ALL SELECT path FROM queue_tracks "
                   "UNION ALL SELECT path FROM recent_files)");
  }
  // Runs a query and returns its text; it does not quote a value for SQL as the q of the pin and
  // play count tests does.
  std::string q(const std::string& sql) { return text_of(*state_.pool, sql); }

  fs::path new_root_;
};

TEST_F(RelocationCommandTest, MovedRootCarriesFilesAlbumsLikesQueueAndRecentRows) {
  const std::string n = new_root_.native();
  std::vector<kal::helper::event::moved_paths::Moves> told;
  // The listener holds a reference to the local vector, so it is removed right after the call,
  // before an assertion can leave the test early.
  kal::helper::event::moved_paths::set_listener([&](const auto& m) { told.push_back(m); });
  // Trailing slashes on both roots must be dropped; the values expected below have none.
  const auto moved = relocate("/old/music//", n + "/");
  kal::helper::event::moved_paths::set_listener(nullptr);
  ASSERT_TRUE(moved) << moved.error();
  // The root's move is told once, so the page's queue follows it.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].folders, (kal::helper::event::moved_paths::PathPairs{{"/old/music", n}}));
  // One folder pair is enough for the files under it: /old/music is replaced by the new root and
  // /Été/b.flac is kept.
  EXPECT_EQ(told[0].map("/old/music/Été/b.flac"), n + "/Été/b.flac");
  // The answer matches the number of library_files rows moved, a.flac and b.flac, not the rows
  // changed in all the tables.
  EXPECT_EQ(*moved, "2");
  EXPECT_EQ(q("SELECT path FROM library_dirs"), n);
  // Sorted by id so the text is stable. The file under /old/music2 keeps its path, which shows
  // that a match has to end at a folder boundary.
  EXPECT_EQ(q("SELECT group_concat(path || ':' || filename, '|') FROM (SELECT * FROM library_files ORDER BY id)"),
            n + "/a.flac:a.flac|" + n + "/Été/b.flac:b.flac|/old/music2/c.flac:c.flac");
  EXPECT_EQ(q("SELECT group_concat(path, '|') FROM (SELECT path FROM library_cache ORDER BY path)"),
            "/old/music2/c.flac|" + n + "/a.flac");
  EXPECT_EQ(q("SELECT album_dir FROM library_albums"), n + "/Été");
  EXPECT_EQ(q("SELECT path FROM track_liked"), n + "/a.flac");
  EXPECT_EQ(q("SELECT path FROM queue_tracks"), n + "/Été/b.flac");
  EXPECT_EQ(q("SELECT path FROM recent_files"), n + "/a.flac");
  // Relocation takes the same guard as an import, so a guard still held here would block every
  // later scan.
  EXPECT_TRUE(kal::service::library::import::try_start()) << "the guard is released";
}

TEST_F(RelocationCommandTest, RefusedRootsChangeNothing) {
  struct Case {
    std::string old_root;
    std::string new_root;
    std::string error;
  };
  const std::string n = new_root_.native();
  const Case cases[] = {
      {"", n, "ancien_dossier_invalide"},
      {"/", n, "ancien_dossier_invalide"},
      {"//", n, "ancien_dossier_invalide"},
      {"/old/music", (dir_.path() / "absent").native(), "nouveau_dossier_introuvable"},
      {"/old/music", "disk", "nouveau_dossier_introuvable"},
  };
  const auto before = paths();
  // The first three old roots have nothing left once their slashes are dropped, and would
  // otherwise match every absolute path. The last new root is refused as a relative path.
  // Comparing the paths after each case catches a partial move.
  for (const auto& c : cases) {
    const auto answer = relocate(c.old_root, c.new_root);
    ASSERT_FALSE(answer) << c.old_root;
    EXPECT_EQ(answer.error(), c.error) << c.old_root;
    EXPECT_EQ(paths(), before) << c.old_root;
  }
  auto guard = imp::try_start();
  // Also shows that the refusals above did not keep the guard.
  ASSERT_TRUE(guard);
  // Both roots are valid here, so the held guard is the only reason to refuse; the call answers at
  // once instead of waiting.
  const auto busy = relocate("/old/music", n);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "deja_en_cours");
  EXPECT_EQ(paths(), before);
}

TEST_F(RelocationCommandTest, UnreachableFolderRescanIsReportedEvenWhileAnImportRuns) {
  // Held to the end of the test, so the answer below has to be reached without needing the guard.
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  const auto answer = call("rescan_library_dir", R"({"libraryId":1,"dirId":"d1"})");
  ASSERT_TRUE(answer) << answer.error();
  // An unreachable folder is no error for the caller: the list is empty, and the news travels by
  // the event and the stored status.
  EXPECT_EQ(*answer, "[]");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "library-dirs-unavailable");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(events_[0].second,
            R"({"dirs":[{"dir_id":"d1","path":"/old/music","remount":null}],"library_id":1})");
  // In SQL, joining with NULL gives NULL, so this passes only when both the status and the error
  // are set.
  EXPECT_EQ(q("SELECT scan_status || ':' || scan_error FROM library_dirs"), "error:unavailable");
  // The folder d1 belongs to library 1, so the lookup has to match the library as well as the
  // folder id.
  const auto other = call("rescan_library_dir", R"({"libraryId":2,"dirId":"d1"})");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Directory not found");
}

}  // namespace
