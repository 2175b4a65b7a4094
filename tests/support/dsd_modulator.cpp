/*
 * Turns sampled signals into one-bit streams by noise-shaped quantisation. design() searches once
 * for the filter denominator that gives the wanted peak gain, and modulate() runs each signal
 * through that filter with error state of its own, so the channels dsd_sines() builds don't affect
 * each other.
 */
#include "support/dsd_modulator.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace kal::test {
namespace {

constexpr int order = 5;
constexpr double peak_gain = 1.5;
using Poly = std::array<double, order + 1>;  // 1 + c1 z^-1 + … + c5 z^-5

// The denominator of the digital Butterworth high-pass of cut-off `fc`
// (a fraction of the sample rate), by the bilinear transform.
Poly butterworth_high_pass(double fc) {
  const double omega = 2.0 * std::tan(std::numbers::pi * fc);
  std::array<std::complex<double>, order + 1> d{};
  d[0] = 1.0;
  for (int k = 1; k <= order; ++k) {
    const std::complex<double> prototype = std::polar(1.0, std::numbers::pi * (2.0 * k + order - 1) / (2.0 * order));
    // Dividing omega by the low-pass prototype pole turns it into a high-pass pole; the next line
    // maps it into the z plane.
    const std::complex<double> s = omega / prototype;
    const std::complex<double> z = (2.0 + s) / (2.0 - s);
    // Multiplies the polynomial by (1 - z·z^-1) in place; going downwards keeps d[i - 1] at its
    // old value until it has been used.
    for (int i = k; i >= 1; --i) d[i] -= z * d[i - 1];
  }
  Poly out{};
  // The poles come in conjugate pairs or are real, so the imaginary parts cancel up to rounding.
  for (int i = 0; i <= order; ++i) out[i] = d[i].real();
  return out;
}

// |NTF| at Nyquist, its peak: 2^5 / |D(−1)|.
double nyquist_gain(const Poly& d) {
  double at = 0.0;
  for (int i = 0; i <= order; ++i) at += d[i] * (i % 2 == 0 ? 1.0 : -1.0);
  return 32.0 / std::fabs(at);
}

// Bisection works because the gain rises with the cut-off, from about 1 near zero: too small a
// gain moves the lower bound up.
Poly design() {
  double lo = 1e-4, hi = 0.45;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (nyquist_gain(butterworth_high_pass(mid)) < peak_gain ? lo : hi) = mid;
  }
  return butterworth_high_pass(0.5 * (lo + hi));
}

}  // namespace

std::vector<std::uint8_t> modulate(std::span<const double> signal) {
  static const Poly d = design();
  static const Poly n = {1, -5, 10, -10, 5, -1};  // (1 − z^-1)^5
  // r = ((N − D) / D) e feeds the error back: y = x + (N / D) e.
  std::array<double, order> e{}, r{};  // e[0], r[0]: the newest
  std::vector<std::uint8_t> out(signal.size() / 8);
  for (std::size_t i = 0; i < out.size() * 8; ++i) {
    double feedback = 0.0;
    // There is no k = 0 term, as n[0] and d[0] are both 1; the feedback thus needs past samples
    // only, and is 0 for the first one.
    for (int k = 1; k <= order; ++k) feedback += (n[k] - d[k]) * e[k - 1] - d[k] * r[k - 1];
    const double v = signal[i] + feedback;
    const double y = v >= 0.0 ? 1.0 : -1.0;
    for (int k = order - 1; k > 0; --k) {
      e[k] = e[k - 1];
      r[k] = r[k - 1];
    }
    e[0] = y - v;
    r[0] = feedback;
    if (y > 0) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> dsd_sines(std::uint32_t dsd_rate, double seconds,
                                                 const std::vector<double>& frequencies, double amplitude) {
  // Rounding to whole bytes leaves modulate() no trailing samples to drop: 0.1 s at 2822400 gives
  // 282240.
  const auto count = static_cast<std::size_t>(std::llround(seconds * dsd_rate / 8.0)) * 8;
  std::vector<std::vector<std::uint8_t>> channels;
  std::vector<double> signal(count);
  for (const double f : frequencies) {
    const double step = 2.0 * std::numbers::pi * f / dsd_rate;
    for (std::size_t i = 0; i < count; ++i) signal[i] = amplitude * std::sin(step * static_cast<double>(i));
    channels.push_back(modulate(signal));
  }
  return channels;
}

}  // namespace kal::test
