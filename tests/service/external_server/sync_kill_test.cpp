// A sync of 5,000 songs from the Subsonic front's generated catalogue, run in
// a child process that reports each chunk's commit, is killed with SIGKILL or
// cancelled at a random point of the listing, a chunk, the regroup, the
// favourites or the playlists. After each round the database passes
// integrity_check, holds every chunk the child reported and only whole
// chunks, and one more sync gives the catalogue of one uninterrupted sync into
// a fresh database: nothing twice, nothing missing.
//
// The child counts the statements its sync thread runs and reports each
// chunk's commit once it has returned; a kill lands just before the statement chosen
// at random inside the phase's range, as an uninterrupted traced run numbered
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "migrations/migrations_support.hpp"
#include "service/external_server/server_port.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/import_guard.hpp"
#include "support/audio_fixtures.hpp"
#include "support/catalogue_dump.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
namespace ext = kal::service::external_server;
using kal::test::exec;
using kal::test::text_of;

constexpr int song_count = 5000;
constexpr std::int64_t library_id = 7;

// ---- The child: one sync, its events and statements written down as they happen.

struct ChildState {
  std::thread::id sync_thread;
  std::atomic<long> statements{0};
  long kill_at = -1;       // statement number
  int report = -1;         // the parent's report file
  int trace = -1;          // the statements, for the traced run
  bool committed = false;  // the last statement was a COMMIT
  bool wrote_rows = false;  // the open transaction wrote a file row
};
ChildState child;

void put(int fd, const std::string& line) {
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

int on_statement(unsigned, void*, void*, void* sql) {
  if (std::this_thread::get_id() != child.sync_thread) return 0;
  const char* text = static_cast<const char*>(sql);
  if (text[0] == '-' && text[1] == '-') return 0;  // inside a trigger
  const long n = child.statements++;
  // The COMMIT before this statement has returned: a chunk's when its
  // transaction wrote file rows (others, such as index builds, are not told).
  const std::string_view statement(text);
  if (std::exchange(child.committed, statement.starts_with("COMMIT")) && std::exchange(child.wrote_rows, false))
    put(child.report, "commit @" + std::to_string(n));
  if (statement.starts_with("BEGIN")) child.wrote_rows = false;
  if (statement.find("INSERT INTO library_files") != std::string_view::npos) child.wrote_rows = true;
  if (n == child.kill_at) ::kill(::getpid(), SIGKILL);
  if (child.trace >= 0) {
    std::string line = std::to_string(n) + " " + std::string(text).substr(0, 100);
    for (char& c : line)
      if (c == '\n') c = ' ';
    put(child.trace, line);
  }
  return 0;
}

int trace_connection(sqlite3* handle, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

// KAL_SYNC_STOP: "none", "trace", "kill-listing K", "cancel-listing K",
// "cancel-progress K" or "kill-statement N".
int sync_child_main(const char* database, const char* report, const char* stop) {
  std::istringstream words(stop);
  std::string how;
  long at = -1;
  words >> how >> at;
  child.sync_thread = std::this_thread::get_id();
  child.report = ::open(report, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (how == "trace")
    child.trace = ::open((std::string(report) + ".trace").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (how == "kill-statement") child.kill_at = at;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_connection));
  auto pool = kal::test::open_program_database(database);
  ext::install_server_port(ext::inert_server_port());
  auto guard = imp::try_start();
  if (!guard) return 3;
  long listings = 0, progresses = 0;
  const kal::helper::event::Emitter emit = [&](std::string_view name, std::string payload) {
    const auto value = nlohmann::json::parse(payload);
    if (name == "import-listing") {
      put(child.report, "listing " + value["found"].dump() + " @" + std::to_string(child.statements.load()));
      if (++listings == at && how == "kill-listing") ::kill(::getpid(), SIGKILL);
      if (listings == at && how == "cancel-listing") imp::request_cancel();
    } else if (name == "import-progress") {
      put(child.report,
          "progress " + value["current"].dump() + " @" + std::to_string(child.statements.load()));
      if (++progresses == at && how == "cancel-progress") imp::request_cancel();
    } else if (name == "import-complete") {
      put(child.report,
          "complete " + value["cancelled"].dump() + " @" + std::to_string(child.statements.load()));
    }
  };
  const auto synced = ext::sync_service::sync_library(emit, pool, *guard, library_id);
  pool->close();
  if (!synced) std::fprintf(stderr, "sync: %s\n", synced.error().c_str());
  return synced ? 0 : 2;
}

// The child's sync runs once every static object of the program is built.
class SyncChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* database = std::getenv("KAL_SYNC_DB");
    const char* report = std::getenv("KAL_SYNC_REPORT");
    const char* stop = std::getenv("KAL_SYNC_STOP");
    if (database && report && stop) ::_exit(sync_child_main(database, report, stop));
  }
};
KAL_TEST_ENVIRONMENT(new SyncChild);

// ---- The parent.

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The statement number after " @" in a report line.
long mark_of(const std::string& line) {
  return std::stol(line.substr(line.rfind('@') + 1));
}

// "" when equal, else the first line that differs in each.
std::string first_difference(const std::string& now, const std::string& wanted) {
  if (now == wanted) return "";
  std::istringstream a(now), b(wanted);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(a, la));
    const bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(n) + "\n  now:    " + (ga ? la : "<end>") +
             "\n  wanted: " + (gb ? lb : "<end>");
  }
}

struct Phase {
  std::string name;
  long first = 0, end = 0;  // statements [first, end)
};

// One folder of its own per lane of rounds: database, data folder, report.
struct Lane {
  fs::path root;
  fs::path database() const { return root / "kalvestra.db"; }
  fs::path data() const { return root / "data"; }
  fs::path report() const { return root / "report.txt"; }
};

class SyncKill : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> covers;
    for (int i = 0; i < 3; ++i) covers.push_back(kal::test::make_picture(24 + 8 * i, 24, "jpg").string());
    front_ = std::make_unique<kal::test::SubsonicFront>(dir_.path() / "front", "http://127.0.0.1:9",
                                                        "lecteur", "secret", "cle-api");
    front_->script(
        nlohmann::json{{"_catalogue", {{"songs", song_count}, {"cover_files", covers}, {"playlists", 3}}}}
            .dump());
    auto pool = kal::test::open_program_database(dir_.path() / "template.db");
    exec(*pool,
         "INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key) VALUES (4, 1, "
         "'subsonic', 'Nuage', '" +
             front_->base() +
             "', 'lecteur', 'cle-api');"
             "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, 'Nuage', "
             "4, '1')");
    pool->close();
  }

  // A fresh database from the template and an empty data folder.
  void fresh(const Lane& lane) const {
    fs::remove_all(lane.root);
    fs::create_directories(lane.root);
    fs::copy_file(dir_.path() / "template.db", lane.database());
  }

  kal::test::ProcessResult run_child(const Lane& lane, const std::string& stop) const {
    auto env = kal::test::isolated_env(lane.root / "home");
    kal::test::set_env(env, "XDG_DATA_HOME", lane.data().string());
    kal::test::set_env(env, "KAL_SYNC_DB", lane.database().string());
    kal::test::set_env(env, "KAL_SYNC_REPORT", lane.report().string());
    kal::test::set_env(env, "KAL_SYNC_STOP", stop);
    return kal::test::run_process(kal::test::self_command(), env, std::chrono::seconds(240));
  }

  static std::string dump(const Lane& lane) {
    auto pool = kal::test::open_program_database(lane.database());
    std::string text = kal::test::dump_catalogue(*pool, lane.root, lane.data());
    pool->close();
    return text;
  }

  kal::test::TempDir dir_;
  std::unique_ptr<kal::test::SubsonicFront> front_;
};

// The phases of the traced run, by the statements that open them.
std::vector<Phase> phases_of(const std::vector<std::string>& report, const std::vector<std::string>& trace) {
  long listed = -1, saved = -1;
  for (const auto& line : report) {
    if (line.starts_with("listing ")) listed = mark_of(line);
    if (line.starts_with("progress ")) saved = mark_of(line);
  }
  const auto first_after = [&](long from, std::string_view part) {
    for (const auto& line : trace)
      if (const long n = std::stol(line); n >= from && line.find(part) != std::string::npos) return n;
    return -1L;
  };
  const long regroup = first_after(saved, "FROM library_albums");
  const long favourites = first_after(regroup, "FROM server_outbox");
  const long playlists = first_after(favourites, "profil_id, username FROM media_servers");
  const long stamp = first_after(playlists, "last_sync_at");
  return {{"chunk", listed, saved},
          {"regroup", regroup, favourites},
          {"favourites", favourites, playlists},
          {"playlists", playlists, stamp}};
}

// Lanes run side by side, as many as the cores given to the test (2 to 4).
int lane_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  return std::clamp(cpus, 2, 4);
}

TEST_F(SyncKill, KilledOrCancelledAnywhereThenSyncedEqualsOneSync) {
  const Lane first{dir_.path() / "lane0"};
  fresh(first);
  const std::string empty = dump(first);
  const auto traced = run_child(first, "trace");
  ASSERT_EQ(traced.status, 0) << traced.err;
  const auto report = lines_of(first.report());
  ASSERT_TRUE(report.back().starts_with("complete false"));
  const std::string reference = dump(first);
  ASSERT_NE(reference.find("table library_files (5000)"), std::string::npos);
  ASSERT_NE(reference.find("table playlists (3)"), std::string::npos);
  const auto trace = lines_of(first.report().string() + ".trace");
  const auto phases = phases_of(report, trace);
  // Each range holds its step's own writes.
  const std::pair<std::size_t, const char*> own[] = {{0, "INSERT INTO library_files"},
                                                     {1, "DELETE FROM library_albums"},
                                                     {2, "INSERT INTO track_liked"},
                                                     {3, "INSERT INTO playlist_items"}};
  for (const auto& [at, part] : own) {
    const auto& p = phases[at];
    ASSERT_LT(p.first, p.end) << p.name;
    EXPECT_TRUE(std::ranges::any_of(trace, [&](const std::string& line) {
      const long n = std::stol(line);
      return n >= p.first && n < p.end && line.find(part) != std::string::npos;
    })) << p.name;
  }
  long listing_events = 0, chunk_commits = 0;
  for (const auto& line : report) {
    listing_events += line.starts_with("listing ");
    chunk_commits +=
        line.starts_with("commit ") && mark_of(line) >= phases[0].first && mark_of(line) <= phases[0].end;
  }
  ASSERT_EQ(chunk_commits, song_count / 100);

  // The later phases start from a run killed as its regroup began, so that
  // their rounds do not write the 5,000 songs again; its traced sync numbers
  // their statements (and must give the reference too).
  const fs::path later = dir_.path() / "later";
  {
    fresh(first);
    ASSERT_EQ(run_child(first, "kill-statement " + std::to_string(phases[1].first)).status, 128 + SIGKILL);
    kal::test::open_program_database(first.database())->close();
    fs::create_directories(later);
    fs::copy(first.database(), later / "kalvestra.db");
    if (fs::exists(first.data())) fs::copy(first.data(), later / "data", fs::copy_options::recursive);
    fs::remove(first.report());
    ASSERT_EQ(run_child(first, "trace").status, 0);
    ASSERT_EQ(first_difference(dump(first), reference), "");
  }
  const auto later_phases = phases_of(lines_of(first.report()), lines_of(first.report().string() + ".trace"));
  for (std::size_t i = 1; i < later_phases.size(); ++i) ASSERT_LT(later_phases[i].first, later_phases[i].end);

  // 30 rounds: kills in each phase, cancels while listing and between chunks.
  std::mt19937 random(std::random_device{}());
  const auto pick = [&](long from, long end) {
    return std::uniform_int_distribution<long>(from, end - 1)(random);
  };
  struct Round {
    std::string stop;
    bool later = false;
  };
  std::vector<Round> rounds;
  for (int i = 0; i < 4; ++i)
    rounds.push_back({"kill-listing " + std::to_string(pick(1, listing_events + 1))});
  for (int i = 0; i < 3; ++i)
    rounds.push_back({"cancel-listing " + std::to_string(pick(1, listing_events + 1))});
  for (int i = 0; i < 3; ++i) rounds.push_back({"cancel-progress " + std::to_string(pick(1, 10))});
  for (int i = 0; i < 8; ++i)
    rounds.push_back({"kill-statement " + std::to_string(pick(phases[0].first, phases[0].end))});
  for (std::size_t phase = 1; phase < later_phases.size(); ++phase)
    for (int i = 0; i < 4; ++i)
      rounds.push_back(
          {"kill-statement " + std::to_string(pick(later_phases[phase].first, later_phases[phase].end)),
           true});

  std::atomic<int> untouched{0};
  const auto round = [&](const Lane& lane, const Round& r) {
    SCOPED_TRACE(r.stop + (r.later ? " (later phases)" : ""));
    fresh(lane);
    if (r.later) {
      fs::copy_file(later / "kalvestra.db", lane.database(), fs::copy_options::overwrite_existing);
      if (fs::exists(later / "data")) fs::copy(later / "data", lane.data(), fs::copy_options::recursive);
    }
    const auto cut = run_child(lane, r.stop);
    ASSERT_FALSE(cut.timed_out);
    const bool killed = r.stop.starts_with("kill");
    EXPECT_EQ(cut.status, killed ? 128 + SIGKILL : 0) << cut.err;
    // Songs reported stored: by the progress events and by the chunks' commits.
    long reported = 0, chunks = 0;
    bool cancelled = false;
    for (const auto& line : lines_of(lane.report())) {
      if (line.starts_with("progress ")) reported = std::max(reported, std::stol(line.substr(9)));
      if (line.starts_with("commit ") && !r.later && mark_of(line) >= phases[0].first &&
          mark_of(line) <= phases[0].end)
        ++chunks;
      if (line.starts_with("complete true")) cancelled = true;
    }
    reported = std::max(reported, 100 * chunks);
    EXPECT_EQ(cancelled, !killed);
    {
      auto pool = kal::test::open_program_database(lane.database());
      EXPECT_EQ(text_of(*pool, "SELECT group_concat(integrity_check) FROM pragma_integrity_check"), "ok");
      // The first `stored` songs of the listing, whole chunks, every reported one among them.
      const long stored = std::stol(text_of(*pool, "SELECT count(*) FROM library_files"));
      EXPECT_GE(stored, reported);
      EXPECT_TRUE(stored % 100 == 0 || stored == song_count) << stored;
      EXPECT_EQ(text_of(*pool,
                        "SELECT count(*) FROM library_files WHERE CAST(substr(path, instr(path, '/so') + 3) "
                        "AS INTEGER) < " +
                            std::to_string(stored)),
                std::to_string(stored));
      EXPECT_EQ(text_of(*pool, "SELECT count(*) FROM library_tracks"), std::to_string(stored));
      pool->close();
    }
    // A cut while listing writes nothing: the database is the template's,
    // whose next sync is the reference run itself; two such rounds sync again.
    if (r.stop.find("listing") != std::string::npos) {
      EXPECT_EQ(first_difference(dump(lane), empty), "");
      if (untouched++ >= 2) return;
    }
    const auto again = run_child(lane, "none");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(first_difference(dump(lane), reference), "");
  };
  // The later rounds stay in the first lane: the copied rows name its data folder.
  std::vector<Round> early, late;
  for (auto& r : rounds) (r.later ? late : early).push_back(std::move(r));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> lanes;
  for (int i = 0; i < lane_count(); ++i)
    lanes.emplace_back([&, i] {
      const Lane lane{dir_.path() / ("lane" + std::to_string(i))};
      if (i == 0)
        for (std::size_t at = 0; at < late.size() && !HasFailure(); ++at) round(lane, late[at]);
      for (std::size_t at; (at = next++) < early.size() && !HasFailure();) round(lane, early[at]);
    });
  for (auto& lane : lanes) lane.join();
}

}  // namespace
