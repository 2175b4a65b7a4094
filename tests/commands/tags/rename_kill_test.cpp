// Restructures and their undo killed with SIGKILL at random moments: a
// child (this binary run again) restructures 300 tracks with their .lrc
// files and folder covers, a third of them to a folder on another file
// system (/dev/shm) when there is one, printing each file move; the parent
// kills it after a random number of moves plus 0-3 ms, runs the recovery as
// start-up does, and checks every file, the library rows and the journal;
// then undoes the rest, which must bring every file and row back.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "migrations/migrations_support.hpp"
#include "service/library/move_service.hpp"
#include "support/process.hpp"

namespace {
namespace fs = std::filesystem;
namespace move = kal::service::library::move_service;
using kal::test::text_of;

constexpr int track_count = 300;
constexpr int per_folder = 10;

// Rounds of each test: KAL_RENAME_KILL_ROUNDS (30 for a thorough run),
// else 5: each costs about a second.
int rounds() {
  const char* n = std::getenv("KAL_RENAME_KILL_ROUNDS");
  return n ? std::max(1, std::atoi(n)) : 5;
}

// The layout, the same in the parent and in the child.
struct Layout {
  fs::path library;  // the library folder on the test's file system
  fs::path other;    // a second library folder, on /dev/shm when that is another file system

  fs::path source(int i) const { return library / "src" / ("a" + std::to_string(i / per_folder)) / track(i); }
  fs::path target(int i) const {
    const int folder = i / per_folder;
    return (folder % 3 == 0 ? other : library / "dst") / ("k" + std::to_string(folder)) /
           ("n" + std::to_string(i) + ".flac");
  }
  static std::string track(int i) { return "t" + std::to_string(i) + ".flac"; }
  std::vector<std::pair<std::string, std::string>> moves() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < track_count; ++i) out.emplace_back(source(i).string(), target(i).string());
    return out;
  }
  // Every file of the run: track, lyrics, then one cover per folder.
  std::vector<std::pair<fs::path, fs::path>> files() const {
    std::vector<std::pair<fs::path, fs::path>> out;
    for (int i = 0; i < track_count; ++i) {
      out.emplace_back(source(i), target(i));
      auto lrc = [](fs::path p) { return p.replace_extension(".lrc"); };
      out.emplace_back(lrc(source(i)), lrc(target(i)));
      if (i % per_folder == 0)
        out.emplace_back(source(i).parent_path() / "cover.jpg", target(i).parent_path() / "cover.jpg");
    }
    return out;
  }
};

Layout layout_in(const fs::path& dir) {
  const char* other = std::getenv("KAL_RENAME_KILL_OTHER");
  return {dir / "lib", other ? fs::path(other) : dir / "other"};
}

std::shared_ptr<kal::platform::db::Pool> pool_on(const fs::path& db) {
  return kal::test::open_program_database(db);
}

// The child: the restructure ("apply") or the undo of KAL_RENAME_KILL_BATCH,
// each file move printed as one line, then "end".
int child_main(const fs::path& dir, const std::string& mode) {
  try {
    const auto layout = layout_in(dir);
    auto pool = pool_on(dir / "kalvestra.db");
    move::set_move_observer([](const std::string&, const std::string&) { (void)!::write(1, "moved\n", 6); });
    bool ok = false;
    if (mode == "apply") {
      ok = move::apply_moves(pool, 1, "restructure", "p", layout.moves(), {true, true, {}}).has_value();
    } else {
      ok = move::undo_batch(pool, std::getenv("KAL_RENAME_KILL_BATCH")).has_value();
    }
    (void)!::write(1, "end\n", 4);
    return ok ? 0 : 3;
  } catch (...) {
    return 4;
  }
}

[[maybe_unused]] const int kill_child = [] {
  const char* dir = std::getenv("KAL_RENAME_KILL_DIR");
  const char* mode = std::getenv("KAL_RENAME_KILL_MODE");
  if (dir && mode) ::_exit(child_main(dir, mode));
  return 0;
}();

std::string sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// The child's lines until `count` moves were printed, its end or the deadline.
int read_moves(int fd, int count) {
  std::string buffer;
  int moves = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (moves < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
      if (buffer.compare(0, nl, "moved") == 0) ++moves;
      buffer.erase(0, nl + 1);
    }
  }
  return moves;
}

class RenameKill : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat here {
    }, shm{};
    if (::stat(dir_.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        here.st_dev != shm.st_dev) {
      shm_ = fs::path("/dev/shm") / ("kal-kill-" + dir_.path().filename().string());
      other_ = shm_;
    } else {
      other_ = dir_.path() / "other";
    }
    layout_ = {dir_.path() / "lib", other_};
    masters_ = dir_.path() / "masters";
    std::mt19937 bytes(7);
    for (const auto& [from, to] : layout_.files()) {
      const fs::path master = masters_ / fs::relative(from, layout_.library);
      fs::create_directories(master.parent_path());
      std::string data(4096 + bytes() % (from.extension() == ".flac" ? 60'000 : 2000), '\0');
      for (auto& c : data) c = static_cast<char>(bytes());
      std::ofstream(master, std::ios::binary) << data;
      sums_[from] = sha256(master);
    }
    auto pool = pool_on(masters_ / "kalvestra.db");
    std::string script =
        "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
        "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('a', 1, '" +
        layout_.library.string() + "', 'a'), ('b', 1, '" + other_.string() + "', 'b');";
    for (int i = 0; i < track_count; ++i)
      script += "INSERT INTO library_files (library_id, path, filename) VALUES (1, '" +
                layout_.source(i).string() + "', '" + Layout::track(i) + "');";
    kal::test::exec(*pool, script);
    kal::test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    pool->close();
  }
  void TearDown() override {
    if (!shm_.empty()) fs::remove_all(shm_);
  }

  // The start: every file at its source, the master database.
  void restore() {
    fs::remove_all(layout_.library);
    fs::remove_all(other_);
    fs::create_directories(other_);
    fs::create_directories(layout_.library);
    fs::copy(masters_ / "src", layout_.library / "src", fs::copy_options::recursive);
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::remove(dir_.path().string() + "/kalvestra.db" + suffix);
    fs::copy_file(masters_ / "kalvestra.db", dir_.path() / "kalvestra.db");
  }

  // Runs the child in `mode` and kills it after `moves` moves plus 0-3 ms.
  void run_killed(const std::string& mode, int moves, std::mt19937& rng, const std::string& batch = "") {
    std::vector<std::string> env = kal::test::isolated_env(dir_.path());
    env.push_back("KAL_RENAME_KILL_DIR=" + dir_.path().string());
    env.push_back("KAL_RENAME_KILL_MODE=" + mode);
    env.push_back("KAL_RENAME_KILL_OTHER=" + other_.string());
    if (!batch.empty()) env.push_back("KAL_RENAME_KILL_BATCH=" + batch);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    (void)read_moves(fds[0], moves);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));  // where the kill falls, not a wait
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
  }

  std::string batch_of(kal::platform::db::Pool& pool) {
    return text_of(pool, "SELECT coalesce(max(id), '') FROM batch_journal");
  }

  // After the recovery: one place per file, its bytes, the library there,
  // the journal settled, no temporary, a sound database.
  void check_settled(kal::platform::db::Pool& pool) {
    EXPECT_EQ(
        text_of(pool, "SELECT count(*) FROM batch_journal_items WHERE status IN ('pending', 'undoing')"),
        "0");
    EXPECT_EQ(text_of(pool, "SELECT integrity_check FROM pragma_integrity_check"), "ok");
    const auto files = layout_.files();
    for (std::size_t k = 0; k < files.size(); ++k) {
      const auto& [from, to] = files[k];
      const bool at_from = fs::exists(from);
      const bool at_to = fs::exists(to);
      ASSERT_NE(at_from, at_to) << from << " / " << to;
      const fs::path& here = at_from ? from : to;
      ASSERT_EQ(sha256(here), sums_[from]) << here;
      if (here.extension() == ".flac") {
        ASSERT_EQ(text_of(pool, "SELECT count(*) FROM library_files WHERE path = '" + here.string() + "'"),
                  "1")
            << here;
      }
    }
    for (const auto& root : {layout_.library, other_})
      for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_NE(e.path().extension(), ".kalvestra-tmp") << e.path();
  }

  void check_at_start(kal::platform::db::Pool& pool) {
    for (const auto& [from, to] : layout_.files()) {
      ASSERT_TRUE(fs::exists(from)) << from;
      ASSERT_FALSE(fs::exists(to)) << to;
    }
    for (int i = 0; i < track_count; ++i)
      ASSERT_EQ(text_of(pool, "SELECT count(*) FROM library_files WHERE path = '" +
                                  layout_.source(i).string() + "'"),
                "1");
  }

  // Undoes the batch (when one exists) and checks everything is back.
  void undo_to_start(const std::shared_ptr<kal::platform::db::Pool>& pool) {
    const std::string batch = batch_of(*pool);
    if (!batch.empty()) {
      auto undone = move::undo_batch(pool, batch);
      if (!undone) {
        ASSERT_EQ(undone.error(), "Ce lot a déjà été annulé.");
      } else {
        ASSERT_EQ(undone->failed.size(), 0u) << undone->failed[0].path << ": " << undone->failed[0].message;
      }
    }
    check_at_start(*pool);
  }

  // What start-up does after a kill, the checks, then the undo of the rest.
  void recover_and_undo() {
    auto pool = pool_on(dir_.path() / "kalvestra.db");
    move::recover(pool);
    check_settled(*pool);
    if (!HasFatalFailure()) undo_to_start(pool);
    pool->close();
  }

  kal::test::TempDir dir_;
  fs::path shm_, other_, masters_;
  Layout layout_;
  std::map<fs::path, std::string> sums_;
};

TEST_F(RenameKill, AKilledRestructureIsRecoveredAndUndone) {
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const int all_moves = static_cast<int>(layout_.files().size());
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    restore();
    run_killed("apply", static_cast<int>(rng() % (all_moves + 10)), rng);
    recover_and_undo();
    if (HasFatalFailure()) return;
  }
}

TEST_F(RenameKill, AKilledUndoIsRecoveredAndFinished) {
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    restore();
    std::string batch;
    {
      auto pool = pool_on(dir_.path() / "kalvestra.db");
      auto applied = move::apply_moves(pool, 1, "restructure", "p", layout_.moves(), {true, true, {}});
      ASSERT_TRUE(applied) << applied.error();
      ASSERT_EQ(applied->succeeded, static_cast<std::uint64_t>(track_count));
      batch = applied->batch_id;
      pool->close();
    }
    run_killed("undo", static_cast<int>(rng() % (layout_.files().size() + 10)), rng, batch);
    recover_and_undo();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
