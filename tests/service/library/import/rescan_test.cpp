// The rescan of a whole library on generated trees of real FLAC files: renames across folders, deletions and
// additions brought up to date, and unreachable folders reported with the new mount of a moved SMB share.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "helper/event/moved_paths.hpp"
#include "import_support.hpp"
#include "migrations/migrations_support.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/rescan.hpp"
#include "service/library/import/unavailable.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::exec;
using kal::test::make_track;
using kal::test::text_of;

// Keeps event names with their raw payload strings in order of arrival. The mutex covers the
// append alone, so read events, sequence() and last() after the emitting call has returned.
struct Sink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  // The returned callback holds a pointer to this object, so the Sink must outlive the emitter it
  // hands out.
  kal::helper::event::Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(std::string(name), std::move(payload));
    };
  }
  // Event names with repeats collapsed.
  std::vector<std::string> sequence() {
    // Compares with the last name kept, so neighbouring repeats alone collapse: start, progress,
    // progress, complete gives start, progress, complete. A name that returns after another one is
    // listed again.
    std::vector<std::string> out;
    for (const auto& [name, _] : events)
      if (out.empty() || out.back() != name) out.push_back(name);
    return out;
  }
  std::string last(const std::string& name) {
    // Walks from the newest event back, so the final payload of a repeated event wins. A name that
    // was never sent yields an empty string, which the tests use to check that an event is absent.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == name) return it->second;
    return {};
  }
};

class RescanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // The tests pass this id to the rescan, and the payloads they expect carry this name.
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Maison')");
  }
  void TearDown() override { pool_->close(); }

  // The ASSERT checks return from this helper alone, so after a failed import the calling test
  // still runs on, with the failure recorded.
  void import(const fs::path& folder) {
    Sink sink;
    // The guard lives until the end of this function. Were it still held afterwards, a following
    // import() in the same test could not get one.
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    auto rows = imp::save_dir_to_library(sink.emitter(), folder.native(), pool_, *guard, 1);
    ASSERT_TRUE(rows) << rows.error();
  }
  std::string q(const std::string& sql) { return text_of(*pool_, sql); }
  // Joins from the file path to the track id, and the tests read an empty answer as no track. The
  // path is pasted into the SQL between quotes, so it must hold no apostrophe.
  std::string track_of(const fs::path& file) {
    return q("SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
             file.native() + "'");
  }

  kal::test::TempDir dir_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
};

TEST_F(RescanTest, RenamesAcrossFoldersDeletionsAndAdditionsAreBroughtUpToDate) {
  const auto a = dir_.path() / "a";
  const auto b = dir_.path() / "b";
  for (int i = 1; i <= 3; ++i) make_track(a / ("t" + std::to_string(i) + ".flac"), "A" + std::to_string(i), i);
  make_track(b / "u1.flac", "B1", 10);
  import(a);
  import(b);
  // The move changes the folder, the depth and the file name at once, so nothing in the path is
  // left to recognise the file by.
  const auto moved_from = a / "t1.flac";
  const auto moved_to = b / "Depuis A" / "un.flac";
  // Taken before the move, so that the check after the rescan can tell a kept track from one
  // deleted and made anew.
  const auto track = track_of(moved_from);
  ASSERT_FALSE(track.empty());
  // The like refers to the file by path and not by track id, so it would be lost if the rescan did
  // not rewrite the path here too.
  exec(*pool_, "INSERT INTO track_liked (profil_id, path) VALUES (1, '" + moved_from.native() + "')");
  // A rename does not create missing parent folders, so the target folder has to exist first.
  fs::create_directories(moved_to.parent_path());
  fs::rename(moved_from, moved_to);
  fs::remove(a / "t2.flac");
  make_track(a / "t4.flac", "A4", 4);

  Sink sink;
  std::vector<kal::helper::event::moved_paths::Moves> told;
  kal::helper::event::moved_paths::set_listener([&](const auto& m) { told.push_back(m); });
  auto rows = imp::rescan_library(sink.emitter(), pool_, 1);
  // Taken off before the first ASSERT: the listener refers to the local vector, and an early
  // return would leave it registered with a dangling reference.
  kal::helper::event::moved_paths::set_listener(nullptr);
  ASSERT_TRUE(rows) << rows.error();
  // Four files were imported, t2 is gone and t4 is new: 4 - 1 + 1 = 4, namely the moved t1, t3, t4
  // and u1.
  EXPECT_EQ(rows->size(), 4u);
  // The followed file is told, so the page's queue follows it.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].files, (kal::helper::event::moved_paths::PathPairs{{moved_from.native(), moved_to.native()}}));
  EXPECT_EQ(sink.events.front(),
            (std::pair<std::string, std::string>{"rescan-start", R"({"library_id":1,"library_name":"Maison"})"}));
  EXPECT_EQ(sink.events.back(), (std::pair<std::string, std::string>{
                                    "rescan-complete", R"({"cancelled":false,"library_id":1,"library_name":"Maison"})"}));
  EXPECT_EQ(sink.last("rescan-progress"), R"({"library_id":1,"current":4,"total":4})");
  EXPECT_TRUE(sink.last("library-dirs-unavailable").empty());
  EXPECT_EQ(track_of(moved_to), track) << "the moved file keeps its track";
  EXPECT_EQ(q("SELECT path FROM track_liked"), moved_to.native());
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files WHERE path = '" + (a / "t2.flac").native() + "'"), "0");
  EXPECT_FALSE(track_of(a / "t4.flac").empty());
  // Counts tracks and not files, so a track left behind by the deleted t2 would give 5 here.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "4");
  EXPECT_TRUE(imp::try_start()) << "the guard is released";
}

TEST_F(RescanTest, UnreachableShareFolderIsReportedWithTheShareMountedAgain) {
  // A fake GVFS tree: the host-name mount is gone; the address mount of the same share holds the folder, and
  // a mount of another share that sorts first holds it too. Folders are taken in path order.
  const auto gvfs = dir_.path() / "run" / "gvfs";
  // This folder is never created. It differs from the mount below in the server and also in the
  // case of the share name, Music against music, and the two must still match.
  const auto gone = gvfs / "smb-share:server=nas,share=Music";
  const auto again = gvfs / "smb-share:server=192.168.1.5,share=music";
  fs::create_directories(again / "Albums");
  fs::create_directories(gvfs / "smb-share:server=0ther,share=photos" / "Albums");
  fs::create_directories(gvfs / "smb-share:server=10.0.0.1,share=music");  // same share, folder missing
  // This path exists but is a regular file, so a check for mere existence would not report it.
  const auto plain = dir_.path() / "plain.txt";
  { std::ofstream(plain) << "x"; }
  exec(*pool_, "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('d1', 1, '" + (gone / "Albums").native() +
                   "', 'Albums'), ('d2', 1, '" + plain.native() + "', 'plain')");

  Sink sink;
  auto rows = imp::rescan_library(sink.emitter(), pool_, 1);
  ASSERT_TRUE(rows) << rows.error();
  // Unreachable folders do not make the rescan fail: it succeeds with no rows and reports them
  // through the event.
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(sink.sequence(), (std::vector<std::string>{"rescan-start", "rescan-progress", "library-dirs-unavailable",
                                                       "rescan-complete"}));
  EXPECT_EQ(sink.last("rescan-progress"), R"({"library_id":1,"current":0,"total":0})");
  // The plain file comes first although it was inserted second, since "plain.txt" sorts before
  // "run". Its remount is null because it lies under no share mount. The JSON object sorts its
  // keys, so dump() does not depend on the order written here.
  const nlohmann::json expected{
      {"library_id", 1},
      {"dirs",
       {{{"dir_id", "d2"}, {"path", plain.native()}, {"remount", nullptr}},
        {{"dir_id", "d1"},
         {"path", (gone / "Albums").native()},
         {"remount", {{"old_root", gone.native()}, {"new_root", again.native()}}}}}}};
  EXPECT_EQ(sink.last("library-dirs-unavailable"), expected.dump());
  EXPECT_EQ(q("SELECT group_concat(scan_status || ':' || scan_error) FROM library_dirs"),
            "error:unavailable,error:unavailable");
}

TEST_F(RescanTest, CancelStopsAfterTheChunkUnderWayAndRemovesNothing) {
  const auto a = dir_.path() / "a";
  const auto b = dir_.path() / "b";
  // Ten of these files are changed below and the eleventh is deleted. As eight rows are expected,
  // two changed files of this folder remain unsaved when the cancel takes effect.
  for (int i = 1; i <= 11; ++i) make_track(a / ("t" + std::to_string(i) + ".flac"), "A" + std::to_string(i), i);
  make_track(b / "u1.flac", "B1", 20);
  import(a);
  import(b);
  fs::remove(a / "t11.flac");
  // Changed files, so that the rescan has chunks to save.
  for (int i = 1; i <= 10; ++i)
    make_track(a / ("t" + std::to_string(i) + ".flac"), {{"TITLE", "N" + std::to_string(i)}},
               kal::test::base_time + 60, i);
  make_track(b / "u1.flac", {{"TITLE", "N-B"}}, kal::test::base_time + 60, 20);

  kal::test::Sink sink;
  // The cancel is requested from inside the emitter, while the rescan is running, which makes the
  // stopping point repeatable without a second thread or a delay.
  sink.on_event = [](const std::string& name) {
    if (name == "import-progress") imp::request_cancel();
  };
  auto rows = imp::rescan_library(sink.emitter(), pool_, 1);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 8u) << "the chunk under way is saved, nothing after it";
  EXPECT_EQ(sink.last("rescan-complete"),
            (nlohmann::json{{"cancelled", true}, {"library_id", 1}, {"library_name", "Maison"}}));
  // New titles start with N and imported ones with A or B. The pattern would match N-B as well, so
  // 8 also shows that nothing of the second folder was saved.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks WHERE title LIKE 'N%'"), "8");
  EXPECT_EQ(q("SELECT title FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
              (b / "u1.flac").native() + "'"),
            "B1") << "the second folder is not saved";
  // The file is gone from disk, yet its row stays: after a cancel, a missing file is no ground for
  // deletion.
  EXPECT_FALSE(track_of(a / "t11.flac").empty()) << "a cancelled rescan removes no missing file";
  EXPECT_TRUE(imp::try_start()) << "the guard is released";
}

TEST_F(RescanTest, LibraryWithoutActiveFolderAnswersBeforeTheGuard) {
  // Held for the whole test. Getting the message about the missing folder while the guard is taken
  // shows that the folder check comes first, and the empty sink shows that not even rescan-start
  // was sent.
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  Sink sink;
  auto rows = imp::rescan_library(sink.emitter(), pool_, 1);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Aucun dossier enregistré dans cette bibliothèque");
  EXPECT_TRUE(sink.events.empty());
}

TEST(EmitUnavailable, EmptyListSendsNothing) {
  int sent = 0;
  imp::emit_unavailable([&](std::string_view, std::string) { ++sent; }, 1, {});
  EXPECT_EQ(sent, 0);
}

}  // namespace KAL_UNITY_ID
}  // namespace
