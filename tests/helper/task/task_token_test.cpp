/*
 * Checks how one set of flags admits a single token at a time: start() either takes `running` and
 * yields a token or yields nothing, and destroying the token gives `running` back. Cancellation
 * travels the other way, set on the flags through request_cancel() and read through the token,
 * whose sleep() stops early on it. Two of the sleep tests pass a recorder in place of the wait, so
 * steps are compared without time passing; the last one really sleeps. Each test has its own
 * static flags and so sees no other test's state.
 */
#include "helper/task/task_token.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kal::helper::task::TaskFlags;
using kal::helper::task::TaskToken;
using std::chrono::milliseconds;

TEST(TaskToken, OneTokenPerFlagsAndCancelClearedOnStart) {
  static TaskFlags flags;
  EXPECT_FALSE(flags.request_cancel());
  EXPECT_FALSE(flags.cancel.load());  // nothing was running: nothing to cancel
  {
    std::optional<TaskToken> token = TaskToken::start(flags);
    ASSERT_TRUE(token);
    EXPECT_TRUE(flags.running.load());
    EXPECT_FALSE(TaskToken::start(flags));
    EXPECT_FALSE(token->is_cancelled());
    EXPECT_TRUE(flags.request_cancel());
    EXPECT_TRUE(token->is_cancelled());
  }
  EXPECT_FALSE(flags.running.load());
  EXPECT_TRUE(flags.cancel.load());  // left as it was; the next start clears it
  std::optional<TaskToken> next = TaskToken::start(flags);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->is_cancelled());
  EXPECT_EQ(kal::helper::task::busy_code, "deja_en_cours");
}

TEST(TaskToken, ConcurrentStartsGiveExactlyOneToken) {
  static TaskFlags flags;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    // Sized before the threads start, so each one writes its own element without a lock. The
    // winner's token also stays alive here after its thread ends; were it destroyed inside the
    // thread, `running` would clear and a later thread could win the same round.
    std::vector<std::optional<TaskToken>> tokens(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        tokens[t] = TaskToken::start(flags);
        if (tokens[t]) ++winners;
      });
    }
    go.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(winners.load(), 1);
    // Destroys the winning token, without which no start in the next round could succeed.
    tokens.clear();
    EXPECT_FALSE(flags.running.load());
  }
}

TEST(TaskToken, RunningClearsOnEveryWayOut) {
  static TaskFlags flags;
  const auto early_return = [](bool stop) {
    auto token = TaskToken::start(flags);
    if (!token || stop) return;
  };
  early_return(true);
  EXPECT_FALSE(flags.running.load());
  const auto throwing = [] {
    auto token = TaskToken::start(flags);
    throw std::runtime_error("job failed");
  };
  EXPECT_THROW(throwing(), std::runtime_error);
  EXPECT_FALSE(flags.running.load());
  {
    auto token = TaskToken::start(flags);
    ASSERT_TRUE(token);
    TaskToken moved = std::move(*token);
    token.reset();  // the moved-from token holds nothing
    EXPECT_TRUE(flags.running.load());
  }
  EXPECT_FALSE(flags.running.load());
}

TEST(TaskToken, SleepSteps) {
  static TaskFlags flags;
  auto token = TaskToken::start(flags);
  ASSERT_TRUE(token);
  struct Case {
    std::uint64_t ms;
    std::vector<long> steps;
  };
  static const Case cases[] = {
      {250, {100, 100, 50}}, {0, {}}, {1, {1}}, {100, {100}}, {101, {100, 1}}, {300, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    std::vector<long> steps;
    // The wait is cut into steps of at most 100 ms with the remainder last: 250 gives 100, 100,
    // 50, and 0 never calls the recorder.
    token->sleep(c.ms, [&](milliseconds step) { steps.push_back(step.count()); });
    EXPECT_EQ(steps, c.steps) << c.ms;
  }
}

TEST(TaskToken, SleepEndsWhenCancelled) {
  static TaskFlags flags;
  auto token = TaskToken::start(flags);
  ASSERT_TRUE(token);
  std::vector<long> steps;
  const auto record = [&](milliseconds step) {
    steps.push_back(step.count());
    if (steps.size() == 2) flags.request_cancel();
  };
  token->sleep(1000, record);
  EXPECT_EQ(steps, (std::vector<long>{100, 100}));

  steps.clear();
  token->sleep(250, record);  // cancelled before the call: no wait at all
  EXPECT_TRUE(steps.empty());
}

// The real sleeper, cancelled from another thread, ends within a step.
TEST(TaskToken, RealSleepIsCutShort) {
  static TaskFlags flags;
  auto token = TaskToken::start(flags);
  ASSERT_TRUE(token);
  // `flags` is static, so the lambda can use it without a capture.
  std::thread stopper([] {
    std::this_thread::sleep_for(milliseconds(50));
    flags.request_cancel();
  });
  const auto before = std::chrono::steady_clock::now();
  token->sleep(60'000);
  const auto waited = std::chrono::steady_clock::now() - before;
  stopper.join();
  EXPECT_TRUE(token->is_cancelled());
  EXPECT_LT(waited, std::chrono::seconds(30));  // far below the minute asked for
}

}  // namespace
