// Writers killed with SIGKILL in the middle of their writes, each a real
// child process looping writes through the program's own functions: the
// config file, an M3U export, the settings export, an artist picture and an
// import's album cover. After each kill the target is whole (old or new);
// after the next start's sweep, or the next write of the same target, its
// folder holds nothing of ours but a live writer's file, and a user's files
// with names like ours stay.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/temporaries_sweep.hpp"
#include "helper/files/temporary.hpp"
#include "repository/library/track_seed.hpp"
#include "repository/playlist/playlist_item_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "support/app_state.hpp"
#include "support/images.hpp"
#include "support/planted_files.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace files = kal::helper::files;
using kal::test::names_in;
using kal::test::plant;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const std::string write_loop = std::string(KAL_BINARY_DIR) + "/tests/kal_write_loop";
const std::string hex = "0123456789abcdef";
constexpr int rounds = 20;
// Rounds go on past `rounds` until one kill has left a temporary file.
constexpr int most_rounds = 200;

std::optional<Bytes> contents(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  return kal::test::read_bytes(file);
}

// Our temporary files in `dir` (every writer's).
std::set<std::string> temporaries_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& name : names_in(dir))
    if (files::parse_temporary_name(name)) names.insert(name);
  return names;
}

// What a round's cleanup may be.
enum class Cleanup { start, write, both };

struct Case {
  std::string name;
  std::vector<std::string> args;  // kal_write_loop's, without --once
  fs::path target;                // empty: the one file of `folder` after the first write
  fs::path folder;
  Cleanup cleanup;
  // Whether the bytes (none: no file) are a whole old or new target.
  std::function<bool(const std::optional<Bytes>&)> whole;
  // More folders the start's sweep must leave without a temporary file.
  std::vector<fs::path> swept_too = {};
};

class KilledWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path() / "home";
    fs::create_directories(home_);
    env_ = kal::test::isolated_env(home_);
    // The start's sweep in this process looks where the children write.
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    sleeper_ = ::fork();
    if (sleeper_ == 0) {
      for (;;) ::pause();
    }
    ASSERT_GT(sleeper_, 0);
  }
  void TearDown() override {
    if (sleeper_ > 0) {
      ::kill(sleeper_, SIGKILL);
      ::waitpid(sleeper_, nullptr, 0);
    }
  }

  pid_t start(const std::vector<std::string>& args, bool once) {
    std::vector<std::string> argv = {write_loop};
    if (once) argv.push_back("--once");
    argv.insert(argv.end(), args.begin(), args.end());
    return kal::test::spawn_quiet(argv, env_);
  }

  // One write to its end; the target's bytes after it.
  Bytes write_once(const Case& c, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {write_loop, "--once"};
    const auto& given = args.empty() ? c.args : args;
    argv.insert(argv.end(), given.begin(), given.end());
    const auto result = kal::test::run_process(argv, env_, 60s);
    EXPECT_EQ(result.status, 0) << result.err;
    return c.target.empty() ? Bytes() : kal::test::read_bytes(c.target);
  }

  // Starts the looping writer and kills it once one of its temporary files
  // for the target has shown, after a random number of further looks.
  void kill_in_a_write(const Case& c, std::mt19937& gen) {
    const pid_t pid = start(c.args, false);
    ASSERT_GT(pid, 0);
    const std::string prefix = fmt::format("{}.{}-", c.target.filename().string(), pid);
    std::uniform_int_distribution<int> looks(0, 2000);
    int more = -1;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (more < 0) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(c.folder.c_str()), ::closedir);
        while (dir) {
          const dirent* entry = ::readdir(dir.get());
          if (!entry) break;
          if (std::string_view(entry->d_name).starts_with(prefix)) {
            more = looks(gen);
            break;
          }
        }
      } else if (more-- == 0) {
        break;
      } else {
        ::access(c.folder.c_str(), F_OK);
      }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no temporary file seen in a minute";
  }

  void run_table(const std::vector<Case>& cases) {
    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (Case c : cases) {
      SCOPED_TRACE(c.name);
      fs::create_directories(c.folder);
      if (c.target.empty()) {
        write_once(c);  // reads nothing yet
        const auto present = names_in(c.folder);
        ASSERT_EQ(present.size(), 1u);
        c.target = c.folder / *present.begin();
      }
      ASSERT_TRUE(c.whole(write_once(c))) << "a plain write";
      int debris_rounds = 0;
      int round = 0;
      for (; round < most_rounds && (round < rounds || debris_rounds == 0); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        kill_in_a_write(c, gen);
        ASSERT_TRUE(c.whole(contents(c.target))) << "a torn target";
        if (!temporaries_in(c.folder).empty()) ++debris_rounds;

        // Beside the dead writer's files: a live writer's, files of ours
        // whose pid was given again or of the old form, and the user's.
        const std::string name = c.target.filename().string();
        const pid_t dead = [] {
          const pid_t pid = ::fork();
          if (pid == 0) ::_exit(0);
          ::waitpid(pid, nullptr, 0);
          return pid;
        }();
        const std::vector<std::string> kept = {
            fmt::format("{}.{}-{}.kalvestra-tmp", name, sleeper_, hex),
            name + ".tmp",
            "x.kalvestra-tmp",
            fmt::format("{}.{}.kalvestra-tmp", name, dead),
            fmt::format("{}.{}.{}.tmp", name, dead, hex),
        };
        for (const auto& k : kept) plant(c.folder / k);
        plant(c.folder / fmt::format("{}.{}-00000000000000aa.kalvestra-tmp", name, sleeper_), true);
        plant(c.folder / fmt::format(".{}.{}.{}.tmp", name, dead, hex), true);

        const bool by_start =
            c.cleanup == Cleanup::start || (c.cleanup == Cleanup::both && round % 2 == 0);
        if (by_start) {
          kal::app::remove_left_over_temporaries();
        } else {
          ASSERT_TRUE(c.whole(write_once(c)));
        }
        std::set<std::string> expected(kept.begin(), kept.end());
        if (contents(c.target)) expected.insert(name);
        EXPECT_EQ(names_in(c.folder), expected) << (by_start ? "after the start's sweep" : "after the next write");
        ASSERT_TRUE(c.whole(contents(c.target)));
        if (by_start) {
          for (const auto& folder : c.swept_too) EXPECT_EQ(temporaries_in(folder), std::set<std::string>()) << folder;
        }
        for (const auto& k : kept) fs::remove(c.folder / k);
      }
      std::printf("%s: %d rounds, %d left temporary files\n", c.name.c_str(), round, debris_rounds);
      EXPECT_GT(debris_rounds, 0);
    }
  }

  kal::test::TempDir dir_;
  fs::path home_;
  std::vector<std::string> env_;
  pid_t sleeper_ = -1;
};

// The config file, two volumes in turn; the start's sweep and the next write.
TEST_F(KilledWriters, ConfigFile) {
  const fs::path folder = home_ / ".kal-vestra";
  Case c{"config", {"config", "90", "10"}, folder / "config.json", folder, Cleanup::both, {}};
  const Bytes a = write_once(c, {"config", "10", "90"});
  const Bytes b = write_once(c);
  c.whole = [a, b](const std::optional<Bytes>& now) { return now == a || now == b; };
  run_table({c});
}

// Exports to a folder of the user's: only the next write sweeps there.
TEST_F(KilledWriters, PlaylistAndSettingsExports) {
  const fs::path db_dir = dir_.path() / "db";
  fs::create_directories(db_dir);
  {
    auto state = kal::test::open_app_state(db_dir);
    kal::test::TrackSeeder seed(*state.pool);
    const auto library = seed.library("Musique");
    std::vector<std::string> tracks;
    for (int i = 0; i < 40; ++i)
      tracks.push_back(seed.track(library, {.title = "Titre " + std::to_string(i),
                                            .duration = 180.0 + i,
                                            .path = "/music/Album/" + std::to_string(i) + " Titre.flac"})
                           .id);
    for (int list = 0; list < 2; ++list) {
      kal::repository::playlist::PlaylistCreate row;
      row.profil_id = 1;
      row.name = "Liste " + std::to_string(list);
      row.color = "#8b5cf6";
      row.icon = "mynaui:music";
      auto playlist = kal::repository::playlist::PlaylistRepository::insert_playlist(*state.pool, row);
      ASSERT_TRUE(playlist);
      for (std::size_t i = 0; i < tracks.size(); i += list + 1)
        ASSERT_TRUE(kal::repository::playlist::PlaylistItemRepository::insert_playlist_item(
            *state.pool, playlist->id, tracks[i], static_cast<std::int64_t>(i)));
    }
  }
  const std::string db = (db_dir / "kalvestra.db").string();
  const fs::path lists = home_ / "Music" / "Listes", exports = home_ / "Documents";
  fs::create_directories(lists);
  fs::create_directories(exports);
  Case m3u{"m3u", {"m3u", db, (lists / "liste.m3u").string(), "1", "2"}, lists / "liste.m3u", lists,
           Cleanup::write, {}};
  const Bytes first = write_once(m3u, {"m3u", db, m3u.target.string(), "2", "1"});
  const Bytes second = write_once(m3u);
  ASSERT_NE(first, second);
  m3u.whole = [first, second](const std::optional<Bytes>& now) { return now == first || now == second; };

  // The export's time stamp changes at each write: compared without it.
  const auto masked = [](const Bytes& bytes) {
    std::string text(bytes.begin(), bytes.end());
    const std::string key = "\"exported_at\": \"";
    const auto at = text.find(key);
    if (at == std::string::npos) return text;
    const auto end = text.find('"', at + key.size());
    return text.replace(at + key.size(), end - at - key.size(), "…");
  };
  Case settings{"settings export", {"export", db, (exports / "réglages.json").string()}, exports / "réglages.json",
                exports, Cleanup::write, {}};
  const std::string expected = masked(write_once(settings));
  ASSERT_NE(expected.find("Liste 1"), std::string::npos);
  settings.whole = [expected, masked](const std::optional<Bytes>& now) { return now && masked(*now) == expected; };
  run_table({m3u, settings});
}

// An artist picture (its variants written behind it) and an import's album
// cover in the cover store.
TEST_F(KilledWriters, CoverStore) {
  const fs::path covers = home_ / ".local/share/com.zembraloque.kalvestra/covers";
  const fs::path a = dir_.path() / "a.jpg", b = dir_.path() / "b.jpg";
  ASSERT_EQ(kal::test::magick({"-size", "640x640", "plasma:red-blue", "-quality", "90", a.string()}), "");
  ASSERT_EQ(kal::test::magick({"-size", "600x400", "gradient:green-yellow", "-quality", "90", b.string()}), "");
  const Bytes a_bytes = kal::test::read_bytes(a), b_bytes = kal::test::read_bytes(b);
  ASSERT_LT(a_bytes.size(), 600000u) << "stored as it is";
  const fs::path artists = covers / "artists";
  Case portrait{"artist picture",
                {"portrait", "artist_7.jpg", a.string(), b.string()},
                artists / "full" / "artist_7.jpg",
                artists / "full",
                Cleanup::both,
                [a_bytes, b_bytes](const std::optional<Bytes>& now) { return now == a_bytes || now == b_bytes; },
                {artists / "1x", artists / "2x"}};
  // Taken away after each store: the target is missing or whole.
  Case album{"album cover",
             {"album-cover", a.string()},
             {},
             covers / "albums" / "full",
             Cleanup::start,
             [a_bytes](const std::optional<Bytes>& now) { return !now || now == a_bytes; }};
  run_table({portrait, album});
}

// Each folder of the start's sweep: a dead writer's file goes, a live
// writer's stays; nothing below those folders is read.
TEST_F(KilledWriters, TheStartSweepsEachOfItsFolders) {
  const auto folders = kal::app::swept_folders();
  const fs::path data = home_ / ".local/share/com.zembraloque.kalvestra";
  for (const fs::path& expected : {home_ / ".kal-vestra", home_ / ".config/com.zembraloque.kalvestra",
                                   home_ / ".config/autostart", data, data / "avatars", data / "covers" / "flou",
                                   data / "covers" / "albums" / "full", data / "covers" / "artists" / "2x"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), expected), folders.end()) << expected;
  const pid_t dead = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }();
  const std::string gone = fmt::format("f.{}-{}.kalvestra-tmp", dead, hex);
  const std::string live = fmt::format("f.{}-{}.kalvestra-tmp", sleeper_, hex);
  for (const fs::path& folder : folders) {
    fs::create_directories(folder / "below");
    plant(folder / gone, true);
    plant(folder / live);
    plant(folder / "below" / gone, true);
  }
  EXPECT_EQ(kal::app::remove_left_over_temporaries(), folders.size());
  for (const fs::path& folder : folders) {
    EXPECT_FALSE(fs::exists(folder / gone)) << folder;
    EXPECT_TRUE(fs::exists(folder / live)) << folder;
    EXPECT_TRUE(fs::exists(folder / "below" / gone)) << folder;
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
