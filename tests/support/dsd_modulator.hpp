#pragma once
// DSD test signals: a 5th-order error-feedback sigma-delta modulator whose
// noise transfer has its five zeros at DC and Butterworth high-pass poles,
// scaled to a peak gain of 1.5. Stable up to about −6 dBFS.
#include <cstdint>
#include <span>
#include <vector>

namespace kal::test {

// The one-bit stream of `signal` (full scale ±1), packed eight samples a
// byte with the oldest in bit 0 (the readers' order). A trailing part of a
// byte is dropped.
std::vector<std::uint8_t> modulate(std::span<const double> signal);

// One channel per frequency: a sine of `amplitude` (full scale 1) lasting
// `seconds` at `dsd_rate`, each channel's phase starting at 0.
std::vector<std::vector<std::uint8_t>> dsd_sines(std::uint32_t dsd_rate, double seconds,
                                                 const std::vector<double>& frequencies, double amplitude);

}  // namespace kal::test
