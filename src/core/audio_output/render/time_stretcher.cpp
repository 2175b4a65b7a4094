/*
 * Changes playing time by taking windowed segments from the input at one spacing and adding them
 * to the output at another. read_up_to keeps the interleaved input and its mono mix in step,
 * best_offset picks the next segment on the mix, overlap_add turns it into one hop of queue, and
 * trim drops old input. position_ and previous_ are frame indexes into the held input, so both
 * must shift whenever its front is erased.
 */
#include "core/audio_output/render/time_stretcher.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace kal::core::audio_output {

namespace time_stretch {
std::atomic<float> SPEED{1.0f};
}

namespace {

// Four lanes: one SSE register, the x86-64 baseline.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t lanes = sizeof(Lanes) / sizeof(float);

Lanes load(const float* p) noexcept {
  Lanes v;
  // memcpy because p need not be 16-byte aligned: best_offset moves it by 2 floats, 8 bytes, at a
  // time.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Σ a[i] × b[i] in several partial sums: a float reduction written as one
// running sum is never vectorised, its order being fixed.
float dot(const float* a, const float* b, std::size_t n) noexcept {
  Lanes s0{};
  Lanes s1{};
  Lanes s2{};
  Lanes s3{};
  std::size_t i = 0;
  for (; i + 4 * lanes <= n; i += 4 * lanes) {
    s0 += load(a + i) * load(b + i);
    s1 += load(a + i + lanes) * load(b + i + lanes);
    s2 += load(a + i + 2 * lanes) * load(b + i + 2 * lanes);
    s3 += load(a + i + 3 * lanes) * load(b + i + 3 * lanes);
  }
  float rest = 0;
  for (; i < n; ++i) rest += a[i] * b[i];
  const Lanes s = (s0 + s1) + (s2 + s3);
  float sum = rest;
  for (std::size_t k = 0; k < lanes; ++k) sum += s[k];
  return sum;
}

std::size_t window_length(std::uint32_t rate) noexcept {
  // Doubling a truncated half keeps N even, so H is exactly N / 2: 44100 gives 926 and N = 1852.
  const std::size_t q = std::size_t{rate} * 42 / 2000;
  return 2 * q >= 257 ? 2 * q : 256;
}

}  // namespace

// Later members are computed from n_, h_, s_ and channels_, which must stay declared first. slice_
// is one hop short of the queue's reserve, because fill_slice adds a hop while the queue is still
// below a slice: 17952 samples against 19968 at 48000 Hz stereo.
TimeStretcher::TimeStretcher(std::uint32_t rate, std::uint16_t channels)
    : n_(window_length(rate)),
      h_(n_ / 2),
      s_(std::max<std::size_t>(rate / 100, 32)),
      channels_(std::max<std::uint16_t>(channels, 1)),
      slice_((4 * (n_ + s_) - h_) * channels_),
      window_(n_),
      tail_(h_ * channels_, 0.0f),
      scratch_(4 * (n_ + s_) * channels_),
      position_(static_cast<double>(s_)) {
  // Entries H apart add up to 1, so two overlapping halves keep the level of the input.
  for (std::size_t i = 0; i < n_; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n_)));
  input_.reserve(16 * (n_ + s_) * channels_);
  mono_.reserve(16 * (n_ + s_));
  queue_.reserve(4 * (n_ + s_) * channels_);
}

void TimeStretcher::reset() noexcept {
  input_.clear();
  mono_.clear();
  queue_.clear();
  std::fill(tail_.begin(), tail_.end(), 0.0f);
  position_ = static_cast<double>(s_);
  previous_.reset();
}

std::size_t TimeStretcher::fill(std::span<float> out, float speed, SourceReader& reader) noexcept {
  std::size_t total = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t want = std::min(slice_, out.size() - at);
    const std::size_t got = fill_slice(out.subspan(at, want), speed, reader);
    total += got;
    at += want;
    if (got < want) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), 0.0f);
      break;
    }
  }
  return total;
}

std::size_t TimeStretcher::fill_slice(std::span<float> out, float speed, SourceReader& reader) noexcept {
  // At least one frame per hop, so a speed of 0 still moves through the input.
  const double step = std::max(double(speed) * double(h_), 1.0);
  while (queue_.size() < out.size()) {
    const auto centre = static_cast<std::size_t>(std::round(position_));
    // The furthest candidate starts at centre + S and is N frames long; the reference that
    // best_offset reads ends at previous + 2H.
    std::size_t needed = centre + s_ + n_ + 1;
    if (previous_) needed = std::max(needed, *previous_ + 2 * h_ + 1);
    if (mono_.size() < needed && !read_up_to(needed, reader)) break;
    const std::size_t start = best_offset(centre);
    overlap_add(start);
    previous_ = start;
    // Advances from the ideal position, not from the start chosen, so search offsets never add up
    // to a drift in speed. The fraction is kept: 1.1 × 1008 moves by 1108.8 frames.
    position_ += step;
    trim();
  }
  const std::size_t given = std::min(out.size(), queue_.size());
  std::copy_n(queue_.begin(), given, out.begin());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(given));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(given), out.end(), 0.0f);
  return given;
}

bool TimeStretcher::read_up_to(std::size_t needed, SourceReader& reader) noexcept {
  while (mono_.size() < needed) {
    const std::size_t want = std::min((needed - mono_.size()) * channels_, scratch_.size());
    const std::size_t got = reader.read(std::span<float>(scratch_.data(), want));
    if (got == 0) return false;
    input_.insert(input_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(got));
    // The division leaves an incomplete last frame out of the mix until a later read completes it.
    for (std::size_t frame = mono_.size(); frame < input_.size() / channels_; ++frame) {
      const float* x = input_.data() + frame * channels_;
      float sum = 0;
      for (std::size_t j = 0; j < channels_; ++j) sum += x[j];
      mono_.push_back(sum / static_cast<float>(channels_));
    }
  }
  return true;
}

std::size_t TimeStretcher::best_offset(std::size_t centre) const noexcept {
  if (!previous_) return centre;
  // The input that followed the first half of the last segment, which is what the tail already
  // holds in windowed form.
  const float* reference = mono_.data() + *previous_ + h_;
  std::size_t best = centre;
  float best_product = std::numeric_limits<float>::lowest();
  for (std::size_t k = centre > s_ ? centre - s_ : 0; k <= centre + s_; k += 2) {
    const float product = dot(mono_.data() + k, reference, h_);
    if (product > best_product) {
      best_product = product;
      best = k;
    }
  }
  return best;
}

void TimeStretcher::overlap_add(std::size_t start) noexcept {
  const std::size_t c = channels_;
  const std::size_t at = queue_.size();
  queue_.resize(at + h_ * c);
  const float* x = input_.data() + start * c;
  float* q = queue_.data() + at;
  for (std::size_t i = 0; i < h_; ++i) {
    const float w = window_[i];
    for (std::size_t j = 0; j < c; ++j) q[i * c + j] = x[i * c + j] * w + tail_[i * c + j];
  }
  for (std::size_t i = h_; i < n_; ++i) {
    const float w = window_[i];
    for (std::size_t j = 0; j < c; ++j) tail_[(i - h_) * c + j] = x[i * c + j] * w;
  }
}

void TimeStretcher::trim() noexcept {
  const auto reached = static_cast<std::size_t>(position_);
  const std::size_t low = std::min(reached, *previous_);
  if (low <= s_ + n_) return;
  // Keeps S frames before the lower index, so the next search can still reach back fully. With S =
  // 480 and N = 2016, nothing goes until the index passes 2496; at 3000, 2520 frames go and it
  // becomes 480.
  const std::size_t d = low - s_;
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(d * channels_));
  mono_.erase(mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(d));
  position_ -= static_cast<double>(d);
  *previous_ -= d;
}

}  // namespace kal::core::audio_output
