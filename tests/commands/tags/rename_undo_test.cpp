// The undo of renames and restructures through the dispatcher, on real files
// in two library folders, and the recovery of moves a killed run left
// 'pending' or 'undoing', built by hand from journal rows and files, with the
// library rows read back by the sqlite3 tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "helper/event/moved_paths.hpp"
#include "rename_fixture.hpp"
#include "service/library/move_service.hpp"
#include "support/open_gate.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace move = kal::service::library::move_service;
using kal::platform::json::Json;

// Adds the undo calls and two views of the database: value and sql work inside the test process,
// while tool starts a separate one.
class RenameUndoTest : public kal::test::RenameFixture {
 protected:
  Json undo(const std::string& batch) { return ok("undo_batch", Json{{"batchId", batch}}.dump()); }
  // For an undo that must be refused as a whole; returns its message. Files that fail one by one
  // are instead listed under "failed" in the result of undo.
  std::string undo_error(const std::string& batch) {
    return error("undo_batch", Json{{"batchId", batch}}.dump());
  }
  // Through the sqlite3 tool, as another reader of the file.
  std::string tool(const std::string& query) {
    // A separate process sees only what has been committed to the database, so a row changed in a
    // transaction still open would show its old value here.
    auto r = kal::test::run_process({"/usr/bin/sqlite3", (dir_.path() / "kalvestra.db").string(), query},
                                    kal::test::isolated_env(dir_.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  // In journal order, which is the order of the apply; the undo runs the other way, so its
  // "failed" and "moved" lists read in reverse of this string.
  std::string statuses(const std::string& batch) {
    return value(
        "SELECT group_concat(status, ',') FROM (SELECT status FROM batch_journal_items WHERE batch_id = " +
        q(batch) + " ORDER BY id)");
  }
};

TEST_F(RenameUndoTest, UndoesInReverseAndLeavesChangedFilesAlone) {
  // B moves to C, then A to B: the undo takes A back first.
  const auto fa = track(a_ / "d" / "a.flac", "A");
  const auto fb = track(a_ / "d" / "b.flac", "B");
  const auto c = a_ / "d" / "c.flac";
  // The order matters: b.flac must leave for c.flac before a.flac can take its name. Undone in the
  // same order, c.flac would find b.flac still occupied; backwards, b.flac returns to a.flac first
  // and frees the name.
  auto out = apply({{fb, c}, {fa, fb}}, false);
  ASSERT_EQ(out["succeeded"], 2);
  const std::string batch = out["batch_id"];
  auto back = undo(batch);
  EXPECT_EQ(keys(back), (std::vector<std::string>{"batch_id", "succeeded", "failed", "moved", "left"}));
  EXPECT_EQ(back["succeeded"], 2);
  EXPECT_EQ(back["moved"],
            Json::array({Json::array({fb.string(), fa.string()}), Json::array({c.string(), fb.string()})}));
  EXPECT_EQ(read(fa), "A");
  EXPECT_EQ(read(fb), "B");
  EXPECT_FALSE(fs::exists(c));
  EXPECT_EQ(paths(), fa.string() + ";" + fb.string());
  EXPECT_EQ(statuses(batch), "undone,undone");
  // A batch undone once is refused as a whole, with a message other than the one for an id that is
  // not in the journal.
  EXPECT_EQ(undo_error(batch), "Ce lot a déjà été annulé.");
  EXPECT_EQ(undo_error("0123"), "Lot introuvable.");

  // A deleted file, a touched one, one journaled without a time (touched
  // too), one whose old place is taken, and a folder gone since.
  std::vector<fs::path> from, to;
  // Files 0 to 3 share the folder "old" and file 4 sits alone in "gone", so its undo has to create
  // a folder that no other file of the batch brings back.
  for (int i = 0; i < 5; ++i) {
    from.push_back(
        track(b_ / (i == 4 ? "gone" : "old") / ("t" + std::to_string(i) + ".flac"), "T" + std::to_string(i)));
    to.push_back(b_ / "new" / ("n" + std::to_string(i) + ".flac"));
  }
  // cleanup_empty removes the source folders once their last file has left, which the two checks
  // after the apply confirm before the files are disturbed.
  const Json options = {{"satellites", false}, {"cleanup_empty", true}, {"roots", Json::array()}};
  out = apply({{from[0], to[0]}, {from[1], to[1]}, {from[2], to[2]}, {from[3], to[3]}, {from[4], to[4]}},
              true, options);
  ASSERT_EQ(out["succeeded"], 5);
  ASSERT_FALSE(fs::exists(b_ / "old"));
  ASSERT_FALSE(fs::exists(b_ / "gone"));
  const std::string second = out["batch_id"];
  fs::remove(to[0]);
  // A modification time far from the one the apply journaled. The bytes of both files stay the
  // same, so it is the time alone that makes the undo refuse file 1.
  const struct timespec later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, to[1].c_str(), later, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, to[2].c_str(), later, 0), 0);
  // File 2 was touched just like file 1, but with no journaled time there is nothing to compare,
  // so it is taken back.
  sql("UPDATE batch_journal_items SET modified_at = NULL WHERE after_path = " + q(to[2].string()));
  // Takes the old place of file 3. The apply removed "old", and touch makes it again.
  touch(from[3], "a newer file");
  back = undo(second);
  EXPECT_EQ(back["succeeded"], 2);
  // Listed in undo order, from the last move to the first: 3, 1, 0. Files 4 and 2 went back, which
  // gives the two successes. Each path is where the file was to be taken from, not its old place.
  EXPECT_EQ(back["failed"],
            Json::array(
                {Json{{"path", to[3].string()}, {"message", "File exists"}},
                 Json{{"path", to[1].string()}, {"message", "Le fichier a été modifié depuis l'opération."}},
                 Json{{"path", to[0].string()}, {"message", "Le fichier n'est plus là."}}}));
  EXPECT_EQ(read(from[2]), "T2") << "no time journaled: no check";
  EXPECT_EQ(read(from[4]), "T4") << "the folder is made again";
  EXPECT_EQ(read(to[1]), "T1");
  EXPECT_EQ(read(from[3]), "a newer file");
  EXPECT_EQ(read(to[3]), "T3");
  // Files that could not be taken back keep "done", since they still are where the apply put them.
  EXPECT_EQ(statuses(second), "done,done,undone,done,undone");
  // The batch counts as undone even though three of its files stayed, so a second undo is refused
  // rather than trying those again.
  EXPECT_EQ(value("SELECT undone_at IS NOT NULL FROM batch_journal WHERE id = " + q(second)), "1");
  EXPECT_EQ(undo_error(second), "Ce lot a déjà été annulé.");
}

// Two threads ask for the same undo. Whichever comes first must move all 40 files and the other
// must get the refusal, never a share of the files; the test does not depend on which one wins.
TEST_F(RenameUndoTest, ASecondUndoWaitsAndFindsTheBatchUndone) {
  std::vector<std::pair<fs::path, fs::path>> moves;
  for (int i = 0; i < 40; ++i)
    moves.emplace_back(track(a_ / "w" / ("t" + std::to_string(i) + ".flac")),
                       b_ / "w" / ("n" + std::to_string(i) + ".flac"));
  auto out = apply(moves, true);
  ASSERT_EQ(out["succeeded"], 40);
  const std::string args = Json{{"batchId", out["batch_id"]}}.dump();
  auto first = std::async(std::launch::async, [&] { return call("undo_batch", args); });
  auto second = std::async(std::launch::async, [&] { return call("undo_batch", args); });
  auto one = first.get();
  auto two = second.get();
  // Exactly one of the two may succeed: equal values would mean that both undid the batch or that
  // both were refused.
  ASSERT_NE(one.has_value(), two.has_value());
  EXPECT_EQ(one ? two.error() : one.error(), "Ce lot a déjà été annulé.");
  EXPECT_EQ(Json::parse(one ? *one : *two)["succeeded"], 40);
  for (const auto& [from, to] : moves) EXPECT_TRUE(fs::exists(from)) << from;
}

TEST_F(RenameUndoTest, AFailingRepointKeepsTheFileWhereTheLibrarySaysAndAcrossFileSystems) {
  const auto f = track(a_ / "r" / "t.flac", "T");
  const auto g = a_ / "r" / "u.flac";
  auto out = apply({{f, g}}, false);
  ASSERT_EQ(out["succeeded"], 1);
  const std::string batch = out["batch_id"];
  // Makes each change of a library path fail while the journal can still be written. It is created
  // after the apply, whose own repoint has to pass.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF path ON library_files BEGIN SELECT RAISE(ABORT, 'refusé'); "
      "END");
  auto back = undo(batch);
  EXPECT_EQ(back["succeeded"], 0);
  ASSERT_EQ(back["failed"].size(), 1u);
  EXPECT_TRUE(back["failed"][0]["message"].get<std::string>().starts_with("Base de données : "));
  // The undo had to give up on the row, so the file is at its new place, where library_files still
  // points. The item is "done" again and can be undone later.
  EXPECT_EQ(read(g), "T");
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(paths(), g.string());
  EXPECT_EQ(statuses(batch), "done");
  // The second half needs its repoints to succeed.
  sql("DROP TRIGGER refuse");

  // Skipping here leaves the checks above in force; only the part across file systems needs
  // /dev/shm.
  if (!shm_folder("kal-undo-")) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  // One MiB (1 << 20 bytes), whose size is compared after the way back. A rename cannot cross file
  // systems, so both directions have to copy the file and remove the source.
  const auto s = track(a_ / "x" / "s.flac", std::string(1 << 20, 's'));
  out = apply({{s, shm_ / "s.flac"}}, true);
  ASSERT_EQ(out["succeeded"], 1);
  back = undo(out["batch_id"]);
  EXPECT_EQ(back["succeeded"], 1);
  EXPECT_EQ(fs::file_size(s), 1u << 20);
  EXPECT_FALSE(fs::exists(shm_ / "s.flac"));
  EXPECT_EQ(value("SELECT count(*) FROM library_files WHERE path = " + q(s.string())), "1");
}

// An undone file whose repoint fails and which cannot go forward again (the
// target's folder gone, taken away when the copy forward opens the file)
// stays where the undo put it; the item stays 'undoing' until the recovery.
TEST_F(RenameUndoTest, AnUndoneFileThatCannotGoForwardAgainIsLeftToTheRecovery) {
  // Two file systems are needed because the gate waits for the file to be opened: a copy opens its
  // source, a plain rename does not.
  if (!shm_folder("kal-forward-")) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  const auto s = track(a_ / "x" / "s.flac", "S");
  const auto t = shm_ / "Artist" / "s.flac";
  auto out = apply({{s, t}}, true);
  ASSERT_EQ(out["succeeded"], 1);
  const std::string batch = out["batch_id"];

  // fs::remove deletes a directory only when it is empty, so "Artist" can go once the undo has
  // taken s.flac out of it. From then on the copy forward has no folder to write to.
  kal::test::OpenGate gate(s.parent_path(), s, [&] { fs::remove(t.parent_path()); });
  if (!gate.usable()) GTEST_SKIP() << "no fanotify here";
  // Created after the apply, so that it is the undo's repoint that fails and sends the file
  // forward again.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF path ON library_files BEGIN SELECT RAISE(ABORT, 'refusé'); "
      "END");
  auto back = undo(batch);
  EXPECT_TRUE(gate.fired());
  EXPECT_EQ(back["succeeded"], 0);
  ASSERT_EQ(back["failed"].size(), 1u);
  const std::string message = back["failed"][0]["message"];
  EXPECT_TRUE(message.starts_with("Base de données : ")) << message;
  // The message keeps the database error that started the trouble and adds where the file ended
  // up, which is not where the library row points.
  EXPECT_TRUE(message.ends_with("refusé (fichier resté à " + s.string() + ")")) << message;
  EXPECT_EQ(read(s), "S");
  EXPECT_FALSE(fs::exists(t));
  // Neither "done" nor "undone" would be true: the file is back at its start, but the library row
  // still names the target. This status is what makes the recovery pick the item up.
  EXPECT_EQ(statuses(batch), "undoing");

  sql("DROP TRIGGER refuse");
  // With the trigger gone the recovery can finish the undo: it settles this one item, and the row
  // follows the file to s.
  EXPECT_EQ(move::recover(state_.pool), 1u);
  EXPECT_EQ(paths(), s.string());
  EXPECT_EQ(statuses(batch), "undone");
}

// Each case builds by hand the disk and the rows an interrupted move could leave, and one recovery
// then settles them all. The outcome follows from the disk: a file only at its end, or equal at
// both places, counts as moved; anything else counts as not moved.
TEST_F(RenameUndoTest, RecoverySettlesInterruptedMovesFromTheDisk) {
  // A writer that no longer runs, for its copy temporaries.
  const pid_t dead = ::fork();
  // The child ends at once through _exit, without running the exit handlers it inherited from the
  // test program. Once the parent has reaped it, its pid can stand for a writer that is gone.
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);

  // What lies on the disk, seen in the direction of the interrupted move: for an undo, "start" is
  // the path after the apply and "end" the original one.
  enum class Disk { end, start, both_equal, both_differ, neither };
  struct Case {
    const char* name;
    bool undoing;
    Disk disk;
    // Status and error joined by a bar. An interrupted apply becomes "failed" with a message,
    // while an interrupted undo falls back to "done" without one, because the apply it was undoing
    // still holds.
    std::string status;   // after the recovery
    std::string library;  // where library_files points: "start" or "end"
    std::string files;    // which of start/end exist
  };
  // With equal bytes at both places the copy was complete, so the leftover source is removed and
  // only "end" remains. With different bytes nothing shows that the end came from this move, so
  // both files are kept and the library stays at the start.
  const Case cases[] = {
      {"move done, not repointed", false, Disk::end, "done|", "end", "end"},
      {"move not done", false, Disk::start, "failed|Déplacement interrompu.", "start", "start"},
      {"copy killed before removing its source", false, Disk::both_equal, "done|", "end", "end"},
      {"both differ", false, Disk::both_differ, "failed|Déplacement interrompu.", "start", "start,end"},
      {"neither", false, Disk::neither, "failed|Déplacement interrompu.", "start", ""},
      {"undo done, not repointed", true, Disk::end, "undone|", "end", "end"},
      {"undo not done", true, Disk::start, "done|", "start", "start"},
      {"undo copy killed before removing its source", true, Disk::both_equal, "undone|", "end", "end"},
      {"undo, both differ", true, Disk::both_differ, "done|", "start", "start,end"},
      {"undo, neither", true, Disk::neither, "done|", "start", ""},
  };
  sql("INSERT INTO batch_journal (id, kind, total) VALUES ('b', 'restructure', 10)");
  int n = 0;
  struct Built {
    std::int64_t id;
    fs::path start, end;
  };
  std::vector<Built> built;
  for (const Case& c : cases) {
    const fs::path before = a_ / ("c" + std::to_string(n)) / "before.flac";
    const fs::path after = b_ / ("c" + std::to_string(n)) / "after.flac";
    ++n;
    // The journal row always holds the paths of the apply; only the direction turns round for an
    // undo.
    const fs::path start = c.undoing ? after : before;
    const fs::path end = c.undoing ? before : after;
    if (c.disk == Disk::start || c.disk == Disk::both_equal || c.disk == Disk::both_differ)
      touch(start, "bytes");
    if (c.disk == Disk::end || c.disk == Disk::both_equal) touch(end, "bytes");
    if (c.disk == Disk::both_differ) touch(end, "other bytes");
    fs::create_directories(end.parent_path());
    // A half-written temporary beside the target, named with the dead child's pid. Each case gets
    // one, so the recovery has to clear it whatever it decides about the file itself.
    touch(end.parent_path() / (".after.flac." + std::to_string(dead) + ".0123456789abcdef.tmp"), "half");
    // The row points at the start in each case, as the interruption came before the repoint; the
    // recovery has to move it when the file has arrived.
    sql("INSERT INTO library_files (library_id, path, filename) VALUES (1, " + q(start.string()) + ", 'x')");
    sql("INSERT INTO batch_journal_items (batch_id, before_path, after_path, status, modified_at) VALUES "
        "('b', " +
        q(before.string()) + ", " + q(after.string()) + ", '" + (c.undoing ? "undoing" : "pending") +
        "', 7)");
    // Read right after the insert, so the highest id is the one of this case.
    built.push_back({std::stoll(value("SELECT max(id) FROM batch_journal_items")), start, end});
  }
  // The return value counts the items settled, including those that ended as "failed" or went back
  // to "done".
  EXPECT_EQ(move::recover(state_.pool), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Built& b = built[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool("SELECT status || '|' || coalesce(error, '') FROM batch_journal_items WHERE id = " +
                   std::to_string(b.id)),
              c.status);
    const fs::path& named = c.library == "end" ? b.end : b.start;
    EXPECT_EQ(tool("SELECT count(*) FROM library_files WHERE path = '" + named.string() + "'"), "1");
    // Gives "start", "end", "start,end" or an empty string, the forms used in the table.
    std::string files;
    if (fs::exists(b.start)) files = "start";
    if (fs::exists(b.end)) files += files.empty() ? "end" : ",end";
    EXPECT_EQ(files, c.files);
    // The file at the end was not written by this move as far as the bytes tell, so it must not be
    // overwritten.
    if (c.disk == Disk::both_differ) {
      EXPECT_EQ(read(b.end), "other bytes");
    }
    for (const auto& e : fs::directory_iterator(b.end.parent_path()))
      EXPECT_FALSE(e.path().extension() == ".tmp" || e.path().extension() == ".kalvestra-tmp") << e.path();
  }
  EXPECT_EQ(tool("SELECT count(*) FROM batch_journal_items WHERE status IN ('pending', 'undoing')"), "0");
  EXPECT_EQ(tool("PRAGMA integrity_check"), "ok");
  // A second run finds no item left to settle, so recovering again changes nothing in the journal.
  EXPECT_EQ(move::recover(state_.pool), 0u);
}

}  // namespace

namespace {

// A track's lyrics follow it in a rename and in a restructure with its
// companions, in the same batch; one whose new name is taken stays, is
// reported and overwrites nothing; the undo brings tracks and lyrics back.
// Every move is told, the apply's tracks then the undo's files.
TEST_F(RenameUndoTest, LyricsFollowTheirTrackInBothModesAndComeBackWithTheUndo) {
  struct Mode {
    const char* name;
    bool restructure;
    const char* folder;  // of the targets, below the library folder
  };
  // "m0" is also the source folder of the first round, so the rename stays within one folder,
  // while the restructure goes from "m1" to a folder of its own.
  const Mode modes[] = {{"rename", false, "m0"}, {"restructure", true, "Artist/Album"}};
  std::vector<kal::helper::event::moved_paths::Moves> told;
  kal::helper::event::moved_paths::set_listener(
      [&](const kal::helper::event::moved_paths::Moves& m) { told.push_back(m); });
  int n = 0;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    // Emptied in each round, so the counts below are one message after the apply and two after the
    // undo.
    told.clear();
    const fs::path source = a_ / ("m" + std::to_string(n++));
    const fs::path target = a_ / mode.folder;
    const auto song = track(source / "Song.m4a", "song");
    const auto other = track(source / "Other.flac", "other");
    touch(source / "Song.lrc", "song lyrics");
    // Upper case on purpose: the lyrics have to be found whatever the case of their extension, and
    // their new name keeps it, as "02 Other.LRC".
    touch(source / "Other.LRC", "other lyrics");
    touch(target / "02 Other.LRC", "already there");
    const Json options = {{"satellites", true}, {"cleanup_empty", false}, {"roots", Json::array()}};
    auto out = apply({{song, target / "01 Song.m4a"}, {other, target / "02 Other.flac"}}, mode.restructure, options);
    ASSERT_EQ(out["succeeded"], 2) << out.dump();
    EXPECT_EQ(out["failed"], Json::array());
    EXPECT_EQ(read(target / "01 Song.lrc"), "song lyrics");
    EXPECT_FALSE(fs::exists(source / "Song.lrc"));
    EXPECT_EQ(read(source / "Other.LRC"), "other lyrics");
    EXPECT_EQ(read(target / "02 Other.LRC"), "already there");
    // Lyrics that cannot follow are reported under "left", not "failed", and their track still
    // counts as moved.
    EXPECT_EQ(out["left"], Json::array({Json{{"path", (source / "Other.LRC").string()},
                                             {"to", (target / "02 Other.LRC").string()},
                                             {"taken", true},
                                             {"message", "File exists"}}}));
    const std::string batch = out["batch_id"];
    const std::string from = "/A/" + source.filename().string() + "/";
    const std::string to = "/A/" + std::string(mode.folder) + "/";
    // The lyrics are journaled right after their own track. Other.LRC did not move and so has no
    // item, which leaves nothing for the undo to take back.
    EXPECT_EQ(items(batch), from + "Song.m4a>" + to + "01 Song.m4a|done|1;" + from + "Song.lrc>" + to +
                                "01 Song.lrc|done|1;" + from + "Other.flac>" + to + "02 Other.flac|done|1");
    ASSERT_EQ(told.size(), 1u);
    // Only the tracks are told after an apply, although Song.lrc moved as well.
    EXPECT_EQ(told[0].files, (kal::helper::event::moved_paths::PathPairs{
                                 {song.string(), (target / "01 Song.m4a").string()},
                                 {other.string(), (target / "02 Other.flac").string()}}));

    auto back = undo(batch);
    // Two tracks and one lyrics file: the undo counts journal items, whereas "succeeded" of the
    // apply counted only tracks.
    EXPECT_EQ(back["succeeded"], 3) << back.dump();
    EXPECT_EQ(back["failed"], Json::array());
    EXPECT_EQ(read(song), "song");
    EXPECT_EQ(read(other), "other");
    EXPECT_EQ(read(source / "Song.lrc"), "song lyrics");
    EXPECT_FALSE(fs::exists(target / "01 Song.lrc"));
    EXPECT_EQ(read(target / "02 Other.LRC"), "already there");
    EXPECT_EQ(statuses(batch), "undone,undone,undone");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].files.size(), 3u);
    // The undo runs backwards, so the last item journaled, Other.flac, comes first, with its paths
    // swapped.
    EXPECT_EQ(told[1].files.front(),
              (std::pair<std::string, std::string>{(target / "02 Other.flac").string(), other.string()}));
  }
  // The listener refers to told, which ends with this test.
  kal::helper::event::moved_paths::set_listener(nullptr);
}

// Where a moved path is now: a file pair, else the folder it lies below.
TEST(MovedPaths, MapFollowsFilesThenFolders) {
  // File pairs first, then folder pairs. The first file pair ends where the second begins, to show
  // that one lookup takes one step: "/m/a.flac" gives "/m/b.flac", not "/m/c.flac".
  const kal::helper::event::moved_paths::Moves moves{{{"/m/a.flac", "/m/b.flac"}, {"/m/b.flac", "/m/c.flac"}},
                                                      {{"/old/", "/new"}, {"/x", "/"}}};
  // A folder matches only up to a slash, so "/old/" covers "/old/d/t.flac" but neither
  // "/older/t.flac" nor "/old" itself. A slash at the end of either path of the pair makes no
  // difference: "/x" to "/" turns "/x/t.flac" into "/t.flac", without a double slash. A path that
  // no pair covers gives no value.
  const struct {
    const char* path;
    std::optional<std::string> now;
  } cases[] = {
      {"/m/a.flac", "/m/b.flac"},     {"/m/b.flac", "/m/c.flac"},     {"/m/z.flac", std::nullopt},
      {"/old/d/t.flac", "/new/d/t.flac"}, {"/older/t.flac", std::nullopt}, {"/old", std::nullopt},
      {"/x/t.flac", "/t.flac"},
  };
  for (const auto& c : cases) EXPECT_EQ(moves.map(c.path), c.now) << c.path;
}

}  // namespace
