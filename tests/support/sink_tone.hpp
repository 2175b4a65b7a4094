#pragma once
// Which of two null sinks a playing tone reaches: a second of each monitor
// (stereo float at `rate`), the tone clear above 20 dB on `heard`, nothing
// but zeros on `silent`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "support/service.hpp"
#include "support/sound_server.hpp"
#include "support/spectrum.hpp"

namespace kal::test {

inline void expect_tone_only_on(SoundServer& server, const std::string& heard, const std::string& silent,
                                double tone_hz, double rate = 48000) {
  auto on_heard = server.record(heard);
  auto on_silent = server.record(silent);
  const auto second = static_cast<std::uintmax_t>(rate) * 2 * sizeof(float);
  ASSERT_TRUE(wait_until([&] { return on_heard->bytes() >= second && on_silent->bytes() >= second; }));
  const auto tone = channel_of(on_heard->stop(), 2, 0);
  const auto quiet = channel_of(on_silent->stop(), 2, 0);
  EXPECT_GT(measure_tone(tone, rate, tone_hz, static_cast<std::size_t>(rate / 10)).snr_db, 20) << heard;
  const float loudest = std::transform_reduce(quiet.begin(), quiet.end(), 0.0f,
                                              [](float a, float b) { return std::max(a, b); },
                                              [](float x) { return std::abs(x); });
  EXPECT_EQ(loudest, 0.0f) << silent;
}

}  // namespace kal::test
