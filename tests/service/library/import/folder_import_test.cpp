// The folder import from start to end on generated trees of real FLAC files: events in order, re-import of an
// unchanged tree, renamed and deleted files, a refused file inside a chunk, a cancel from the event sink, the
// chunks read ahead of the one being saved, and files the analyser refused, not read again while unchanged.
#include "service/library/import/folder_import.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "helper/files/atomic_write.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "import_support.hpp"
#include "migrations/migrations_support.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/missing_files.hpp"
#include "service/library/import/skipped_files.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::exec;
using kal::test::make_track;
using kal::test::Sink;
using kal::test::text_of;

// Drives the folder import as a whole. A test lays out FLAC files under root_, run() takes the
// import guard and passes it with the pool to save_dir_to_library, and the result is read from
// three sides: the rows answered, the events kept by a Sink, and SQL on the database. The sink's
// on_event runs inside the emitting call, so a test can cancel there, or hold the import and watch
// what is read ahead. Expected counts rest on chunks of eight files. Database and folders are per
// test, while the guard and the record of skipped files belong to the process.
class FolderImportTest : public ::testing::Test {
 protected:
  // The variable is overwritten for each test and points into the test's own folder, so covers
  // land under dir_ / "data", where the cover test counts them. Library 1 has to exist before
  // run(), which imports into that id.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    // Just a path at this point: make_track creates the missing folders when it writes the first
    // file.
    root_ = dir_.path() / "music";
  }
  void TearDown() override { pool_->close(); }

  // Title and comment length follow the number, so file 3 is "Titre 3" with a comment of three
  // characters. Artist, album and mtime are the same throughout, which leaves the tree as one
  // album in one folder.
  void make_tree(int n) {
    for (int i = 1; i <= n; ++i)
      make_track(root_ / "Marées" / ("t" + std::to_string(i) + ".flac"), "Titre " + std::to_string(i), i);
  }
  // The guard lives until run() returns, so a test can import twice in a row. A guard still held
  // elsewhere gives the error "busy" instead of a second import at the same time.
  kal::Result<std::vector<kal::mapper::library::TrackListView>> run(Sink& sink) {
    auto guard = imp::try_start();
    if (!guard) return kal::fail(std::string("busy"));
    return imp::save_dir_to_library(sink.emitter(), root_.native(), pool_, *guard, 1);
  }
  std::string q(const std::string& sql) { return text_of(*pool_, sql); }

  // Declared first and therefore destroyed last, after the pool whose database file lies inside
  // it.
  kal::test::TempDir dir_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
  fs::path root_;
};

TEST_F(FolderImportTest, FirstImportSendsItsEventsInOrderAndReimportChangesNothing) {
  // Nine files make one full chunk of eight and a second chunk of one, so the import has to cross
  // a chunk border.
  make_tree(9);
  Sink first;
  auto rows = run(first);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 9u);
  // sequence() collapses repeats, so the check fixes the order of the kinds of event and leaves
  // open how many listing or progress events were sent.
  EXPECT_EQ(first.sequence(),
            (std::vector<std::string>{"import-start", "import-listing", "import-progress", "import-complete"}));
  EXPECT_EQ(first.events.front().second, (nlohmann::json{{"library_id", 1}, {"directory", root_.native()}}));
  const auto done = first.last("import-complete");
  EXPECT_EQ(done["total"], 9);
  EXPECT_EQ(done["skipped"], 0);
  EXPECT_EQ(done["cancelled"], false);
  EXPECT_EQ(done["temporaries_removed"], 0);
  const auto progress = first.last("import-progress");
  EXPECT_EQ(progress["current"], 9);
  EXPECT_EQ(progress["percent"], 100);
  EXPECT_EQ(progress["added"], 8) << "files newly indexed before the last one";
  EXPECT_EQ(q("SELECT scan_status || ':' || total_files FROM library_dirs"), "completed:9");
  // The inner query sorts before group_concat joins, which makes the two id lists comparable as
  // text. The same list after the second import shows that the rows were kept, not deleted and
  // inserted again under new ids.
  const auto ids = q("SELECT group_concat(id) FROM (SELECT id FROM library_tracks ORDER BY id)");

  Sink again;
  rows = run(again);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 9u);
  // None of the nine files is new the second time, although all nine are still answered as rows.
  EXPECT_EQ(again.last("import-progress")["added"], 0);
  EXPECT_EQ(q("SELECT group_concat(id) FROM (SELECT id FROM library_tracks ORDER BY id)"), ids);
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "9");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_dirs"), "1");
}

TEST_F(FolderImportTest, RenamedFileKeepsItsTrackAndLikeAndDeletedFileGoes) {
  make_tree(3);
  Sink first;
  ASSERT_TRUE(run(first));
  const auto old_path = (root_ / "Marées" / "t1.flac").native();
  const auto new_path = (root_ / "Autres" / "un.flac").native();
  // The id is taken before the move. Finding the same id under the new path later is what tells a
  // followed rename from a deletion plus a fresh insert.
  const auto track = q("SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
                       old_path + "'");
  // A like is stored by path and not by track id, so it would point at nothing after the rename
  // unless the import rewrites it too.
  exec(*pool_, "INSERT INTO track_liked (profil_id, path) VALUES (1, '" + old_path + "')");
  fs::create_directories(fs::path(new_path).parent_path());
  // A rename leaves the content, size and mtime of the file as they were; here both the folder and
  // the file name change.
  fs::rename(old_path, new_path);
  fs::remove(root_ / "Marées" / "t2.flac");

  Sink second;
  auto rows = run(second);
  ASSERT_TRUE(rows) << rows.error();
  // Three files less the deleted t2 leaves the moved t1 and the untouched t3.
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(q("SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
              new_path + "'"),
            track);
  EXPECT_EQ(q("SELECT filename FROM library_files WHERE path = '" + new_path + "'"), "un.flac");
  EXPECT_EQ(q("SELECT path FROM track_liked"), new_path);
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "2");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "2");
}

// Retagged files of one chunk leave the empty albums' removal and the
// counters to the chunk's end: no empty album stays, every count is right.
TEST_F(FolderImportTest, RetaggedFilesOfAChunkLeaveNoEmptyAlbumAndRightCounters) {
  for (int i = 1; i <= 3; ++i)
    make_track(root_ / "Marées" / ("t" + std::to_string(i) + ".flac"),
               {{"TITLE", "T" + std::to_string(i)}, {"ARTIST", "Ann"}, {"ALBUM", "Avant"}});
  Sink first;
  ASSERT_TRUE(run(first));
  // Gives name:tracks:albums. Artists with both counters at zero are filtered out, so a row for
  // Ann that stays behind after the retag does not disturb the comparison.
  const std::string counts =
      "SELECT group_concat(a.name || ':' || la.total_tracks || ':' || la.total_albums, ' ') FROM library_artists la "
      "JOIN artists a ON a.id = la.artist_id WHERE la.total_tracks > 0 OR la.total_albums > 0";
  EXPECT_EQ(q(counts), "Ann:3:1");
  // The mtime is base_time again, so the second import cannot tell the change from the time; the
  // 40 characters of comment are there to change the size.
  for (int i = 1; i <= 3; ++i)
    make_track(root_ / "Marées" / ("t" + std::to_string(i) + ".flac"),
               {{"TITLE", "T" + std::to_string(i)}, {"ARTIST", "Bob"}, {"ALBUM", "Après"}}, kal::test::base_time,
               40);

  Sink second;
  auto rows = run(second);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(q("SELECT group_concat(title) FROM library_albums"), "Après") << "the emptied album is gone";
  // Three tracks and one album have moved from Ann to Bob. A counter raised for the new owner but
  // not lowered for the old one would still show Ann here.
  EXPECT_EQ(q(counts), "Bob:3:1");
  EXPECT_EQ(q("SELECT total_albums || ':' || total_tracks FROM library"), "1:3");
}

TEST_F(FolderImportTest, RefusedFileLeavesNoRowsAndTheOthersOfItsChunkStay) {
  make_tree(3);
  // RAISE(ABORT) undoes the failing statement and leaves the transaction open. Rows written
  // earlier for the same file would therefore be committed with the chunk unless the import takes
  // them back itself, which the counts on library_files and library_cache below check.
  exec(*pool_,
       "CREATE TRIGGER refuse BEFORE INSERT ON library_tracks WHEN NEW.title = 'Titre 2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Sink sink;
  auto rows = run(sink);
  // One refused file does not fail the import: the result is still a success, and the refusal
  // shows in "skipped".
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(sink.last("import-complete")["skipped"], 1);
  const auto bad = (root_ / "Marées" / "t2.flac").native();
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files WHERE path = '" + bad + "'"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_cache WHERE path = '" + bad + "'"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "2");
  EXPECT_EQ(q("SELECT total_files FROM library_dirs"), "2");
}

TEST_F(FolderImportTest, CancelFromTheFirstProgressEventStopsAfterTheChunk) {
  make_tree(10);
  Sink sink;
  // The sink releases its mutex before it calls on_event, so a handler may look at the recorded
  // events. The cancel is asked for on every progress event, and repeating it changes nothing.
  sink.on_event = [](const std::string& name) {
    if (name == "import-progress") imp::request_cancel();
  };
  auto rows = run(sink);
  ASSERT_TRUE(rows) << rows.error();
  // Of ten files, the first eight form the chunk under way and the last two are left for a later
  // import. The folder's row records the same: status "cancelled" and a total of 8.
  EXPECT_EQ(rows->size(), 8u) << "the chunk under way is completed, the next is not started";
  EXPECT_EQ(sink.last("import-complete")["cancelled"], true);
  EXPECT_EQ(q("SELECT scan_status || ':' || total_files FROM library_dirs"), "cancelled:8");
}

// Unchanged, changed and new files spread over several chunks: every answered
// row is the track of its own path, with the title now stored.
TEST_F(FolderImportTest, MixedReimportAnswersEachFileWithItsOwnTrack) {
  // Thirty files fill chunks of 8, 8, 8 and 6; with the three added below the second import has 33
  // files in five chunks. Files 4, 17 and 29 are spread out so that changed files sit among
  // unchanged ones.
  make_tree(30);
  Sink first;
  ASSERT_TRUE(run(first));
  const auto dir = root_ / "Marées";
  // These get a later mtime with the comment length they had before, unlike the retag test, where
  // the mtime stays and the size changes.
  for (int i : {4, 17, 29})
    make_track(dir / ("t" + std::to_string(i) + ".flac"),
               {{"TITLE", "Nouveau " + std::to_string(i)}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}},
               kal::test::base_time + 60, i);
  for (int i : {31, 32, 33}) make_track(dir / ("t" + std::to_string(i) + ".flac"), "Titre " + std::to_string(i), i);

  Sink again;
  auto rows = run(again);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 33u);
  std::set<std::string> paths;
  for (const auto& row : *rows) {
    const std::string path = row.path;
    // insert().second is false for a path already seen, so a row answered twice fails here even
    // when the total of 33 is right.
    EXPECT_TRUE(paths.insert(path).second) << path << " answered twice";
    const auto stored = q("SELECT t.id || '|' || t.title FROM library_tracks t JOIN library_files f "
                          "ON f.id = t.file_id WHERE f.path = '" + path + "'");
    // Id and title are compared together with what is stored for that path. Rows put together from
    // different sources in the wrong order would pair one file's path with another's track.
    EXPECT_EQ(row.id + "|" + row.title, stored) << path;
    const auto name = fs::path(path).stem().native();
    // The number comes back out of the file name: "t17.flac" has the stem "t17", and dropping its
    // first letter gives 17, whose title must be "Nouveau 17".
    const int n = std::stoi(name.substr(1));
    EXPECT_EQ(row.title, (n == 4 || n == 17 || n == 29 ? "Nouveau " : "Titre ") + std::to_string(n)) << path;
  }
}

TEST_F(FolderImportTest, UnlistedFileStillOnDiskIsNotRemoved) {
  make_tree(3);
  Sink sink;
  ASSERT_TRUE(run(sink));
  const auto dir = root_ / "Marées";
  // A walk that missed t2 and t3 (saved beside it afterwards): both are still on disk.
  ASSERT_TRUE(imp::remove_missing_files(*pool_, 1, root_.native(), {dir / "t1.flac"}, {}));
  // Being absent from the listing is not enough to lose a row; the file must be gone from the disk
  // as well.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "3");
  fs::remove(dir / "t2.flac");
  // The listing is the same as before, but t2 is now deleted, so its row goes while the equally
  // unlisted t3 stays.
  ASSERT_TRUE(imp::remove_missing_files(*pool_, 1, root_.native(), {dir / "t1.flac"}, {}));
  EXPECT_EQ(q("SELECT group_concat(filename) FROM (SELECT filename FROM library_files ORDER BY filename)"),
            "t1.flac,t3.flac");
}

// The names of the files opened in one folder (inotify), as they come.
class Opens {
 public:
  // Non-blocking, because read() empties the queue until the kernel has nothing more to give; a
  // blocking descriptor would hang there. The watch covers this one folder without its subfolders
  // and sees opens by any process from now on, so build the tree first.
  explicit Opens(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  }
  ~Opens() { ::close(fd_); }

  // Reads the events queued; with `wait`, first waits up to that long for one.
  void read(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    pollfd p{fd_, POLLIN, 0};
    // The result is not needed: after a timeout the read below simply finds an empty queue.
    if (wait.count() > 0) ::poll(&p, 1, static_cast<int>(wait.count()));
    // The buffer is read through inotify_event pointers and so needs that type's alignment. One
    // read may return several events, and the kernel does not split an event between reads.
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        // Events about the watched folder itself carry no name, and listing a directory also
        // counts as opening it; both are left out so that the sets hold file names.
        if (e->len > 0 && !(e->mask & IN_ISDIR)) {
          const std::string name(e->name);
          if (e->mask & IN_OPEN) opened.insert(name);
          // This event means that a file opened for reading was closed again, so a name in
          // `closed` has been read through, while one in `opened` may still be in progress.
          if (e->mask & IN_CLOSE_NOWRITE) closed.insert(name);
        }
        // Events vary in length: `len` counts the name with its padding of zero bytes, so the next
        // event starts right after it.
        at += sizeof(inotify_event) + e->len;
      }
    }
  }

  // Sets, so a file opened several times counts once. They grow over successive calls of read()
  // until a test clears them.
  std::set<std::string> opened, closed;

 private:
  int fd_;
};

// While the writer is held on the first file, the files of the four chunks
// after its own are read, and none beyond them.
TEST_F(FolderImportTest, FourChunksAreReadAheadOfTheOneBeingSaved) {
  // The set holds the processors this process may use, which can be fewer than the machine has. If
  // the call itself fails, the test runs.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2)
    GTEST_SKIP() << "one processor: no worker reads ahead while the writer is held";
  // Seven chunks of eight: one being saved, four read ahead, and two more (16 files) that must
  // stay unopened while the writer is held.
  make_tree(56);
  Opens opens(root_ / "Marées");
  std::set<std::string> read_while_held;
  bool held = false;
  Sink sink;
  // Runs inside the import's own call to the emitter, so the import cannot go on saving until this
  // returns. `held` lets later progress events through at once.
  sink.on_event = [&](const std::string& name) {
    if (name != "import-progress" || held) return;
    held = true;
    // 40 files read at most: until then, 120 s at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits on `closed` and not on `opened`, so that the 40 files are finished and a worker free
    // to take a 41st would have had the chance.
    while (opens.closed.size() < 40 && std::chrono::steady_clock::now() < deadline)
      opens.read(std::chrono::milliseconds(200));
    // A last look without waiting picks up opens queued since, among them those of a file beyond
    // the fifth chunk. The copy taken next fixes the state before the writer moves on.
    opens.read();
    read_while_held = opens.opened;
  };
  auto rows = run(sink);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 56u);
  std::set<std::string> first_five_chunks;
  // The walk need not list t1 to t56 in number order, so the expected names come from the first 40
  // rows answered. Bare file names are compared because that is what inotify reports.
  for (std::size_t i = 0; i < 40; ++i) first_five_chunks.insert(fs::path(std::string((*rows)[i].path)).filename());
  EXPECT_EQ(read_while_held, first_five_chunks);
}

// A refused file is not read again while its stamp holds; written again with
// the same bytes and mtime (its change time moves), it is read again.
TEST_F(FolderImportTest, ARefusedFileUnchangedSinceIsNotReadAgain) {
  make_tree(3);
  const auto bad = root_ / "Marées" / "bad.flac";
  // The temporary stream closes at the end of its statement, so the bytes are on file before the
  // mtime is set; a later flush would move it again. The change time cannot be set this way and
  // moves with each rewrite.
  const auto write_bad = [&] {
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << std::string(4096, 'Z');
    kal::test::set_mtime(bad, kal::test::base_time);
  };
  write_bad();
  Opens opens(root_ / "Marées");
  for (const char* step : {"first import", "unchanged", "written again"}) {
    if (std::string(step) == "written again") write_bad();
    // Writing the file opens it too. Those events are drained and dropped here, so what is counted
    // after run() was opened by the import.
    opens.read();
    opens.opened.clear();
    Sink sink;
    auto rows = run(sink);
    ASSERT_TRUE(rows) << step << ": " << rows.error();
    EXPECT_EQ(rows->size(), 3u) << step;
    // The refused file counts as skipped in all three imports, also in the one that does not open
    // it.
    EXPECT_EQ(sink.last("import-complete")["skipped"], 1) << step;
    opens.read();
    EXPECT_EQ(opens.opened.count("bad.flac"), std::string(step) == "unchanged" ? 0u : 1u) << step;
  }
}

// Covers are readied ahead (synced under temporary names) but stored only
// for the chunks handled: a cancel from the first file leaves the covers of
// the first chunk's two folders and no temporary file.
TEST_F(FolderImportTest, ACancelledImportStoresOnlyTheCoversOfTheChunksHandled) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2)
    GTEST_SKIP() << "one processor: nothing is readied while the writer is held";
  // Ten folders of four tracks, each with a cover of its own bytes.
  for (int f = 0; f < 10; ++f) {
    const auto folder = root_ / ("Album " + std::to_string(f));
    fs::create_directories(folder);
    // The pictures are 20 to 29 pixels wide, one width per folder, so no two folders share the
    // same image.
    fs::copy_file(kal::test::make_picture(20 + f, 30, "jpg"), folder / "cover.jpg");
    // Folder 3, track 2 gets number 32 for both its title and its comment length. Four tracks to a
    // folder means that a chunk of eight spans two folders, and the 40 tracks make five chunks.
    for (int t = 1; t <= 4; ++t)
      make_track(folder / ("t" + std::to_string(t) + ".flac"), "Titre " + std::to_string(f * 10 + t), f * 10 + t);
  }
  const fs::path data = dir_.path() / "data";
  // The folder is tested first because the iterator throws on a missing path, and nothing may have
  // been written yet.
  const auto temporaries = [&] {
    std::size_t n = 0;
    if (fs::exists(data))
      for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().extension() == ".kalvestra-tmp") ++n;
    return n;
  };
  // Collects names in a set, so a cover of the same name in several directories counts once. A
  // temporary file has another last extension and is not taken for a stored cover.
  const auto stored_covers = [&] {
    std::set<std::string> out;
    if (fs::exists(data))
      for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().extension() == ".jpg") out.insert(e.path().filename());
    return out;
  };
  bool held = false;
  std::size_t readied = 0;
  Sink sink;
  sink.on_event = [&](const std::string& name) {
    if (name != "import-progress" || held) return;
    held = true;
    // Cancelled before the wait, so the covers ahead are readied in an import that will not store
    // them. That is the case where temporary files could be left behind.
    imp::request_cancel();
    // The four chunks ahead span eight folders: their covers readied (120 s at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The count is assigned within the condition, so `readied` keeps the last number seen even
    // when the deadline ends the loop.
    while ((readied = temporaries()) < 8 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto rows = run(sink);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 8u);
  EXPECT_EQ(sink.last("import-complete")["cancelled"], true);
  EXPECT_EQ(readied, 8u) << "covers readied while the first chunk was saved";
  EXPECT_EQ(temporaries(), 0u) << "no temporary file left";
  std::set<std::string> folders;
  for (const auto& row : *rows) folders.insert(fs::path(std::string(row.path)).parent_path());
  EXPECT_EQ(folders.size(), 2u);
  EXPECT_EQ(stored_covers().size(), 2u) << "the covers of the first chunk's folders only";
  EXPECT_EQ(q("SELECT COUNT(DISTINCT thumbnail_path) FROM library_cache"), "2");
}

TEST_F(FolderImportTest, CoversLeftByAKilledImportAreSweptByTheNext) {
  make_track(root_ / "a.flac", "Titre", 1);
  const fs::path full = kal::helper::library::covers_dir() / "albums" / "full";
  fs::create_directories(full);
  // A child that exits at once and is waited for yields a process id that no longer runs. Without
  // waitpid it would remain a zombie whose id still exists. _exit skips the exit handlers
  // inherited from the test program.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const fs::path stale = full / (".0123.jpg." + std::to_string(dead) + ".0123456789abcdef.tmp");
  // Named by this process, which is alive during the import, so the sweep has to tell the two
  // files apart by their writer and not by their age.
  const fs::path ours = kal::helper::files::temporary_name_for(full / "4567.jpg");
  std::ofstream(stale) << "x";
  std::ofstream(ours) << "x";
  Sink sink;
  ASSERT_TRUE(run(sink));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(ours)) << "a file of a running writer stays";
}

// A tag writer killed mid-rebuild left its temporary file beside the music:
// the walk removes it and "import-complete" counts it; a running writer's
// file and a user's lookalike stay.
TEST_F(FolderImportTest, TemporaryFilesOfKilledWritersInTheFolderAreRemovedAndCounted) {
  make_tree(2);
  const fs::path folder = root_ / "Marées";
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  // Carries the dead child's id in its name. The user's file below has neither an id nor this
  // ending.
  const fs::path stale = folder / ("t1.flac." + std::to_string(dead) + "-0123456789abcdef.kalvestra-tmp");
  const fs::path ours = kal::helper::files::temporary_name_for(folder / "t2.flac");
  const fs::path users = folder / "t1.flac.tmp";
  for (const auto& file : {stale, ours, users}) std::ofstream(file) << "x";
  Sink sink;
  ASSERT_TRUE(run(sink));
  EXPECT_EQ(sink.last("import-complete")["temporaries_removed"], 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(ours)) << "a file of a running writer stays";
  EXPECT_TRUE(fs::exists(users));
}

TEST(MissingFiles, PathUnderComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool under;
  };
  // "/music2/a.flac" starts with the text "/music" but lies in another folder. A closing slash on
  // the folder makes no difference, a folder counts as under itself, and "/" contains "/a/b/c".
  static const Case cases[] = {
      {"/music/a.flac", "/music", true}, {"/music/a.flac", "/music/", true}, {"/music2/a.flac", "/music", false},
      {"/music", "/music", true},        {"/mu/a.flac", "/music", false},    {"/a/b/c", "/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(imp::path_under(c.path, c.folder), c.under) << c.path << " " << c.folder;
}

TEST(RescanProgress, FirstAndLastAlwaysSentCloseOnesHeldBack) {
  std::vector<nlohmann::json> sent;
  const kal::helper::event::Emitter emit = [&](std::string_view, std::string p) {
    sent.push_back(nlohmann::json::parse(p));
  };
  imp::RescanProgress progress{.library_id = 3, .current = 0, .total = 0, .last_emit = std::nullopt};
  progress.emit_progress(emit);
  ASSERT_EQ(sent.size(), 1u) << "the first call sends, also with a total of 0";
  progress.total = 3;
  // 1 of 3 and 2 of 3 follow the first event at once and are held back. 3 of 3 comes just as soon
  // but goes out because it is the last, which makes two events in total.
  progress.current = 1;
  progress.emit_progress(emit);
  progress.current = 2;
  progress.emit_progress(emit);
  progress.current = 3;
  progress.emit_progress(emit);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back(), (nlohmann::json{{"library_id", 3}, {"current", 3}, {"total", 3}}));
}

// A broken file, a name that is not UTF-8 and an extension followed by a blank: each is left out, counted in
// "import-complete" and kept with its kind; the next import of a mended tree forgets them.
TEST_F(FolderImportTest, SkippedFilesAreCountedAndKeptWithTheirKinds) {
  make_tree(2);
  const fs::path broken = root_ / "Marées" / "cassé.flac";
  std::ofstream(broken, std::ios::binary) << std::string(4096, 'Z');
  // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that the dot after
  // it breaks.
  const fs::path latin1 = root_ / "Marées" / std::string("caf\xe9.flac");
  make_track(latin1, "Café", 0);
  const fs::path spaced = root_ / "Marées" / "espace.flac ";
  make_track(root_ / "tmp.flac", "Espace", 0);
  fs::rename(root_ / "tmp.flac", spaced);
  // Ends in a blank as well, but is no music file without it either, so it is not counted: three
  // files are skipped, not four.
  std::ofstream(root_ / "Marées" / "notes.txt ") << "pas de la musique";

  Sink sink;
  auto rows = run(sink);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 2u);
  const auto done = sink.last("import-complete");
  EXPECT_EQ(done["total"], 2);
  EXPECT_EQ(done["skipped"], 3);

  // Other tests of this process import other folders into library 1.
  const auto of_root = [this] {
    std::vector<imp::SkippedFolder> mine;
    for (auto& f : imp::skipped_files().of_library(1))
      if (f.directory == root_.native()) mine.push_back(std::move(f));
    return mine;
  };
  std::map<std::string, std::string> kinds;
  const auto folders = of_root();
  ASSERT_EQ(folders.size(), 1u);
  for (const auto& f : folders[0].files) kinds[f.path] = f.kind;
  EXPECT_EQ(kinds,
            (std::map<std::string, std::string>{
                {broken.native(), "unreadable"}, {latin1.native(), "name"}, {spaced.native(), "extension"}}));
  // The parser rejects text that is not valid UTF-8, so parsing also shows that the payload can
  // carry the Latin-1 name. The list is flat, with the folder repeated in each entry.
  const auto listed = nlohmann::json::parse(imp::skipped_payload(folders));
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& e : listed) {
    EXPECT_EQ(e["directory"], root_.native());
    if (e["kind"] == "unreadable") {
      EXPECT_NE(e["message"], "") << "the analyser's reason";
    }
  }

  fs::remove(broken);
  fs::remove(latin1);
  // Without the blank the file is ordinary music and becomes the third row. With the other two
  // files deleted nothing is left to skip, and the folder's entry disappears altogether.
  fs::rename(spaced, root_ / "Marées" / "espace.flac");
  Sink again;
  rows = run(again);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(again.last("import-complete")["skipped"], 0);
  EXPECT_TRUE(of_root().empty());
}

}  // namespace
