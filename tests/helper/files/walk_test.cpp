/*
 * Runs the folder walk on real trees and checks which files it lists, in what order, what it
 * records as unreadable and how it reports progress. Most tests build a tree with touch, run it
 * through the walk helper, which gathers the lists, the progress counts and the answer in one
 * Walk, and compare names relative to the root. The log is sent to a private folder before the
 * tests so that warnings can be read back. The permission test walks in a child process, because
 * it gives up root's rights for good.
 */
#include "helper/files/walk.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/log/logger.hpp"
#include "support/process.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using kal::helper::files::read_dir_deep;
using kal::helper::files::read_dir_deep_with_progress;

namespace {

// The log goes to a private data directory, read back by the tests.
class LogEnvironment : public ::testing::Environment {
 public:
  // Both variables must be set before init_logger runs, so that the log is opened below the
  // temporary folder.
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    kal::log::init_logger();
  }
  // A member rather than a local of SetUp, so that the folder is still there when a later test
  // reads the log.
  kal::test::TempDir home;
};

KAL_TEST_ENVIRONMENT(new LogEnvironment);

// Makes the parent folders as needed, so a test can describe a whole tree by its files alone.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Cuts the root off each path and keeps the leading slash: "/tmp/r/a.mp3" below "/tmp/r" gives
// "/a.mp3". It works on native bytes, so names that are not UTF-8 pass through. The set drops
// order and duplicates; tests that care about either check the vector or its size.
std::set<std::string> names_below(const fs::path& root, const std::vector<fs::path>& paths) {
  std::set<std::string> out;
  for (const fs::path& p : paths) {
    const std::string s = p.native();
    EXPECT_TRUE(s.starts_with(root.native())) << s;
    out.insert(s.substr(root.native().size()));
  }
  return out;
}

struct Walk {
  std::vector<fs::path> files;
  std::vector<fs::path> unreadable;
  // The count given to each progress call, in order of arrival.
  std::vector<std::size_t> calls;
  bool answer = false;
};

// Stops the walk by answering false once the count reaches stop_at; with 3 the answers are true,
// true, false. Zero lets the walk run to its end.
Walk walk(const fs::path& root, std::size_t stop_at = 0) {
  Walk w;
  w.answer = read_dir_deep_with_progress(root, w.files, w.unreadable, [&](std::size_t n) {
    w.calls.push_back(n);
    return stop_at == 0 || n < stop_at;
  });
  return w;
}

TEST(Walk, ExtensionsHiddenNamesAndSkippedFolders) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "lib";
  // Mixed case, hidden files and files in hidden folders are all listed. The last entry is the
  // exception: its folder is skipped when met below the root, and it serves the second walk, which
  // starts inside that folder.
  static const char* const listed[] = {
      "/a.mp3",        "/b.FLAC",        "/c.Mp3",           "/d.wav",
      "/e.aiff",       "/f.aif",         "/g.ogg",           "/h.opus",
      "/i.m4a",        "/j.aac",         "/k.dsf",           "/l.dff",
      "/.hidden.flac", "/.music/m.flac", "/sub/deep/n.Opus", "/System Volume Information/o.mp3",
  };
  // "/.flac" is a hidden name with no extension, and "/flac" has no dot at all. The last three lie
  // in system folders, whose names are skipped whatever their case.
  static const char* const ignored[] = {
      "/cover.jpg",
      "/v.mp4",
      "/t.flac.part",
      "/flac",
      "/.flac",
      "/x.",
      "/noext",
      "/sub/system volume information/p.mp3",
      "/sub/$Recycle.Bin/q.mp3",
      "/sub/$RECYCLE.BIN/r.mp3",
  };
  for (const char* f : listed) touch(root.string() + f);
  for (const char* f : ignored) touch(root.string() + f);
  // The root itself is never compared with the skipped names.
  const fs::path sys_root = root / "System Volume Information";

  Walk w = walk(root);
  EXPECT_TRUE(w.answer);
  EXPECT_TRUE(w.unreadable.empty());
  std::set<std::string> expected;
  for (const char* f : listed) {
    if (std::string_view(f).starts_with("/System")) continue;  // not entered below the root
    expected.insert(f);
  }
  EXPECT_EQ(names_below(root, w.files), expected);
  ASSERT_FALSE(w.calls.empty());
  // One call per file with the running count, then a last one repeating the total. The 15 files
  // expected here give 1 to 15 and then 15 again, so 16 calls.
  for (std::size_t i = 0; i + 1 < w.calls.size(); ++i) EXPECT_EQ(w.calls[i], i + 1);
  EXPECT_EQ(w.calls.back(), w.files.size());
  EXPECT_EQ(w.calls.size(), w.files.size() + 1);

  Walk inside = walk(sys_root);
  EXPECT_EQ(names_below(sys_root, inside.files), std::set<std::string>{"/o.mp3"});
}

TEST(Walk, DepthFirstFilesBeforeSubfolders) {
  kal::test::TempDir dir;
  const fs::path root = dir.path();
  for (const char* f : {"/1.mp3", "/2.mp3", "/a/1.mp3", "/a/x/1.mp3", "/a/x/2.mp3", "/a/2.mp3", "/b/1.mp3",
                        "/b/y/z/1.mp3", "/c/1.mp3"}) {
    touch(root.string() + f);
  }
  Walk w = walk(root);
  ASSERT_EQ(w.files.size(), 9u);
  std::vector<std::string> order;
  for (const fs::path& p : w.files) order.push_back(p.native().substr(root.native().size()));
  // The root's own files first.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 2),
            (std::set<std::string>{"/1.mp3", "/2.mp3"}));
  // Each subtree is contiguous, its folder's files before its subfolders'.
  for (const std::string prefix : {"/a/", "/a/x/", "/b/", "/b/y/", "/c/"}) {
    // Positions of the files below this prefix. They are contiguous when last minus first plus one
    // equals their number: if the four files of "/a/" sit at 2 to 5, 5 - 2 + 1 is 4. A file of
    // another folder in between would widen the span.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i].starts_with(prefix)) at.push_back(i);
    }
    ASSERT_FALSE(at.empty()) << prefix;
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << prefix;
  }
  const auto pos = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  // Only files against subfolders is compared here; the order of two files in one folder, or of
  // two sibling folders, depends on how the disk lists them and is left open.
  EXPECT_LT(pos("/a/1.mp3"), pos("/a/x/1.mp3"));
  EXPECT_LT(pos("/a/2.mp3"), pos("/a/x/1.mp3"));
}

TEST(Walk, SymbolicLinkLoopsAreReadOnce) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "root";
  touch(root / "a" / "one.mp3");
  touch(root / "top.flac");
  fs::create_directory_symlink("..", root / "a" / "up");       // back to the root
  fs::create_directory_symlink(root / "a", root / "again");    // the same folder twice
  fs::create_directory_symlink(root / "loop", root / "loop");  // a link to itself
  Walk w = walk(root);
  EXPECT_TRUE(w.answer);
  // The folder "a" can be reached directly, through "again" and through "up", yet its file must be
  // listed once. A walk that followed the links without remembering folders would list it
  // repeatedly.
  ASSERT_EQ(w.files.size(), 2u);
  const std::set<std::string> names = names_below(root, w.files);
  EXPECT_TRUE(names.count("/top.flac"));
  // Either name is right: it depends on which of the two entries the walk meets first.
  EXPECT_TRUE(names.count("/a/one.mp3") || names.count("/again/one.mp3"));
}

TEST(Walk, LinksToFilesAndBrokenLinksAreFiles) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "root";
  touch(dir.path() / "outside" / "real.flac");
  touch(dir.path() / "outside" / "nested" / "deep.mp3");
  fs::create_directories(root);
  fs::create_symlink(dir.path() / "outside" / "real.flac", root / "link.flac");
  // A link whose target is missing is still listed, on the strength of its own name.
  fs::create_symlink(dir.path() / "missing", root / "gone.mp3");
  // The extension is read from the link's name, not from the target's, so this one is left out
  // although it leads to a FLAC file.
  fs::create_symlink(dir.path() / "outside" / "real.flac", root / "link-without-ext");
  // A link to a folder is entered even when its name looks like an audio file; what is listed is
  // the file inside it.
  fs::create_directory_symlink(dir.path() / "outside" / "nested", root / "music.mp3");
  Walk w = walk(root);
  EXPECT_EQ(names_below(root, w.files),
            (std::set<std::string>{"/link.flac", "/gone.mp3", "/music.mp3/deep.mp3"}));
}

TEST(Walk, NamesThatAreNotUtf8) {
  kal::test::TempDir dir;
  const fs::path root = dir.path();
  touch(root / "\xff\xfe" / "in.mp3");
  touch(root / "\xff.mp3");
  // The stray byte is part of the extension, which then matches no audio format. In "\xff.mp3" it
  // sits before the dot and does no harm.
  touch(root / "a.\xffmp3");
  // With one more byte this is no longer the skipped system name, so the folder is entered.
  touch(root / "System Volume Information\xff" / "x.mp3");
  Walk w = walk(root);
  EXPECT_EQ(names_below(root, w.files),
            (std::set<std::string>{"/\xff\xfe/in.mp3", "/\xff.mp3", "/System Volume Information\xff/x.mp3"}));
}

// A blank after an audio extension leaves a file out of the list; it goes to the misnamed list when asked.
TEST(Walk, BlanksAfterTheExtensionAreMisnamed) {
  // True needs a real name, an audio extension and blanks after it. ".flac " fails because nothing
  // stands before the dot, "f. flac" because its blank comes before the extension, and "e.txt "
  // because the extension is not audio.
  static const std::pair<const char*, bool> names[] = {
      {"a.flac ", true}, {"b.MP3\t", true}, {"c.flac  \n", true}, {"d.flac", false},
      {"e.txt ", false}, {" ", false},      {".flac ", false},    {"f. flac", false},
  };
  for (const auto& [name, padded] : names)
    EXPECT_EQ(kal::helper::files::has_padded_audio_extension(name), padded) << '"' << name << '"';

  kal::test::TempDir dir;
  const fs::path root = dir.path();
  touch(root / "ok.flac");
  touch(root / "sub" / "espace.flac ");
  touch(root / "notes.txt ");
  std::vector<fs::path> files, unreadable, misnamed;
  // The padded audio file goes to the misnamed list instead of the main one, while "notes.txt " is
  // in neither.
  EXPECT_TRUE(read_dir_deep_with_progress(
      root, files, unreadable, [](std::size_t) { return true; }, &misnamed));
  EXPECT_EQ(names_below(root, files), (std::set<std::string>{"/ok.flac"}));
  EXPECT_EQ(names_below(root, misnamed), (std::set<std::string>{"/sub/espace.flac "}));
}

TEST(Walk, StopsAtFirstFalse) {
  kal::test::TempDir dir;
  for (int i = 0; i < 6; ++i) touch(dir.path() / ("t" + std::to_string(i) + ".mp3"));
  Walk w = walk(dir.path(), 3);
  EXPECT_FALSE(w.answer);
  EXPECT_EQ(w.files.size(), 3u);
  // The file whose call answered false stays in the list, and a stopped walk makes no final call:
  // the last 3 is that of the third file.
  EXPECT_EQ(w.calls, (std::vector<std::size_t>{1, 2, 3}));

  // A job cancelled before the walk stops at its first file.
  Walk first = walk(dir.path(), 1);
  EXPECT_FALSE(first.answer);
  EXPECT_EQ(first.files.size(), 1u);
  EXPECT_EQ(first.calls, (std::vector<std::size_t>{1}));
}

TEST(Walk, EmptyRootGivesOneFinalCall) {
  kal::test::TempDir dir;
  fs::create_directories(dir.path() / "a" / "b");
  Walk w = walk(dir.path());
  EXPECT_TRUE(w.answer);
  EXPECT_TRUE(w.files.empty());
  // Folders do not count, so the only call is the final one, with zero.
  EXPECT_EQ(w.calls, (std::vector<std::size_t>{0}));

  std::vector<fs::path> files, unreadable;
  // The answer to that final call counts as well: false makes the whole walk answer false, even
  // with no file met.
  EXPECT_FALSE(read_dir_deep_with_progress(dir.path(), files, unreadable, [](std::size_t) { return false; }));
}

TEST(Walk, MissingRootIsUnreadableAndLogged) {
  kal::test::TempDir dir;
  struct Case {
    fs::path root;
    std::string quoted;
  };
  // The second name checks the quoting in the log: the quote and the backslash gain a backslash,
  // the newline becomes \n and the byte 0xff is written as \xff. A raw newline would split the log
  // line in two.
  const Case cases[] = {
      {dir.path() / "missing", "\"" + (dir.path() / "missing").string() + "\""},
      {dir.path() / "a\"b\\c\n\xff", "\"" + dir.path().string() + "/a\\\"b\\\\c\\n\\xff\""},
  };
  for (const Case& c : cases) {
    Walk w = walk(c.root);
    // A root that cannot be read is not a cancellation: the walk answers true, and the failure
    // shows only in the unreadable list and the log.
    EXPECT_TRUE(w.answer);
    EXPECT_TRUE(w.files.empty());
    EXPECT_EQ(w.unreadable, std::vector<fs::path>{c.root});
    EXPECT_EQ(w.calls, (std::vector<std::size_t>{0}));
    // The log is shared by the whole run, so the warning is searched for by its quoted path rather
    // than expected at the end.
    const std::string log = kal::test::read_file(kal::log::log_file_path());
    EXPECT_NE(log.find("[WARN] Impossible de lire le dir " + c.quoted + ": No such file or directory\n"),
              std::string::npos)
        << log;
  }
  // A root that is a file.
  touch(dir.path() / "file.mp3");
  Walk w = walk(dir.path() / "file.mp3");
  EXPECT_TRUE(w.files.empty());
  // The root is opened as a folder, so a file given as root is reported as unreadable and not
  // listed, despite its audio extension.
  EXPECT_EQ(w.unreadable, std::vector<fs::path>{dir.path() / "file.mp3"});
}

TEST(Walk, RootWithTrailingSlashKeepsOneSeparator) {
  kal::test::TempDir dir;
  touch(dir.path() / "s" / "t.mp3");
  const std::vector<fs::path> files = read_dir_deep(dir.path().string() + "/");
  ASSERT_EQ(files.size(), 1u);
  // Native strings are compared because fs::path equality goes element by element and would accept
  // a doubled separator.
  EXPECT_EQ(files[0].native(), dir.path().string() + "/s/t.mp3");
}

TEST(Walk, DeepTree) {
  kal::test::TempDir dir;
  fs::path p = dir.path();
  // 300 levels of "/d" add 600 bytes to the path, far below Linux's limit of 4096, so the depth is
  // tested and not the path length.
  for (int i = 0; i < 300; ++i) p /= "d";
  touch(p / "bottom.dsf");
  const std::vector<fs::path> files = read_dir_deep(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], p / "bottom.dsf");
}

// /proc and /sys lead back into the whole tree through their links; the
// kernel's filesystems are skipped without being called unreadable, tmpfs is
// walked.
TEST(Walk, PseudoFilesystemsAreNotEntered) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "root";
  touch(root / "a.mp3");
  std::vector<fs::path> pseudo;
  for (const char* p : {"/proc", "/sys", "/dev/pts"}) {
    // A container may lack some of these folders; the check after the loop demands at least one,
    // or the test would prove nothing.
    if (!fs::is_directory(p)) continue;
    pseudo.emplace_back(p);
    fs::create_directory_symlink(p, root / fs::path(p).filename());
  }
  ASSERT_FALSE(pseudo.empty());
  std::string shm;
  if (fs::is_directory("/dev/shm")) {
    std::string tmpl = "/dev/shm/kal-walk-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    shm = tmpl;
    touch(fs::path(shm) / "s.flac");
    fs::create_directory_symlink(shm, root / "shm");
  }

  // Each one is also tried as the root itself: it is not entered there either, and it ends like an
  // empty folder, with a single call of zero.
  for (const fs::path& p : pseudo) {
    Walk w = walk(p);
    EXPECT_TRUE(w.answer) << p;
    EXPECT_TRUE(w.files.empty()) << p << " " << w.files.size();
    EXPECT_TRUE(w.unreadable.empty()) << p << " " << w.unreadable.size();
    EXPECT_EQ(w.calls, (std::vector<std::size_t>{0})) << p;
  }
  Walk w = walk(root);
  std::set<std::string> expected{"/a.mp3"};
  if (!shm.empty()) expected.insert("/shm/s.flac");
  EXPECT_EQ(names_below(root, w.files), expected);
  EXPECT_TRUE(w.unreadable.empty()) << w.unreadable.size();
  // This folder lies outside the temporary one, so it has to be removed by hand.
  if (!shm.empty()) fs::remove_all(shm);
}

// Runs the walk in a child without root's rights, so that permissions hold.
TEST(Walk, UnreadableFolderIsRecordedAndTheRestIsWalked) {
  kal::test::TempDir dir;
  const fs::path root = dir.path() / "root";
  touch(root / "ok.mp3");
  touch(root / "closed" / "hidden.mp3");
  touch(root / "open" / "seen.mp3");
  ::chmod(dir.path().c_str(), 0755);
  // Modes are set outright, whatever the umask, so that the child can still reach the tree under
  // another user. This comes before "closed" loses its rights, as the iterator has to enter that
  // folder too.
  for (const auto& e : fs::recursive_directory_iterator(root))
    ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "closed").c_str(), 0);

  // The child's lists live in its own memory, so it sends them back as text: "F" for a file, "U"
  // for an unreadable folder, then the answer.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // Root would read the closed folder regardless of its mode. The groups go first and the user
    // last, because once the user has changed the process may no longer change its groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(3);
    }
    Walk w = walk(root);
    std::string out;
    for (const fs::path& f : w.files) out += "F " + f.string() + "\n";
    for (const fs::path& u : w.unreadable) out += "U " + u.string() + "\n";
    out += w.answer ? "T\n" : "F\n";
    const ssize_t n = ::write(pipe_fds[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[4096];
  // read returns 0 only when no write end is open any more, which is why the parent closes its own
  // copy before this loop.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 3 means that root's rights could not be dropped, 4 that the text was not written whole.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(got.find("F " + (root / "ok.mp3").string() + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("F " + (root / "open" / "seen.mp3").string() + "\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("hidden.mp3"), std::string::npos) << got;
  EXPECT_NE(got.find("U " + (root / "closed").string() + "\n"), std::string::npos) << got;
  // One closed folder does not stop the walk: its sibling is still listed and the answer stays
  // true.
  EXPECT_TRUE(got.ends_with("T\n")) << got;
  ::chmod((root / "closed").c_str(), 0755);
}

}  // namespace
