// A tag batch killed with SIGKILL at random moments: a child (this binary
// run again) writes 120 FLAC and MP3 files with write_tags_each, half in
// place and half adding a cover (rebuilt), printing each event; the parent
// kills it after a random number of events, settles the interrupted writes
// as start-up does, checks every file and the journal, then undoes the batch.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "commands/tags/batch_command.hpp"
#include "commands/tags/rename_command.hpp"
#include "commands/tags/tag_command.hpp"
#include "core/audio_metadata/injector/atomic_write.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/single_file.hpp"
#include "support/audio_fixtures.hpp"
#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
namespace tags = kal::commands::tags;
using kal::platform::json::Json;

// Two processes share the work directory, its database and one pipe. The test spawns its own
// executable with two environment variables set; a static initializer sees them and runs
// child_main before any test can start. The child's lines come back through LineReader, and the
// count of progress events decides when the kill falls. After it, the parent compares the tags
// read from disk with values computed from the masters and the file index, so name_of, edit_of,
// old_of and new_of must agree on what index i means. Files and database are reset from the
// masters at the start of a round.
constexpr int file_count = 120;
// Rounds per run: KAL_BATCH_KILL_ROUNDS (25 for a thorough run), else a
// few: each costs about 7 s.
int rounds() {
  // A value that is not a number reads as 0 and is raised to 1, so a set variable still runs one
  // round.
  const char* n = std::getenv("KAL_BATCH_KILL_ROUNDS");
  return n ? std::max(1, std::atoi(n)) : 3;
}

// Odd indexes are MP3 and even ones FLAC: 3 gives "t3.mp3" and 4 gives "u4.flac". The same parity
// picks the master and the expected checksum further down.
std::string name_of(int i) {
  return (i % 2 ? "t" : "u") + std::to_string(i) + (i % 2 ? ".mp3" : ".flac");
}

// The cover follows i % 4 and the format i % 2, so both formats meet both kinds of write: 0 and 1
// get text only, 2 and 3 also get the cover. The track number is sent as text, while new_of
// expects it back as a number.
Json edit_of(int i, const std::string& cover) {
  Json edit = {{"title", "Neu " + std::to_string(i)}, {"track_number", std::to_string(i + 1)}};
  if (i % 4 >= 2) edit["cover"] = {{"path", cover}, {"picture_type", 3}};
  return edit;
}

kal::state::AppState state_on(const fs::path& database) {
  kal::state::AppState state;
  state.pool = kal::test::open_program_database(database);
  state.dlna_server = std::make_shared<kal::state::DlnaSlot>();
  state.batch_registry = std::make_shared<kal::state::BatchRegistry>();
  return state;
}

// The child: the batch over KAL_BATCH_KILL_DIR, each event printed as one
// line; "job {id}" once the command answers.
int child_main(const fs::path& dir, const std::string& cover) {
  // The return value becomes the child's exit status: 5 for an edit that does not parse, 2 when
  // the command refuses the batch, 4 for an exception, and 0 otherwise, even if the wait below
  // runs out.
  try {
    auto state = state_on(dir / "kalvestra.db");
    std::promise<void> done;
    // The factory has to be in place before write_tags_each is called, since the events are the
    // parent's only measure of progress. Both lambdas hold a reference to done, which lives until
    // this function returns.
    tags::set_batch_emitter_factory([&done](kal::platform::shell::App&) {
      return [&done](std::string_view name, std::string payload) {
        // The line is built first and handed to write() directly. Text held in a stdio buffer
        // would be lost with SIGKILL, and the parent would count fewer events than were emitted.
        const std::string line = std::string(name) + " " + payload + "\n";
        (void)!::write(1, line.data(), line.size());
        if (name == "batch-done") done.set_value();
      };
    });
    std::vector<kal::core::tag_edit::TagEditItem> items;
    for (int i = 0; i < file_count; ++i) {
      auto edit = kal::platform::json::read<kal::core::tag_edit::TagEditPayload>(edit_of(i, cover));
      if (!edit) return 5;
      items.push_back({(dir / name_of(i)).string(), std::move(*edit)});
    }
    auto app = kal::platform::shell::App::detached(nullptr, nullptr);
    auto job = tags::write_tags_each(state, app, items);
    const std::string line = job ? "job " + *job + "\n" : "error " + job.error() + "\n";
    (void)!::write(1, line.data(), line.size());
    if (!job) return 2;
    // The command answers with a job id while the batch may still be running, so the child stays
    // alive here until "batch-done" or for at most 120 s.
    done.get_future().wait_for(std::chrono::seconds(120));
    return 0;
  } catch (...) {
    return 4;
  }
}

// Runs during static initialization, ahead of main, so the spawned copy never reaches the tests
// and cannot spawn children of its own. _exit ends it without running static destructors or exit
// handlers. In the parent the variables are not both set and this yields 0.
[[maybe_unused]] const int kill_child = [] {
  const char* dir = std::getenv("KAL_BATCH_KILL_DIR");
  const char* cover = std::getenv("KAL_BATCH_KILL_COVER");
  if (dir && cover) ::_exit(child_main(dir, cover));
  return 0;
}();

// mutagen reads every file in one run: "" when all open, else the failures.
std::string mutagen_opens(const std::vector<fs::path>& files) {
  // mutagen.File gives None for a type it does not recognise, and such paths are listed. An
  // exception on a damaged file ends the script with a non-zero status instead, which the caller
  // sees as the error text. With nothing to list, print still emits a newline, hence the
  // comparison with "\n". The list of files must not be empty, because the first one supplies the
  // directory.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import sys, mutagen\n"
                                   "bad = [p for p in sys.argv[1:] if mutagen.File(p) is None]\n"
                                   "print(' '.join(bad))\n"};
  for (const auto& f : files) argv.push_back(f.string());
  auto r = kal::test::run_process(argv, kal::test::isolated_env(files.front().parent_path()),
                                  std::chrono::seconds(60));
  if (r.status != 0) return "mutagen failed: " + r.err;
  return r.out == "\n" ? "" : r.out;
}

// Hashes the decoded audio alone: "-map 0:a" leaves an embedded cover out, so new tags or a new
// picture do not change the result, while damaged audio data does.
std::string audio_md5(const fs::path& file) {
  return kal::test::run_process(
             {"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"},
             kal::test::isolated_env(file.parent_path()), std::chrono::seconds(60))
      .out;
}

// A read error becomes an object holding just "error", so an unreadable file matches neither the
// old nor the new values and the failed comparison prints the reason.
Json fields(const fs::path& file) {
  auto t = tags::read_track_tags(file.string());
  if (!t) return Json{{"error", t.error()}};
  return Json(*t);
}

// A line of the child's output, or none at its end or after the deadline.
struct LineReader {
  int fd;
  std::string buffer;
  std::optional<std::string> next(std::chrono::steady_clock::time_point deadline) {
    while (true) {
      // Lines already buffered are handed out before the deadline is looked at, so they are still
      // returned once it has passed. One read may bring several lines or part of one; the
      // remainder stays in the buffer for the next call.
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      // Zero means that no writer holds the pipe any more. An unfinished last line, cut off by the
      // kill, is then dropped and not returned.
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

TEST(BatchKill, EveryFileIsOldOrNewAndTheUndoBringsBackTheOldValues) {
  kal::test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path masters = dir.path() / "masters";
  const fs::path work = dir.path() / "work";
  fs::create_directories(masters);
  fs::create_directories(work);
  // Two tagged originals.
  kal::test::AudioFixture flac;
  flac.sox = true;
  flac.codec_args = {"-b", "16"};
  kal::test::AudioFixture mp3;
  mp3.codec = "libmp3lame";
  mp3.extension = "mp3";
  const fs::path master_flac = masters / "m.flac";
  const fs::path master_mp3 = masters / "m.mp3";
  // The tags are written to copies, so the fixture files themselves stay as they were made.
  fs::copy_file(kal::test::make_audio_fixture(flac), master_flac);
  fs::copy_file(kal::test::make_audio_fixture(mp3), master_mp3);
  // The old title "Alt" differs from every "Neu i", which keeps old and new apart even for i = 8,
  // whose new track number 9 equals the old one.
  ASSERT_EQ(kal::test::mutagen_tag(
                "vorbis", master_flac,
                R"({"fields":[["TITLE","Alt"],["ARTIST","Lune"],["GENRE","Jazz"],["TRACKNUMBER","9"]]})"),
            "");
  ASSERT_EQ(kal::test::mutagen_tag(
                "id3", master_mp3,
                R"({"version":4,"frames":[{"id":"TIT2","text":["Alt"]},{"id":"TPE1","text":["Lune"]},)"
                R"({"id":"TCON","text":["Jazz"]},{"id":"TRCK","text":["9"]}]})"),
            "");
  const fs::path cover = kal::test::make_picture(64, 64, "png");
  const Json old_flac = fields(master_flac);
  const Json old_mp3 = fields(master_mp3);
  const std::string md5_flac = audio_md5(master_flac);
  const std::string md5_mp3 = audio_md5(master_mp3);
  auto old_of = [&](int i) { return i % 2 ? old_mp3 : old_flac; };
  // Starts from the old values, so artist and genre must survive the edit. Only the title and
  // track number are replaced; the cover is not part of the comparison.
  auto new_of = [&](int i) {
    Json t = old_of(i);
    t["title"] = "Neu " + std::to_string(i);
    t["track_number"] = i + 1;
    return t;
  };
  auto restore_files = [&] {
    for (int i = 0; i < file_count; ++i)
      fs::copy_file(i % 2 ? master_mp3 : master_flac, work / name_of(i),
                    fs::copy_options::overwrite_existing);
  };
  // The library holding the 120 files, kept as a master database.
  restore_files();
  // Tracks are imported under their paths in work. A copy of this database stays valid in each
  // round because restore_files puts the same names back in the same place.
  const fs::path master_db = masters / "kalvestra.db";
  {
    auto state = state_on(master_db);
    kal::test::exec(*state.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    namespace imp = kal::service::library::import;
    const auto context = imp::create_context(state.pool);
    for (int i = 0; i < file_count; ++i)
      ASSERT_TRUE(imp::save_track_to_library((work / name_of(i)).string(), std::nullopt, context, 1, false));
    // Moves the write-ahead log into the main file, since only kalvestra.db is copied later. Rows
    // left in the log would not be in the copies.
    kal::test::exec(*state.pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    state.pool->close();
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  // Printed with any failure. The seed repeats the random draws, though not the exact scheduling
  // of the two processes.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::string self = fs::read_symlink("/proc/self/exe").string();
  int killed_before_job = 0;
  const int total_rounds = rounds();
  for (int round = 0; round < total_rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    restore_files();
    // The log and shared-memory files belong to the previous round's database. Left behind, they
    // would sit beside a fresh copy they do not match.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + "/kalvestra.db" + suffix);
    fs::copy_file(master_db, work / "kalvestra.db");

    std::vector<std::string> env = kal::test::isolated_env(dir.path());
    // The same value this process set for itself, so parent and child agree on the data directory.
    kal::test::set_env(env, "XDG_DATA_HOME", (dir.path() / "data").string());
    env.push_back("KAL_BATCH_KILL_DIR=" + work.string());
    env.push_back("KAL_BATCH_KILL_COVER=" + cover.string());
    // These pointers refer into the strings of env, so env must be complete before this loop and
    // stay unchanged until the spawn: a further push_back could move the strings.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. The parent closes its own
    // write end after the spawn; otherwise the pipe would never report its end once the child is
    // dead.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char* argv[] = {self.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);

    // A few rounds are killed while the child starts, before any job id.
    const int kill_after = std::max(0, static_cast<int>(rng() % (file_count + 6)) - 5);
    LineReader reader{pipe_fds[0], {}};
    int events = 0;
    bool job = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // kill_after lies between 0 and 120. The draw is 0 to 125 less 5, so 0 to 5 all give 0 and the
    // loop reads nothing, while 125 gives 120. The loop also stops early when the child ends or
    // the deadline passes.
    while (events < kill_after) {
      auto line = reader.next(deadline);
      if (!line) break;
      if (line->starts_with("job ")) job = true;
      if (line->starts_with("batch-progress ")) ++events;
      ASSERT_FALSE(line->starts_with("error ")) << *line;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));  // where the kill falls, not a wait
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child here means it can no longer write when the files are settled and read
    // below.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (auto line = reader.next(std::chrono::steady_clock::now()))
      if (line->starts_with("job ")) job = true;
    ::close(pipe_fds[0]);

    // Has to come before the first look at the files, because the checks accept only complete old
    // or complete new values.
    kal::core::audio_metadata::injector::atomic_write::finish_interrupted_writes();
    std::vector<fs::path> files;
    for (int i = 0; i < file_count; ++i) files.push_back(work / name_of(i));
    EXPECT_EQ(mutagen_opens(files), "");
    int changed = 0;
    for (int i = 0; i < file_count; ++i) {
      const Json now = fields(files[i]);
      // The whole object is compared, so a file with the new title and the old track number
      // matches neither side and fails.
      if (now == new_of(i))
        ++changed;
      else
        EXPECT_EQ(now, old_of(i)) << files[i];
    }
    // The files around the kill decode as before (the others were either
    // not touched or written whole, as their fields show).
    for (int i = std::max(0, events - 3); i < std::min(file_count, events + 6); ++i) {
      // With 50 events seen, files 47 to 55 are decoded. The expected checksum is the master's
      // whether or not the file was edited, as a tag write must leave the audio alone.
      EXPECT_EQ(audio_md5(files[i]), i % 2 ? md5_mp3 : md5_flac) << files[i];
      EXPECT_FALSE(kal::test::ffprobe_json(files[i]).empty()) << files[i];
    }

    // Opened only after the child is gone; SQLite then recovers what the child had committed to
    // its write-ahead log.
    auto state = state_on(work / "kalvestra.db");
    const std::string batches = kal::test::text_of(*state.pool, "SELECT count(*) FROM batch_journal");
    // The absence of a job line does not prove that no batch was recorded, so the journal decides.
    // With an empty journal no file may have changed; with a recorded batch the round goes on to
    // the undo.
    if (!job) {
      if (batches == "0") {
        ++killed_before_job;
        EXPECT_EQ(changed, 0);
      }
    } else {
      EXPECT_EQ(batches, "1");
    }
    if (batches == "1") {
      // Holds however early the kill came: a batch in the journal must already carry the old tags
      // of all 120 files, or the undo could not restore those changed first.
      EXPECT_EQ(kal::test::text_of(*state.pool,
                                   "SELECT count(*) FROM batch_journal_items WHERE tags_before IS NOT NULL"),
                std::to_string(file_count));
      auto app = kal::platform::shell::App::detached(nullptr, nullptr);
      const std::string id = kal::test::text_of(*state.pool, "SELECT id FROM batch_journal");
      auto undone = tags::undo_batch(state, app, id);
      ASSERT_TRUE(undone) << undone.error();
      // Files the batch never reached count as succeeded too, so the total is 120 and not the
      // number changed.
      EXPECT_EQ(Json::parse(undone->text)["succeeded"], file_count);
      for (int i = 0; i < file_count; ++i) EXPECT_EQ(fields(files[i]), old_of(i)) << files[i];
    }
    state.pool->close();
    // Counted after the undo, so leftovers of its writes would show as well as the child's. The
    // prefix test skips the database with its log and shared-memory files.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
      const auto name = entry.path().filename().string();
      if (!name.starts_with("kalvestra.db")) ++entries;
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(file_count)) << "a temporary file remains";
    // The child's undo records are settled; this process keeps one voided
    // record per writing thread.
    const auto pending = kal::core::audio_metadata::injector::atomic_write::pending_dir();
    if (fs::exists(pending)) {
      for (const auto& entry : fs::directory_iterator(pending)) {
        // The dash ends the process id in the name, so child 123 is not confused with a record of
        // process 1234.
        EXPECT_FALSE(entry.path().filename().string().starts_with(std::to_string(child) + "-"))
            << entry.path();
      }
    }
  }
  std::cout << "seed " << seed << ", " << killed_before_job << " round(s) killed before the job id\n";
}

}  // namespace KAL_UNITY_ID
}  // namespace
