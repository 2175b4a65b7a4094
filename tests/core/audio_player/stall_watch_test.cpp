/*
 * Drives a StallWatch through scripted series of looks and compares its verdict after each one.
 * The test supplies the time itself, so nothing sleeps and the results don't depend on machine
 * speed. A last check covers the message text.
 */
#include "core/audio_player/stall_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using kal::core::audio_player::StallWatch;

// Looks 100 ms apart at a watch with a 300 ms limit: only a count that stands
// still while music waits and nothing holds it counts towards the limit.
TEST(StallWatch, OnlyAStillCountWithMusicWaitingAndNothingHoldingItStalls) {
  // The first three fields go into the watch, and `stalled` is the answer expected from that look.
  struct Look {
    std::uint64_t taken;
    bool waiting;
    bool held;
    bool stalled;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  // The limit runs from the look that first sees the count, not from construction: a count first
  // seen at 100 ms stalls at 400 ms, not at 300 ms. A hold seen at 300 ms likewise moves the stall
  // to 600 ms.
  const std::vector<Case> cases = {
      {"a moving count",
       {{1, true, false, false},
        {2, true, false, false},
        {3, true, false, false},
        {4, true, false, false},
        {5, true, false, false}}},
      {"a still count",
       {{1, true, false, false}, {1, true, false, false}, {1, true, false, false}, {1, true, false, true}}},
      {"nothing waits (an empty ring)",
       {{1, false, false, false},
        {1, false, false, false},
        {1, false, false, false},
        {1, false, false, false}}},
      {"paused",
       {{1, true, true, false}, {1, true, true, false}, {1, true, true, false}, {1, true, true, false}}},
      {"a pause starts the limit again",
       {{1, true, false, false},
        {1, true, false, false},
        {1, true, true, false},
        {1, true, false, false},
        {1, true, false, false},
        {1, true, false, true}}},
      {"a move after a long still",
       {{1, true, false, false},
        {1, true, false, false},
        {2, true, false, false},
        {2, true, false, false},
        {2, true, false, false},
        {2, true, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = StallWatch::Clock::time_point{} + 1h;
    // A new watch per case keeps counts and times from leaking between cases.
    StallWatch watch(300ms, start);
    auto now = start;
    std::size_t i = 0;
    for (const Look& look : c.looks) {
      now += 100ms;
      EXPECT_EQ(watch.stalled(look.taken, look.waiting, look.held, now), look.stalled) << "look " << i++;
    }
  }
  EXPECT_EQ(StallWatch(30s).text(), "sortie audio bloquée : rien pris depuis 30 s");
}

}  // namespace
