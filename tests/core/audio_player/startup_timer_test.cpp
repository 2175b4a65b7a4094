/*
 * Checks how a StartupTimer measures the steps of a start, sums them up in one line and logs it. A
 * hand-moved clock is passed in, so the durations are exact. Each test advances the clock, marks a
 * step, and then reads the marks, the summary or the log.
 */
#include "core/audio_player/startup_timer.hpp"

#include <gtest/gtest.h>

#include "support/log_mark.hpp"
#include "support/test_files.hpp"

namespace {

using kal::core::audio_player::StartupTimer;
using namespace std::chrono_literals;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

// A clock the test moves by hand.
struct FakeClock {
  // Starts well above zero, leaving room to step back.
  StartupTimer::Clock::time_point t{std::chrono::seconds(1000)};
  StartupTimer::Now now() {
    // The callable points at this object, so the clock must outlive the timer and stay in place.
    return [this] { return t; };
  }
};

TEST(StartupTimer, MarksAreWholeMillisecondsSinceThePreviousOne) {
  FakeClock clock;
  StartupTimer timer(clock.now());
  // 5.999 ms must be cut to 5, not rounded to 6.
  clock.t += 5ms + 999us;
  timer.mark("a");
  clock.t += 1s + 40ms;
  timer.mark("b");
  clock.t -= 3ms;  // the clock went back
  timer.mark("c");
  ASSERT_EQ(timer.marks().size(), 3u);
  EXPECT_EQ(timer.marks()[0].label, "a");
  EXPECT_EQ(timer.marks()[0].ms, 5u);
  EXPECT_EQ(timer.marks()[1].ms, 1040u);
  // A step back in time counts as 0 rather than wrapping to a huge unsigned number.
  EXPECT_EQ(timer.marks()[2].ms, 0u);
}

TEST(StartupTimer, SummaryOrdersLongestFirstKeepingTies) {
  FakeClock clock;
  StartupTimer timer(clock.now());
  clock.t += 5ms;
  timer.mark("a");
  clock.t += 40ms;
  timer.mark("b");
  clock.t += 5ms;
  timer.mark("c");
  // 5 + 40 + 5 gives the 50 ms total; a and c tie and keep the order in which they were marked.
  EXPECT_EQ(timer.summary("AirPlay").line, "⏱ Démarrage : 50 ms via AirPlay — b 40 ms · a 5 ms · c 5 ms");
}

TEST(StartupTimer, LevelChangesAt500Ms) {
  // The limit is inclusive: 500 ms is already slow.
  const std::pair<std::chrono::milliseconds, bool> cases[] = {{499ms, false}, {500ms, true}, {0ms, false}};
  for (const auto& [total, slow] : cases) {
    FakeClock clock;
    StartupTimer timer(clock.now());
    clock.t += total;
    timer.mark("ouverture du fichier");
    const auto s = timer.summary("ALSA exclusive (hw:)");
    EXPECT_EQ(s.slow, slow) << total.count();
    const std::string head = slow ? "⏱ Démarrage lent : " : "⏱ Démarrage : ";
    EXPECT_EQ(s.line, head + std::to_string(total.count()) +
                          " ms via ALSA exclusive (hw:) — ouverture du fichier " +
                          std::to_string(total.count()) + " ms");
  }
}

TEST(StartupTimer, FinishLogsASlowStartAsAWarning) {
  FakeClock clock;
  StartupTimer timer(clock.now());
  clock.t += 700ms;
  timer.mark("premier bloc décodé");
  // Taken just before finish, so the text read back starts there.
  kal::test::LogMark mark;
  std::move(timer).finish("Sortie partagée");
  const std::string log = mark.since();
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  EXPECT_NE(log.find("⏱ Démarrage lent : 700 ms via Sortie partagée — premier bloc décodé 700 ms"),
            std::string::npos)
      << log;
}

// Time that was not marked still counts in the total.
TEST(StartupTimer, WithoutMarksTheListIsEmpty) {
  FakeClock clock;
  StartupTimer timer(clock.now());
  clock.t += 12ms;
  EXPECT_EQ(timer.summary("x").line, "⏱ Démarrage : 12 ms via x — ");
}

}  // namespace
