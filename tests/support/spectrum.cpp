/*
 * Takes a tone's level from the samples themselves and its signal-to-noise ratio from a windowed
 * power spectrum. channel_of() pulls one channel out of interleaved frames for measure_tone(),
 * which cuts it to the power-of-two length that the in-place FFT requires.
 */
#include "support/spectrum.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace kal::test {
namespace {

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the input into bit-reversed order, with j counting from the top bit down: for n = 8, i =
  // 1, 2, 3 give j = 4, 2, 6. The test i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

}  // namespace

std::vector<float> channel_of(std::span<const float> interleaved, std::size_t stride, std::size_t first) {
  std::vector<float> out;
  for (std::size_t i = first; i < interleaved.size(); i += stride) out.push_back(interleaved[i]);
  return out;
}

ToneMeasure measure_tone(std::span<const float> samples, double rate, double tone_hz, std::size_t skip, double low,
                         double high) {
  ToneMeasure m;
  // Leaves at least two samples to analyse and keeps the subtraction below from wrapping.
  if (samples.size() <= skip + 1) return m;
  // 48000 samples with skip 4800 leave 43200, so n becomes 32768.
  std::size_t n = 1;
  while (n * 2 <= samples.size() - skip) n *= 2;
  const std::span<const float> part = samples.subspan(skip, n);

  double square = 0.0;
  for (const float s : part) square += static_cast<double>(s) * s;
  // 0.5 is the mean square of a sine of amplitude 1; amplitude 0.1 gives 0.005 / 0.5, so -20 dB.
  m.level_db = 10.0 * std::log10(square / static_cast<double>(n) / 0.5);

  static constexpr double c[] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                                 0.01081174209837, -0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    double w = 0.0;
    for (int k = 0; k < 7; ++k) w += c[k] * std::cos(k * x);
    a[i] = part[i] * w;
  }
  fft(a);
  const double bin = rate / static_cast<double>(n);
  // At 48000 Hz and n = 32768 a bin is about 1.46 Hz wide, so 1000 Hz lands in bin 683.
  const auto tone_bin = static_cast<long>(std::lround(tone_hz / bin));
  constexpr long lobe = 12;  // the window's main lobe is ±7 bins wide
  double tone = 0.0, noise = 0.0;
  // Starts at 1 to leave out DC. The window's gain scales both sums alike and cancels in the
  // ratio.
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double power = std::norm(a[k]);
    if (std::labs(static_cast<long>(k) - tone_bin) <= lobe) {
      tone += power;
    } else if (k * bin >= low && k * bin <= high) {
      noise += power;
    }
  }
  // 400 stands in for an infinite ratio when no noise was found.
  m.snr_db = noise > 0.0 ? 10.0 * std::log10(tone / noise) : 400.0;
  return m;
}

}  // namespace kal::test
