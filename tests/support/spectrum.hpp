#pragma once
// Measures of a test tone: its level and its in-band signal-to-noise ratio,
// from one power-of-two FFT under a 7-term Blackman-Harris window (side
// lobes below −180 dB, so the tone's leakage does not count as noise).
#include <cstddef>
#include <span>
#include <vector>

namespace kal::test {

struct ToneMeasure {
  double level_db = 0;  // RMS of the analysed part, dB re full-scale RMS of a sine (0 dB = amplitude 1)
  double snr_db = 0;    // tone power over everything else between `low` and `high` Hz
};

// One channel's samples at `rate`; analyses the largest power-of-two part
// after `skip` samples.
ToneMeasure measure_tone(std::span<const float> samples, double rate, double tone_hz, std::size_t skip = 0,
                         double low = 20.0, double high = 20000.0);

// Every `stride`-th sample from `first` on (one channel of interleaved frames).
std::vector<float> channel_of(std::span<const float> interleaved, std::size_t stride, std::size_t first);

}  // namespace kal::test
