#pragma once
// The sample-rate converter of the PCM path: interleaved 32-bit float from
// the source rate to the output rate, fed in whole chunks whose size follows
// the quality profile. Owned by the one thread that processes a stream.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/audio_quality/audio_quality.hpp"
#include "platform/result.hpp"
#include "platform/soxr/soxr.hpp"

namespace kal::core::audio_resampler {

using audio_quality::AudioQualityProfile;

// Input frames per converter call and the sub-chunk count of a profile at an
// output rate (the sub-chunk count is only reported).
struct ChunkPlan {
  std::size_t chunk_frames = 0;
  std::size_t sub_chunks = 0;
  bool operator==(const ChunkPlan&) const = default;
};
ChunkPlan chunk_plan(AudioQualityProfile profile, std::uint32_t output_rate);

// The converter's quality recipe for a profile.
platform::soxr::Recipe recipe_of(AudioQualityProfile profile);

class Resampler {
 public:
  // Nothing when the rates are equal; an error "Erreur resampler: ..." when
  // the converter refuses its parameters (a zero rate, no channel).
  static Result<std::optional<Resampler>> maybe_new_with_profile(std::uint32_t input_rate,
                                                                 std::uint32_t output_rate,
                                                                 std::size_t channels,
                                                                 AudioQualityProfile profile);

  // Takes interleaved whole frames (a trailing partial frame is dropped) and
  // returns the output of every chunk completed, possibly nothing. Converter
  // errors are logged and lose the chunk; they never end the stream.
  std::vector<float> process_interleaved(std::span<const float> samples);
  // Forgets buffered input and the converter's state: a new stream starts.
  void reset();
  // The rest of the stream, once at the end of the input: afterwards the
  // stream has yielded exactly round(frames in × output rate ÷ input rate)
  // frames.
  std::vector<float> finish();

  std::uint32_t input_rate() const { return input_rate_; }
  std::uint32_t output_rate() const { return output_rate_; }
  std::size_t channels() const { return channels_; }
  std::size_t chunk_frames() const { return chunk_frames_; }
  std::size_t sub_chunks() const { return sub_chunks_; }
  std::uint64_t frames_in() const { return frames_in_; }
  std::uint64_t frames_out() const { return frames_out_; }

 private:
  Resampler(platform::soxr::Stream stream, std::uint32_t input_rate, std::uint32_t output_rate,
            std::size_t channels, ChunkPlan plan);
  void convert(std::span<const float> chunk, std::vector<float>& out);

  platform::soxr::Stream stream_;
  std::uint32_t input_rate_;
  std::uint32_t output_rate_;
  std::size_t channels_;
  std::size_t chunk_frames_;
  std::size_t sub_chunks_;
  std::vector<float> pending_;  // interleaved input short of one chunk
  std::uint64_t frames_in_ = 0;
  std::uint64_t frames_out_ = 0;
};

}  // namespace kal::core::audio_resampler
