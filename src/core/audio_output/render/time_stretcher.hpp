#pragma once
// Playback speed without a change of pitch: waveform-similarity overlap-add
// over a periodic Hann window of N frames, hop H = N / 2, and a search of
// ±S frames (in steps of 2) on the mono mix for the segment that best
// continues the last one. Every buffer is made by the constructor; after
// that fill() neither allocates nor frees. One thread at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/audio_output/source_reader.hpp"

namespace kal::core::audio_output {

namespace time_stretch {
// The playback speed, 1.0 at start; writers keep it within 0.5 to 3.0.
extern std::atomic<float> SPEED;
}  // namespace time_stretch

class TimeStretcher {
 public:
  // Lengths from the output rate: N = 2 × (rate × 42 / 2000), at least 256;
  // S = rate / 100, at least 32.
  TimeStretcher(std::uint32_t rate, std::uint16_t channels);

  // Fills `out` (a whole number of frames) from the queue, stretching what
  // `reader` gives at `speed`; returns how many samples were stretched
  // output, the rest of `out` being set to 0. Works in slices that fit the
  // reserves, so any size is filled without growing a buffer.
  std::size_t fill(std::span<float> out, float speed, SourceReader& reader) noexcept;

  // Empties the input and the queue, zeroes the tail, puts the analysis
  // position back at S and forgets the last segment.
  void reset() noexcept;

  std::size_t window() const noexcept { return n_; }
  std::size_t hop() const noexcept { return h_; }
  std::size_t reach() const noexcept { return s_; }

 private:
  std::size_t fill_slice(std::span<float> out, float speed, SourceReader& reader) noexcept;
  // Reads until `needed` frames are held; false when the source gave nothing.
  bool read_up_to(std::size_t needed, SourceReader& reader) noexcept;
  std::size_t best_offset(std::size_t centre) const noexcept;
  void overlap_add(std::size_t start) noexcept;
  void trim() noexcept;

  std::size_t n_;
  std::size_t h_;
  std::size_t s_;
  std::size_t channels_;
  std::size_t slice_;  // samples of output made per slice, at most

  std::vector<float> window_;
  std::vector<float> input_;    // interleaved
  std::vector<float> mono_;     // one value per complete input frame
  std::vector<float> tail_;     // second half of the last windowed segment
  std::vector<float> queue_;    // output waiting to be delivered
  std::vector<float> scratch_;  // one read from the source
  double position_;
  std::optional<std::size_t> previous_;
};

}  // namespace kal::core::audio_output
