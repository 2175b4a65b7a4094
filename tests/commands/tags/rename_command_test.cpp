// Renames and restructures through the dispatcher and the program's table,
// on real files in two library folders of a migrated database: the preview,
// the order, the journaled apply with companions and folder removal, moves
// across file systems, taken destinations, a failing repoint (and a move
// back that fails too), and pairs that leave the library's folders.
#include "commands/tags/rename_command.hpp"

#include <gtest/gtest.h>

#include "rename_fixture.hpp"
#include "service/library/move_service.hpp"
#include "support/open_gate.hpp"

namespace {
namespace fs = std::filesystem;
using kal::platform::json::Json;
using kal::test::refused;

// Adds nothing to the shared fixture except the suite name its tests are listed under.
class RenameCommandTest : public kal::test::RenameFixture {};

TEST_F(RenameCommandTest, PreviewAnswersViewsCountsAndKnownTargets) {
  const auto one = track(a_ / "x" / "one.flac");
  const auto two = track(a_ / "x" / "two.flac");
  // The target of the second track is known to the library cache although this test creates no
  // file there, so the preview has to find it in the database and not on disk.
  sql("INSERT INTO library_cache (path) VALUES (" + q((a_ / "Band" / "Two.flac").string()) + ")");
  // The third file is not created on disk and has no title, which shows that the preview works
  // from the tags it is given.
  Json files =
      Json::array({Json{{"path", one.string()}, {"tags", {{"title", "One"}, {"artist", "Band"}}}},
                   Json{{"path", two.string()}, {"tags", {{"title", "Two"}, {"artist", "Band"}}}},
                   Json{{"path", (a_ / "x" / "three.mp3").string()}, {"tags", {{"artist", "Band"}}}}});
  // The library root is given with a trailing slash and still has to be recognised as the folder
  // a_.
  auto preview = ok("preview_rename", Json{{"files", files},
                                           {"pattern", "{artist}/{title}.{ext}"},
                                           {"restructure", true},
                                           {"libraryRoot", a_.string() + "/"}}
                                          .dump());
  // The keys are compared in order, here and for a single move.
  EXPECT_EQ(keys(preview), (std::vector<std::string>{"moves", "ready", "blocked", "unchanged"}));
  ASSERT_EQ(preview["moves"].size(), 3u);
  EXPECT_EQ(keys(preview["moves"][0]),
            (std::vector<std::string>{"from", "from_name", "to", "to_name", "unchanged", "blocked", "issues",
                                      "missing"}));
  EXPECT_EQ(preview["moves"][0]["to"], (a_ / "Band" / "One.flac").string());
  EXPECT_EQ(preview["moves"][0]["to_name"], "One.flac");
  EXPECT_EQ(preview["moves"][1]["issues"], Json::array({"known_in_library"}));
  EXPECT_EQ(preview["moves"][2]["issues"], Json::array({"missing_fields"}));
  EXPECT_EQ(preview["moves"][2]["missing"], Json::array({"title"}));
  // The counts add up to the three files: one ready, and two blocked for different reasons.
  EXPECT_EQ(preview["ready"], 1);
  EXPECT_EQ(preview["blocked"], 2);
  EXPECT_EQ(preview["unchanged"], 0);

  // The root must be one of the library's folders. A blank text, a folder elsewhere, the test's
  // top folder and null all get the same refusal.
  const std::pair<Json, const char*> refusals[] = {
      {"   ", "Aucun dossier de destination."},
      {(dir_.path() / "elsewhere").string(), "Aucun dossier de destination."},
      {dir_.path().string(), "Aucun dossier de destination."},
      {nullptr, "Aucun dossier de destination."},
  };
  for (const auto& [root, text] : refusals)
    EXPECT_EQ(
        error("preview_rename",
              Json{{"files", files}, {"pattern", "{title}"}, {"restructure", true}, {"libraryRoot", root}}
                  .dump()),
        text);
  // The first 15 bytes cover "Champ inconnu :" exactly; the rest of the message is left open.
  EXPECT_EQ(
      error("preview_rename", Json{{"files", files}, {"pattern", "{nope}"}, {"restructure", false}}.dump())
          .substr(0, 15),
      "Champ inconnu :");
  // No files: nothing is planned or looked up.
  EXPECT_EQ(ok("preview_rename", R"({"files":[],"pattern":"{title}","restructure":true,"libraryRoot":"/x"})"),
            Json::parse(R"({"moves":[],"ready":0,"blocked":0,"unchanged":0})"));
  // Rename mode ignores the root.
  auto rename =
      ok("preview_rename",
         Json{{"files", files}, {"pattern", "{title}.{ext}"}, {"restructure", false}, {"libraryRoot", "  "}}
             .dump());
  // Without restructuring the file keeps its folder and just its name changes. The blank root,
  // refused above, is accepted here.
  EXPECT_EQ(rename["moves"][0]["to"], (a_ / "x" / "One.flac").string());
  // b must be vacated before a can take its name, so the second pair comes first.
  EXPECT_EQ(ok("order_moves", R"({"moves":[["a","b"],["b","c"]]})"), Json::parse(R"([["b","c"],["a","b"]])"));
  // In a cycle no move can go first without a temporary name, so the whole list is refused, with
  // the number of files involved.
  EXPECT_EQ(error("order_moves", R"({"moves":[["a","b"],["b","a"]]})"),
            "2 fichiers forment une permutation circulaire. Renommez-les en deux fois.");
}

// Files named after a track follow that track and take its new name. Other files of a folder
// follow only when its moved tracks share one destination folder, and folders left empty are
// removed.
TEST_F(RenameCommandTest, RestructureMovesTracksCompanionsAndPrunes) {
  const auto s1 = track(a_ / "Old" / "Disc" / "Song.flac");
  const auto s2 = track(a_ / "Old" / "Disc" / "Other.flac");
  // The upper-case extension is recognised and kept: Song.LRC becomes "01 Song.LRC" because
  // Song.flac becomes "01 Song.flac".
  touch(a_ / "Old" / "Disc" / "Song.LRC", "lyrics");
  touch(a_ / "Old" / "Disc" / "Other.cue", "cue");
  for (const char* name : {"cover.jpg", "Folder.PNG", "album.m3u8", "notes.txt"})
    touch(a_ / "Old" / "Disc" / name);
  // These two tracks share a folder but go to P and Q, so there is no single place for the
  // folder's other files.
  const auto s3 = track(b_ / "Mixed" / "x.flac");
  const auto s4 = track(b_ / "Mixed" / "y.flac");
  touch(b_ / "Mixed" / "cover.jpg", "mixed");
  touch(b_ / "Mixed" / "scan.jpg");

  const auto t1 = a_ / "Artist" / "Album" / "01 Song.flac";
  const auto t2 = a_ / "Artist" / "Album" / "02 Other.flac";
  const auto t3 = b_ / "P" / "x.flac";
  const auto t4 = b_ / "Q" / "y.flac";
  const Json options = {{"satellites", true}, {"cleanup_empty", true}, {"roots", Json::array()}};
  // The four moves form one batch, across both library folders.
  auto out = apply({{s1, t1}, {s2, t2}, {s3, t3}, {s4, t4}}, true, options);
  EXPECT_EQ(keys(out), (std::vector<std::string>{"batch_id", "succeeded", "failed", "moved", "left"}));
  EXPECT_EQ(out["succeeded"], 4);
  EXPECT_EQ(out["failed"], Json::array());
  EXPECT_EQ(out["moved"][0], Json::array({s1.string(), t1.string()}));
  EXPECT_EQ(read(a_ / "Artist" / "Album" / "01 Song.LRC"), "lyrics");
  EXPECT_EQ(read(a_ / "Artist" / "Album" / "02 Other.cue"), "cue");
  for (const char* name : {"cover.jpg", "Folder.PNG", "album.m3u8", "notes.txt"})
    EXPECT_TRUE(fs::exists(a_ / "Artist" / "Album" / name)) << name;
  // Both Disc and its parent Old are gone, so the removal goes upwards and stops before the
  // library folder, checked next.
  EXPECT_FALSE(fs::exists(a_ / "Old")) << "emptied folders go up to the library folder";
  EXPECT_TRUE(fs::exists(a_));
  // Tracks of one folder sent to two keep its files there.
  EXPECT_EQ(read(b_ / "Mixed" / "cover.jpg"), "mixed");
  EXPECT_TRUE(fs::exists(b_ / "Mixed" / "scan.jpg"));
  // paths() gives the stored paths in sorted order joined with semicolons, so the expected ones
  // are sorted before comparing.
  std::vector<std::string> sorted{t1.string(), t2.string(), t3.string(), t4.string()};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(paths(), sorted[0] + ";" + sorted[1] + ";" + sorted[2] + ";" + sorted[3]);
  const std::string batch = out["batch_id"];
  // The journal keeps the order of the work: each track is followed by its own companion, and the
  // folder's shared files come after all the tracks. Those are in byte order, which puts
  // Folder.PNG before album.m3u8.
  EXPECT_EQ(items(batch),
            "/A/Old/Disc/Song.flac>/A/Artist/Album/01 Song.flac|done|1;"
            "/A/Old/Disc/Song.LRC>/A/Artist/Album/01 Song.LRC|done|1;"
            "/A/Old/Disc/Other.flac>/A/Artist/Album/02 Other.flac|done|1;"
            "/A/Old/Disc/Other.cue>/A/Artist/Album/02 Other.cue|done|1;"
            "/B/Mixed/x.flac>/B/P/x.flac|done|1;"
            "/B/Mixed/y.flac>/B/Q/y.flac|done|1;"
            "/A/Old/Disc/Folder.PNG>/A/Artist/Album/Folder.PNG|done|1;"
            "/A/Old/Disc/album.m3u8>/A/Artist/Album/album.m3u8|done|1;"
            "/A/Old/Disc/cover.jpg>/A/Artist/Album/cover.jpg|done|1;"
            "/A/Old/Disc/notes.txt>/A/Artist/Album/notes.txt|done|1");
  auto journal = ok("list_batch_journal", "{}");
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0]["id"], batch);
  EXPECT_EQ(journal[0]["kind"], "restructure");
  // The total counts tracks, not items: this batch has ten journal items but a total of 4.
  EXPECT_EQ(journal[0]["total"], 4);
  EXPECT_EQ(journal[0]["succeeded"], 4);
}

// Some tracks of a folder, all to one folder: its files go with them; the
// track left behind keeps none, and the folder, not empty, stays.
TEST_F(RenameCommandTest, APartlyMovedFolderSendsItsFilesAlong) {
  const auto s1 = track(a_ / "F" / "one.flac");
  const auto s2 = track(a_ / "F" / "two.flac");
  const auto left = track(a_ / "F" / "three.flac");
  touch(a_ / "F" / "cover.jpg", "cover");
  // The mixed-case ".Lrc" is not taken as the track's lyrics, and it is not carried along with the
  // folder's files either, so it stays behind.
  touch(a_ / "F" / "two.Lrc", "not a lyrics name");
  const Json options = {{"satellites", true}, {"cleanup_empty", true}, {"roots", Json::array()}};
  auto out = apply({{s1, a_ / "G" / "one.flac"}, {s2, a_ / "G" / "two.flac"}}, true, options);
  EXPECT_EQ(out["succeeded"], 2);
  EXPECT_EQ(read(a_ / "G" / "cover.jpg"), "cover");
  EXPECT_FALSE(fs::exists(a_ / "F" / "cover.jpg"));
  EXPECT_TRUE(fs::exists(a_ / "F" / "two.Lrc"));
  // The track that was not part of the batch keeps folder F from being empty, so the cleanup must
  // leave both in place.
  EXPECT_TRUE(fs::exists(left));
}

// In rename mode the lyrics file follows its track, while the cover stays, even with companions
// and cleanup requested.
TEST_F(RenameCommandTest, RenameTakesOnlyTheLyricsAndEmptyMovesAreRefused) {
  const auto s = track(a_ / "d" / "Song.flac");
  touch(a_ / "d" / "Song.lrc", "lyrics");
  touch(a_ / "d" / "cover.jpg");
  // The extra root "/" must not widen what the cleanup may remove.
  const Json options = {{"satellites", true}, {"cleanup_empty", true}, {"roots", Json::array({"/"})}};
  auto out = apply({{s, a_ / "d" / "New.flac"}}, false, options);
  EXPECT_EQ(out["succeeded"], 1);
  EXPECT_EQ(read(a_ / "d" / "New.lrc"), "lyrics");
  EXPECT_FALSE(fs::exists(a_ / "d" / "Song.lrc"));
  EXPECT_TRUE(fs::exists(a_ / "d" / "cover.jpg"));
  EXPECT_TRUE(fs::exists(a_ / "d" / "New.flac"));
  EXPECT_EQ(value("SELECT kind FROM batch_journal WHERE id = " + q(out["batch_id"])), "rename");
  // An empty list is an error and not an empty batch. The count below stays at 1, so it leaves
  // nothing in the journal.
  EXPECT_EQ(error("apply_rename", R"({"pattern":"x","restructure":false,"moves":[]})"),
            "Aucun déplacement à appliquer.");
  EXPECT_EQ(value("SELECT count(*) FROM batch_journal"), "1");

  // A restructure without options moves the track alone; without a library
  // no folder is removed.
  const auto t = track(b_ / "e" / "Song.flac");
  touch(b_ / "e" / "Song.lrc");
  // No options are passed, so companions are not moved: the lyrics stay in e.
  out = apply({{t, b_ / "f" / "Song.flac"}}, true);
  EXPECT_EQ(out["succeeded"], 1);
  EXPECT_TRUE(fs::exists(b_ / "e" / "Song.lrc"));
  const auto u = track(b_ / "g" / "Song.flac");
  const Json prune = {{"satellites", true}, {"cleanup_empty", true}, {"roots", Json::array()}};
  // The null library takes away the folders that bound the cleanup, so g stays although it is now
  // empty.
  out = apply({{u, b_ / "f" / "Other.flac"}}, true, prune, nullptr);
  EXPECT_EQ(out["succeeded"], 1);
  EXPECT_TRUE(fs::is_directory(b_ / "g"));
}

// A destination that already exists is not overwritten, whether by a track or by a companion. The
// failure of one track does not stop the others.
TEST_F(RenameCommandTest, TakenDestinationsStayWhole) {
  const auto s1 = track(a_ / "one" / "t.flac");
  const auto s2 = track(b_ / "two" / "t.flac");
  // Both tracks go to the folder New, so the two covers compete for one name there.
  touch(a_ / "one" / "cover.jpg", "first");
  touch(b_ / "two" / "cover.jpg", "second");
  const auto taken = a_ / "New" / "t2.flac";
  // The file is on disk but was put there without the database being told, so the clash has to be
  // found when the move is made.
  touch(taken, "appeared since the preview");
  const auto s3 = track(a_ / "three" / "t.flac");
  const Json options = {{"satellites", true}, {"cleanup_empty", false}, {"roots", Json::array()}};
  // Cleanup is off, so the source folders stay and the files left behind can be read afterwards.
  auto out = apply({{s1, a_ / "New" / "t1.flac"}, {s2, a_ / "New" / "t3.flac"}, {s3, taken}}, true, options);
  EXPECT_EQ(out["succeeded"], 2);
  ASSERT_EQ(out["failed"].size(), 1u);
  // The failed entry names the source path and gives the system's text for an existing file.
  EXPECT_EQ(out["failed"][0], (Json{{"path", s3.string()}, {"message", "File exists"}}));
  EXPECT_EQ(read(taken), "appeared since the preview");
  EXPECT_EQ(read(s3), "t.flac");
  // The second folder's cover finds the first one's there, stays and is told.
  EXPECT_EQ(read(a_ / "New" / "cover.jpg"), "first");
  EXPECT_EQ(read(b_ / "two" / "cover.jpg"), "second");
  // A companion that could not follow is listed under "left" with both paths, and "taken" marks
  // that the name was in use. It is not counted among the failed tracks.
  EXPECT_EQ(out["left"], Json::array({Json{{"path", (b_ / "two" / "cover.jpg").string()},
                                           {"to", (a_ / "New" / "cover.jpg").string()},
                                           {"taken", true},
                                           {"message", "File exists"}}}));
  const std::string batch = out["batch_id"];
  // The failed track has its own item with the error text. The cover that stayed has none, and the
  // one that moved is listed after the tracks.
  EXPECT_EQ(items(batch),
            "/A/one/t.flac>/A/New/t1.flac|done|1;/B/two/t.flac>/A/New/t3.flac|done|1;"
            "/A/three/t.flac>/A/New/t2.flac|failed|File exists|0;"
            "/A/one/cover.jpg>/A/New/cover.jpg|done|1");
  // Two tracks succeeded and one failed; neither cover counts.
  EXPECT_EQ(value("SELECT succeeded || '/' || failed FROM batch_journal WHERE id = " + q(batch)), "2/1");
}

// The file is moved before its database row is changed, so a refused change has to undo the move.
TEST_F(RenameCommandTest, AFailingRepointMovesTheFileBack) {
  const auto s = track(a_ / "r" / "t.flac");
  // The trigger aborts an update of the path column, which makes the repoint fail while other
  // writes to the database, such as the journal's, still work.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF path ON library_files BEGIN SELECT RAISE(ABORT, 'refusé'); "
      "END");
  auto out = apply({{s, a_ / "r" / "u.flac"}}, false);
  EXPECT_EQ(out["succeeded"], 0);
  ASSERT_EQ(out["failed"].size(), 1u);
  const std::string message = out["failed"][0]["message"];
  EXPECT_TRUE(message.starts_with("Base de données : ")) << message;
  EXPECT_NE(message.find("refusé"), std::string::npos) << message;
  // The file is back under its old name and the stored path is still the old one, so disk and
  // database agree again.
  EXPECT_TRUE(fs::exists(s));
  EXPECT_FALSE(fs::exists(a_ / "r" / "u.flac"));
  EXPECT_EQ(paths(), s.string());
  EXPECT_EQ(value("SELECT status FROM batch_journal_items"), "failed");
}

// A rename cannot cross file systems, so the file is copied and the source removed. Mode and
// modification time have to be carried over, since a new file would not have them.
TEST_F(RenameCommandTest, AcrossFileSystemsByCopy) {
  if (!shm_folder("kal-rename-")) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  // Three MiB, 3145728 bytes, so the size check also covers content longer than a few blocks.
  const auto s = track(a_ / "x" / "t.flac", std::string(3 << 20, 'b'));
  ASSERT_EQ(::chmod(s.c_str(), 0640), 0);
  // The first entry is the access time and the second the modification time. The 500 nanoseconds
  // are not compared later; the checks are on whole seconds.
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, s.c_str(), times, 0), 0);
  const auto t = shm_ / "Artist" / "t.flac";
  auto out = apply({{s, t}}, true);
  EXPECT_EQ(out["succeeded"], 1);
  EXPECT_EQ(out["failed"], Json::array());
  EXPECT_FALSE(fs::exists(s));
  struct stat st {};
  ASSERT_EQ(::stat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 << 20);
  // The mask keeps the permission and special bits and drops the file type that st_mode also
  // holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(paths(), t.string());
  // The journal item holds the modification time in whole seconds, the same value the copied file
  // carries.
  EXPECT_EQ(value("SELECT status || '|' || modified_at FROM batch_journal_items"), "done|1600000000");
  // The target must be the sole entry of its folder; a leftover working file of the copy would
  // show up here.
  for (const auto& e : fs::directory_iterator(t.parent_path()))
    EXPECT_EQ(e.path().filename(), "t.flac") << "no temporary left";
}

// The move back after a failed repoint fails too (the source's folder gone,
// taken away when the copy back opens the target): the file stays at the
// target, the message says where, and the item stays 'pending' until the
// recovery settles it.
TEST_F(RenameCommandTest, AFileThatCannotGoBackIsLeftToTheRecovery) {
  if (!shm_folder("kal-back-")) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  // The target folder must exist before the gate is set up on it.
  fs::create_directories(shm_ / "Artist");
  const auto s = track(a_ / "x" / "t.flac", "T");
  const auto t = shm_ / "Artist" / "t.flac";
  // The source's folder is removed at the moment the target is opened. fs::remove takes away just
  // an empty folder, so this works because the track has already left it.
  kal::test::OpenGate gate(t.parent_path(), t, [&] { fs::remove(s.parent_path()); });
  // The gate needs fanotify; where that is not available the test is skipped, since the failure
  // could not be timed.
  if (!gate.usable()) GTEST_SKIP() << "no fanotify here";
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF path ON library_files BEGIN SELECT RAISE(ABORT, 'refusé'); "
      "END");

  auto out = apply({{s, t}}, true);
  // Shows that the folder was really removed in the middle of the run, so the checks below are
  // about the failed move back.
  EXPECT_TRUE(gate.fired());
  EXPECT_EQ(out["succeeded"], 0);
  ASSERT_EQ(out["failed"].size(), 1u);
  const std::string message = out["failed"][0]["message"];
  EXPECT_TRUE(message.starts_with("Base de données : ")) << message;
  // The message has the database error first and then, in brackets, the place where the file now
  // is.
  EXPECT_TRUE(message.ends_with("refusé (fichier resté à " + t.string() + ")")) << message;
  EXPECT_EQ(read(t), "T");
  EXPECT_FALSE(fs::exists(s));
  // "pending" and not "failed": file and database row disagree, and recover() needs the item to
  // put that right.
  EXPECT_EQ(value("SELECT status FROM batch_journal_items"), "pending");

  // With the trigger still in place, the recovery's own change of the path would be refused too.
  sql("DROP TRIGGER refuse");
  // One item was open. The recovery settles it forwards: the stored path becomes the target, where
  // the file is, and the item ends as "done".
  EXPECT_EQ(kal::service::library::move_service::recover(state_.pool), 1u);
  EXPECT_EQ(paths(), t.string());
  EXPECT_EQ(value("SELECT status FROM batch_journal_items"), "done");
}

// Pairs come straight from the caller, so both ends are checked against the library's folders,
// including paths that look right as text but lead out through a link.
TEST_F(RenameCommandTest, HostilePairsTouchNothing) {
  const auto s = track(a_ / "in" / "t.flac");
  fs::create_directories(dir_.path() / "outside");
  touch(dir_.path() / "outside" / "o.flac");
  // Three ways out of the library: a linked folder, a linked folder inside the track's own folder,
  // and a linked file.
  fs::create_directory_symlink(dir_.path() / "outside", a_ / "out");
  fs::create_directory_symlink(dir_.path() / "outside", a_ / "in" / "leak");
  fs::create_symlink(dir_.path() / "outside" / "o.flac", a_ / "in" / "link.flac");
  // One byte more than the 255 that common Linux file systems allow in a name.
  const std::string long_name(256, 'n');
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    bool restructure;
  };
  // The last flag picks the mode. With false, the target must also stay in the source's folder, so
  // a move within the library is refused there. The link used as a source keeps its folder, so the
  // link itself is the reason. The NUL case gives an explicit length, as the text would otherwise
  // end at that byte.
  const Case cases[] = {
      {"source outside", (dir_.path() / "outside" / "o.flac").string(), (a_ / "o.flac").string(), true},
      {"target outside", s.string(), (dir_.path() / "outside" / "t.flac").string(), true},
      {"dot-dot", s.string(), "/lib/../etc/x", true},
      {"dot-dot inside the folder", s.string(), (a_ / "in" / ".." / ".." / "x.flac").string(), true},
      {"relative", s.string(), "x.flac", true},
      {"relative source", "t.flac", (a_ / "x.flac").string(), true},
      {"through a folder link", s.string(), (a_ / "out" / "t.flac").string(), true},
      {"a source through a folder link", (a_ / "out" / "o.flac").string(), (a_ / "o.flac").string(), true},
      {"a link as source", (a_ / "in" / "link.flac").string(), (a_ / "in" / "l2.flac").string(), false},
      {"256-byte component", s.string(), (a_ / long_name).string(), true},
      {"a rename into another folder", s.string(), (a_ / "t.flac").string(), false},
      {"a rename through a link in its folder", s.string(), (a_ / "in" / "leak" / "t.flac").string(), false},
      {"the library folder itself", s.string(), a_.string(), true},
      {"a folder as source", (a_ / "in").string(), (a_ / "moved").string(), true},
      {"a NUL byte", s.string(), (a_ / "x").string() + std::string("\0y", 2), true},
  };
  // A snapshot of the files before the first pair, compared after each one so that a change is
  // reported under the case that made it.
  const std::string before = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command itself succeeds; the refusal is reported for the pair in "failed", just as an
    // ordinary failed move would be.
    auto out = ok("apply_rename", Json{{"libraryId", 1},
                                       {"pattern", "p"},
                                       {"restructure", c.restructure},
                                       {"moves", Json::array({Json::array({c.from, c.to})})}}
                                      .dump());
    ASSERT_EQ(out["failed"].size(), 1u);
    EXPECT_EQ(out["failed"][0]["message"], refused);
    EXPECT_EQ(tree(), before);
  }
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(paths(), s.string());
  // A source gone from a library folder fails with the system's text, a
  // 'failed' item, and the run goes on; one outside says it is outside.
  const auto w = track(a_ / "in" / "w.flac");
  // The first pair's source does not exist and the second is valid, so the result shows that a
  // failed pair does not end the batch.
  auto gone = apply({{a_ / "in" / "none.flac", a_ / "in" / "none2.flac"}, {w, a_ / "in" / "u.flac"}}, false);
  ASSERT_EQ(gone["failed"].size(), 1u);
  EXPECT_EQ(gone["failed"][0]["message"], "No such file or directory");
  EXPECT_EQ(gone["succeeded"], 1);
  EXPECT_EQ(value("SELECT error FROM batch_journal_items WHERE before_path = " +
                  q((a_ / "in" / "none.flac").string())),
            "No such file or directory");
  // This source is missing as well, but the answer is the refusal and not the system's text, so
  // the folder check comes before the file is looked for.
  auto outside = apply({{dir_.path() / "outside" / "none.flac", a_ / "none.flac"}}, true);
  EXPECT_EQ(outside["failed"][0]["message"], refused);
  // Another library's folders are not this one's.
  sql("INSERT INTO library (id, profil_id, name) VALUES (2, 1, 'M')");
  // Library 2 has no folders of its own, so even a path inside a_ is outside for it.
  auto other = apply({{s, a_ / "x.flac"}}, true, nullptr, 2);
  EXPECT_EQ(other["failed"][0]["message"], refused);
  // Without a library, any library's folder does.
  auto any = apply({{s, b_ / "x.flac"}}, true, nullptr, nullptr);
  EXPECT_EQ(any["succeeded"], 1);
}

}  // namespace
