// The batch runner with a recording emitter and per-file operations held by
// latches: waves, path order, the three cancel cases, crashes.
#include "core/batch/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {
namespace batch = kal::core::batch;
using nlohmann::ordered_json;

// Runs batch::run with operations that log, wait, set the cancel flag or throw, then compares the
// returned report and its JSON text with the progress events. Recorder parses each payload and
// stores it in arrival order, so an index into its list stands for a position in the reporting
// order. Files are numbered from 1, and an operation recovers its number from the path to choose
// its behaviour. The recorded events and logs are read without a lock, but only after batch::run
// has returned.
struct Recorder {
  std::mutex mutex;
  std::vector<ordered_json> progress;

  kal::helper::event::Emitter emitter() {
    // The closure keeps a pointer to this Recorder, so the Recorder must outlive the run that uses
    // the emitter.
    return [this](std::string_view name, std::string payload) {
      EXPECT_EQ(name, "batch-progress");
      std::lock_guard lock(mutex);
      progress.push_back(ordered_json::parse(payload));
    };
  }
};

std::vector<std::string> files(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("/m/" + std::to_string(i) + ".flac");
  return out;
}

// Skips the three characters of "/m/"; std::stoi then stops at the dot, so "/m/5.flac" gives 5.
int index_of(const std::string& path) {
  return std::stoi(path.substr(3));
}

// Bounds the wait on another file, so a runner that never overlaps files makes a test fail instead
// of hang.
constexpr auto deadline = std::chrono::seconds(30);

TEST(BatchRunner, WavesOfThreeReportedInPathOrder) {
  Recorder rec;
  std::mutex mutex;
  std::vector<std::pair<char, int>> log;  // 's'tart / 'e'nd of file i
  const auto paths = files(7);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto report =
      batch::run(rec.emitter(), "job", paths, flag, 3, [&](const std::string& path) -> kal::Result<void> {
        const int i = index_of(path);
        {
          // The lock is released between the two entries, so files of the same wave can interleave
          // in the log.
          std::lock_guard lock(mutex);
          log.push_back({'s', i});
        }
        std::lock_guard lock(mutex);
        log.push_back({'e', i});
        // File 5 sits in the middle of the second wave (4, 5, 6), which shows that a failure does
        // not stop the files after it.
        if (i == 5) return kal::fail("illisible");
        return {};
      });
  EXPECT_EQ(report.total, 7u);
  EXPECT_EQ(report.succeeded, 6u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].path, "/m/5.flac");
  EXPECT_EQ(report.failures[0].error, "illisible");
  EXPECT_FALSE(report.cancelled);
  // Every file of a wave ends before any of the next wave starts.
  auto wave = [](int i) { return (i - 1) / 3; };
  // With a width of 3, files 1 to 3 are wave 0, files 4 to 6 wave 1 and file 7 wave 2. The start
  // of file 7 must therefore come after the ends of 4, 5 and 6.
  for (std::size_t a = 0; a < log.size(); ++a) {
    if (log[a].first != 's') continue;
    int earlier_ends = 0;
    for (std::size_t b = 0; b < a; ++b)
      if (log[b].first == 'e' && wave(log[b].second) == wave(log[a].second) - 1) ++earlier_ends;
    if (wave(log[a].second) > 0) {
      EXPECT_EQ(earlier_ends, 3) << "file " << log[a].second;
    }
    for (std::size_t b = a + 1; b < log.size(); ++b)
      EXPECT_GE(wave(log[b].second), wave(log[a].second)) << "file " << log[b].second;
  }
  ASSERT_EQ(rec.progress.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const auto& p = rec.progress[i];
    // "failed" is a running count: events 1 to 4 carry 0, events 5 to 7 carry 1.
    EXPECT_EQ(p, (ordered_json{{"job_id", "job"},
                               {"done", i + 1},
                               {"total", 7},
                               {"failed", i + 1 >= 5 ? 1 : 0},
                               {"current", paths[i]}}));
  }
  EXPECT_EQ(
      batch::report_json(report),
      R"({"job_id":"job","total":7,"succeeded":6,"failures":[{"path":"/m/5.flac","error":"illisible"}],)"
      R"("cancelled":false})");
}

TEST(BatchRunner, LaterFileFinishingFirstIsReportedInOrder) {
  Recorder rec;
  std::promise<void> third_done;
  auto gate = third_done.get_future().share();
  // The first file waits until the third has finished: both run at once.
  auto report =
      batch::run(rec.emitter(), "j", files(3), nullptr, 3, [&](const std::string& path) -> kal::Result<void> {
        const int i = index_of(path);
        // Run one after another, file 1 would wait out the deadline and fail, because only file 3
        // opens the gate. Three successes therefore prove that they overlapped.
        if (i == 1 && gate.wait_for(deadline) != std::future_status::ready) return kal::fail("no third file");
        if (i == 3) third_done.set_value();
        return {};
      });
  EXPECT_EQ(report.succeeded, 3u);
  ASSERT_EQ(rec.progress.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rec.progress[i]["current"], "/m/" + std::to_string(i + 1) + ".flac");
}

TEST(BatchRunner, CancelIsReadBetweenWaves) {
  struct Case {
    const char* name;
    int cancel_at;  // the file whose operation sets the flag; 0: before the run
    bool cancelled;
    std::size_t reported;
  };
  // A flag set by file 1 still lets files 2 and 3 finish, hence 3 reported. File 7 is alone in the
  // last wave, and no wave is left to skip, so that run does not count as cancelled.
  const Case cases[] = {
      {"during the first wave", 1, true, 3},
      {"during the last wave", 7, false, 7},
      {"before the first check", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    auto flag = std::make_shared<std::atomic<bool>>(c.cancel_at == 0);
    auto report =
        batch::run(rec.emitter(), "j", files(7), flag, 3, [&](const std::string& path) -> kal::Result<void> {
          if (index_of(path) == c.cancel_at) flag->store(true);
          return {};
        });
    EXPECT_EQ(report.cancelled, c.cancelled);
    EXPECT_EQ(report.total, 7u);
    EXPECT_EQ(report.succeeded + report.failures.size(), c.reported);
    EXPECT_EQ(rec.progress.size(), c.reported);
  }
}

TEST(BatchRunner, EmptyListCrashedTaskAndLowConcurrency) {
  Recorder rec;
  auto empty = batch::run(rec.emitter(), "j", {}, nullptr, 3, [](const std::string&) -> kal::Result<void> {
    ADD_FAILURE();
    return {};
  });
  EXPECT_EQ(batch::report_json(empty),
            R"({"job_id":"j","total":0,"succeeded":0,"failures":[],"cancelled":false})");
  EXPECT_TRUE(rec.progress.empty());

  std::atomic<int> running{0};
  auto crashed =
      batch::run(rec.emitter(), "j", files(3), nullptr, 0, [&](const std::string& path) -> kal::Result<void> {
        EXPECT_EQ(++running, 1);  // a concurrency of 0 acts as 1
        // Lowered before the throw, so that a crash in file 2 does not leave the count raised for
        // file 3.
        --running;
        if (index_of(path) == 2) throw std::runtime_error("boum");
        return {};
      });
  EXPECT_EQ(crashed.succeeded, 2u);
  ASSERT_EQ(crashed.failures.size(), 1u);
  // The exception's text becomes the file's error behind a fixed prefix, and file 3 still runs.
  EXPECT_EQ(crashed.failures[0].error, "tâche interrompue : boum");
  EXPECT_EQ(rec.progress.size(), 3u);
  EXPECT_EQ(rec.progress[2]["failed"], 1);
}

}  // namespace
