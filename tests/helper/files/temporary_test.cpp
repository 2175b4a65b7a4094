// The temporary file names of the program's writers, the rule that tells a
// dead writer's file from a live one's, and the sweeps: of a folder, of one
// target's files before each write, and on the library walk.
#include "helper/files/temporary.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "helper/files/atomic_write.hpp"
#include "helper/files/walk.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace files = kal::helper::files;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string hex = "0123456789abcdef";

// A child that sleeps until killed; its start comes before anything the test
// writes after this returns.
class Sleeper {
 public:
  Sleeper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~Sleeper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A pid that no process has any more (reaped).
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

struct timespec now_minus(std::chrono::seconds ago) {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec -= static_cast<time_t>(ago.count());
  return t;
}

// Makes `name` in `dir`; with `ago`, its time set back that far.
void plant(const fs::path& dir, const std::string& name, std::chrono::seconds ago = 0s) {
  std::ofstream(dir / name) << "x";
  if (ago > 0s) {
    const struct timespec times[2] = {now_minus(ago), now_minus(ago)};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TemporaryNames, OnlyOurShapesParse) {
  struct Case {
    const char* name;
    const char* target;  // nullptr: not ours
    pid_t pid;
  };
  static const Case cases[] = {
      {"song.flac.1234-0123456789abcdef.kalvestra-tmp", "song.flac", 1234},
      {"a.b.9-ffffffffffffffff.kalvestra-tmp", "a.b", 9},
      {".window-state.json.5-0123456789abcdef.kalvestra-tmp", ".window-state.json", 5},
      {".config.json.77.0123456789abcdef.tmp", "config.json", 77},  // the old form
      {".a.77.0123456789abcdef.tmp", "a", 77},
      {"song.flac.tmp", nullptr, 0},
      {"x.kalvestra-tmp", nullptr, 0},
      {"song.flac.kalvestra-tmp", nullptr, 0},
      {"song.flac.1234.kalvestra-tmp", nullptr, 0},
      {"song.flac.1234-0123456789abcde.kalvestra-tmp", nullptr, 0},    // 15 digits
      {"song.flac.1234-0123456789abcdef0.kalvestra-tmp", nullptr, 0},  // 17 digits
      {"song.flac.1234-0123456789ABCDEF.kalvestra-tmp", nullptr, 0},
      {"song.flac.1234-0123456789abcdeg.kalvestra-tmp", nullptr, 0},
      {"song.flac.0123-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.0-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.+12-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.12a4-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.99999999999-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {".1234-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"1234-0123456789abcdef.kalvestra-tmp", nullptr, 0},
      {"song.flac.1234-0123456789abcdef.kalvestra-tmp.bak", nullptr, 0},
      {"config.json.77.0123456789abcdef.tmp", nullptr, 0},  // old form, not hidden
      {".config.json.77-0123456789abcdef.tmp", nullptr, 0},
      {".config.json.77.0123456789abcdef.TMP", nullptr, 0},
      {".config.json.0123456789abcdef.tmp", nullptr, 0},
      {"..77.0123456789abcdef.tmp", nullptr, 0},
      {".config.json.77.0123456789abcde.tmp", nullptr, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = files::parse_temporary_name(c.name);
    if (!c.target) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->target, c.target) << c.name;
    EXPECT_EQ(parsed->writer, c.pid) << c.name;
  }
}

TEST(TemporaryNames, EachWriteHasItsOwnNameBesideItsTarget) {
  const fs::path target = "/covers/full/a b.jpg";
  const fs::path a = files::temporary_name_for(target), b = files::temporary_name_for(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), target.parent_path());
  const std::string name = a.filename().native();
  const auto parsed = files::parse_temporary_name(name);
  ASSERT_TRUE(parsed) << a;
  EXPECT_EQ(parsed->target, "a b.jpg");
  EXPECT_EQ(parsed->writer, ::getpid());
  // Names that are not UTF-8 are extended as bytes.
  const std::string latin = files::temporary_name_for(fs::path("/m/Caf\xe9.flac")).filename().native();
  EXPECT_EQ(files::parse_temporary_name(latin)->target, "Caf\xe9.flac");
}

TEST(WriterGone, DeadZombieReusedOrLive) {
  Sleeper sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  siginfo_t info{};
  // Waits for its end without reaping it: a zombie from here on.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  struct Case {
    const char* what;
    pid_t pid;
    std::chrono::seconds age;  // of the file
    bool gone;
  };
  const Case cases[] = {
      {"no such process", dead_pid(), 0s, true},
      {"a zombie", zombie, 0s, true},
      {"a live writer", sleeper.pid(), 0s, false},
      {"a pid given again after the file was written", sleeper.pid(), 3600s, true},
      {"this process", ::getpid(), 0s, false},
      {"an earlier process with this pid", ::getpid(), 3600s, true},
      {"init", 1, 0s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(files::writer_gone(c.pid, now_minus(c.age)), c.gone) << c.what;
  ::waitpid(zombie, nullptr, 0);
}

// One folder of files of ours and of lookalikes; what each sweep leaves.
class Sweeps : public ::testing::Test {
 protected:
  void SetUp() override {
    dead_ = dead_pid();
    // Files of dead writers are also an hour old, so that a pid given again
    // meanwhile changes nothing.
    for (const auto& name : gone_of("a.flac")) plant(dir_.path(), name, 3600s);
    for (const auto& name : gone_of("b.json")) plant(dir_.path(), name, 3600s);
    for (const auto& name : kept_of("a.flac")) plant(dir_.path(), name);
    for (const auto& name : kept_of("b.json")) plant(dir_.path(), name);
    plant(dir_.path(), "a.flac");
    plant(dir_.path(), "b.json");
    // Never removed, whatever their name: a folder, a link.
    fs::create_directory(dir_.path() / fmt::format("c.{}-{}.kalvestra-tmp", dead_, hex));
    fs::create_symlink("a.flac", dir_.path() / fmt::format("d.{}-{}.kalvestra-tmp", dead_, hex));
  }

  std::vector<std::string> gone_of(const std::string& target) const {
    return {fmt::format("{}.{}-{}.kalvestra-tmp", target, dead_, hex),
            fmt::format(".{}.{}.{}.tmp", target, dead_, hex),
            fmt::format("{}.{}-{}.kalvestra-tmp", target, sleeper_.pid(), "00000000000000aa"),  // pid reused
            fmt::format("{}.{}-{}.kalvestra-tmp", target, ::getpid(), "00000000000000bb")};
  }
  std::vector<std::string> kept_of(const std::string& target) const {
    return {fmt::format("{}.{}-{}.kalvestra-tmp", target, sleeper_.pid(), hex),  // a live writer
            fmt::format("{}.{}-{}.kalvestra-tmp", target, ::getpid(), "00000000000000cc"),
            target + ".tmp",
            target + ".kalvestra-tmp",
            fmt::format("{}.{}.kalvestra-tmp", target, dead_),
            fmt::format("{}.{}-{}.kalvestra-tmp.part", target, dead_, hex),
            fmt::format("{}.{}.{}.tmp", target, dead_, hex),
            fmt::format(".{}.{}.tmp", target, dead_)};
  }

  // Every name of the folder but those of `gone` targets' dead writers.
  std::set<std::string> expected_after(const std::vector<std::string>& gone) const {
    std::set<std::string> names = names_in(dir_.path());
    for (const auto& target : gone)
      for (const auto& name : gone_of(target)) names.erase(name);
    return names;
  }

  kal::test::TempDir dir_;
  Sleeper sleeper_;
  pid_t dead_ = 0;
};

TEST_F(Sweeps, AFolderSweepRemovesEveryDeadWritersFileAndNothingElse) {
  const auto expected = expected_after({"a.flac", "b.json"});
  EXPECT_EQ(files::remove_stale_temporaries(dir_.path()), 8u);
  EXPECT_EQ(names_in(dir_.path()), expected);
  EXPECT_EQ(files::remove_stale_temporaries(dir_.path() / "missing"), 0u);
}

TEST_F(Sweeps, AWriteFirstRemovesItsOwnTargetsDeadFiles) {
  const auto expected = expected_after({"a.flac"});
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  ASSERT_TRUE(files::write_file_atomic(dir_.path() / "a.flac", bytes, files::Existing::replace));
  EXPECT_EQ(names_in(dir_.path()), expected);
  // The cover store's bulk writes leave the sweep to the start.
  ASSERT_TRUE(files::write_file_atomic(dir_.path() / "b.json", bytes, files::Existing::replace,
                                       files::Sweep::none));
  EXPECT_EQ(names_in(dir_.path()), expected);
  EXPECT_EQ(files::remove_stale_temporaries_of(dir_.path() / "b.json"), 4u);
  EXPECT_EQ(names_in(dir_.path()), expected_after({"a.flac", "b.json"}));
}

TEST_F(Sweeps, TheWalkRemovesWhatItMeetsAndCountsIt) {
  const fs::path below = dir_.path() / "Album" / "CD1";
  fs::create_directories(below);
  for (const auto& name : gone_of("a.flac")) plant(below, name, 3600s);
  for (const auto& name : kept_of("a.flac")) plant(below, name);
  plant(below, "a.flac");
  const auto expected_below = names_in(below).size() - gone_of("a.flac").size();
  const auto expected_top = expected_after({"a.flac", "b.json"});
  std::vector<fs::path> found, unreadable;
  std::size_t removed = 0;
  files::read_dir_deep_with_progress(dir_.path(), found, unreadable, [](std::size_t) { return true; }, nullptr,
                                     &removed);
  EXPECT_EQ(removed, 12u);  // four of each target at the top, four of a.flac's below
  EXPECT_EQ(names_in(dir_.path()), expected_top);
  EXPECT_EQ(names_in(below).size(), expected_below);
  for (const auto& name : kept_of("a.flac")) EXPECT_TRUE(fs::exists(below / name)) << name;
  EXPECT_EQ(found, (std::vector<fs::path>{dir_.path() / "a.flac", below / "a.flac"}));
  // Without the counter the walk only lists.
  for (const auto& name : gone_of("a.flac")) plant(below, name, 3600s);
  removed = 0;
  found.clear();
  files::read_dir_deep_with_progress(dir_.path(), found, unreadable, [](std::size_t) { return true; });
  for (const auto& name : gone_of("a.flac")) EXPECT_TRUE(fs::exists(below / name)) << name;
}

}  // namespace KAL_UNITY_ID
}  // namespace
