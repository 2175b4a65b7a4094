/*
 * Feeds a soxr stream with input cut into chunks of one fixed size and collects its interleaved
 * output. Blocks of any length enter process_interleaved; what does not fill a chunk waits in
 * pending_ and heads the next one. frames_in_ and frames_out_ count whole frames over the stream,
 * and finish compares them to trim or pad the tail. The order is process_interleaved as often as
 * needed, finish once, then reset before another stream, since finish leaves the input count
 * standing.
 */
#include "core/audio_resampler/resampler.hpp"

#include <cmath>
#include <limits>

#include "platform/log/log.hpp"

namespace kal::core::audio_resampler {

ChunkPlan chunk_plan(AudioQualityProfile profile, std::uint32_t output_rate) {
  std::size_t base = 16384, sub = 1;
  switch (profile) {
    case AudioQualityProfile::High:
      base = 4096;
      sub = output_rate >= 96000 ? 8 : 4;
      break;
    case AudioQualityProfile::Medium:
      base = 8192;
      sub = output_rate >= 96000 ? 4 : 2;
      break;
    case AudioQualityProfile::Low:
      base = 16384;
      sub = 2;
      break;
    case AudioQualityProfile::Minimal:
      base = 16384;
      sub = 1;
      break;
  }
  // Both bounds are inclusive and the factor applies to each profile: High gives 4096 frames at
  // 48000, 8192 at 88200 or 96000, and 16384 at 192000.
  const std::size_t multiplier = output_rate <= 48000 ? 1 : output_rate <= 96000 ? 2 : 4;
  return {base * multiplier, sub};
}

platform::soxr::Recipe recipe_of(AudioQualityProfile profile) {
  using platform::soxr::Recipe;
  switch (profile) {
    case AudioQualityProfile::High:
      return Recipe::very_high;
    case AudioQualityProfile::Medium:
      return Recipe::high;
    case AudioQualityProfile::Low:
      return Recipe::medium;
    case AudioQualityProfile::Minimal:
      return Recipe::low;
  }
  return Recipe::low;
}

Resampler::Resampler(platform::soxr::Stream stream, std::uint32_t input_rate, std::uint32_t output_rate,
                     std::size_t channels, ChunkPlan plan)
    : stream_(std::move(stream)),
      input_rate_(input_rate),
      output_rate_(output_rate),
      channels_(channels),
      chunk_frames_(plan.chunk_frames),
      sub_chunks_(plan.sub_chunks) {
  // Room for one full chunk. pending_ never grows beyond that, so appending to it does not
  // reallocate while a stream runs.
  pending_.reserve(chunk_frames_ * channels_);
}

Result<std::optional<Resampler>> Resampler::maybe_new_with_profile(std::uint32_t input_rate,
                                                                   std::uint32_t output_rate,
                                                                   std::size_t channels,
                                                                   AudioQualityProfile profile) {
  if (input_rate == output_rate) return std::optional<Resampler>();
  const ChunkPlan plan = chunk_plan(profile, output_rate);
  log::debug("🔄 Resampler {} → {} | profile {} | chunk {} | sub {}", input_rate, output_rate,
             audio_quality::debug_name(profile), plan.chunk_frames, plan.sub_chunks);
  // The converter takes an unsigned count, so a larger value has to be refused before the cast
  // below would drop its upper bits.
  if (channels > std::numeric_limits<unsigned>::max())
    return fail("Erreur resampler: soxr: too many channels");
  auto stream = platform::soxr::Stream::create(input_rate, output_rate, static_cast<unsigned>(channels),
                                               recipe_of(profile));
  if (!stream) return fail("Erreur resampler: " + stream.error());
  return std::optional<Resampler>(Resampler(std::move(*stream), input_rate, output_rate, channels, plan));
}

// Output is appended, so one vector can collect several chunks of a call. What a failed chunk
// leaves missing shows up in frames_out_, and finish makes up for it at the end.
void Resampler::convert(std::span<const float> chunk, std::vector<float>& out) {
  if (auto done = stream_.process(chunk, out); !done)
    log::error("⚠️ Erreur resampling: {}", done.error());
}

std::vector<float> Resampler::process_interleaved(std::span<const float> samples) {
  const std::size_t frames = samples.size() / channels_;
  // Cut before anything is counted or buffered: a stray sample in pending_ would shift the
  // channels of all later frames. In stereo, 7 samples become 3 frames, or 6 samples.
  samples = samples.first(frames * channels_);
  frames_in_ += frames;
  const std::size_t chunk = chunk_frames_ * channels_;
  std::vector<float> out;
  if (pending_.size() + samples.size() >= chunk)
    out.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(pending_.size() + samples.size()) *
                                                   output_rate_ / input_rate_)) +
                channels_ * 64);
  // Complete the pending chunk first, then take whole chunks straight from the block.
  if (!pending_.empty()) {
    // With a chunk of 8192 samples, 8000 pending and a block of 1000, 192 samples complete the
    // chunk and the other 808 end up in pending_ again.
    const std::size_t take = std::min(chunk - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    // Still short means the whole block went into pending_ and out is empty, so frames_out_ needs
    // no update.
    if (pending_.size() < chunk) return out;
    convert(pending_, out);
    pending_.clear();
  }
  while (samples.size() >= chunk) {
    convert(samples.first(chunk), out);
    samples = samples.subspan(chunk);
  }
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  frames_out_ += out.size() / channels_;
  return out;
}

void Resampler::reset() {
  pending_.clear();
  if (auto done = stream_.clear(); !done) log::error("⚠️ Erreur resampling: {}", done.error());
  frames_in_ = 0;
  frames_out_ = 0;
}

std::vector<float> Resampler::finish() {
  // Computed in double, so the product cannot wrap as an integer. 1000 frames from 44100 to 48000
  // give 1088.4, hence 1088 expected.
  const double exact = std::round(static_cast<double>(frames_in_) * output_rate_ / input_rate_);
  // Converting a double outside the 64-bit range is undefined, so both ends are handled before the
  // cast; the negated test also catches NaN.
  const std::uint64_t expected = !(exact > 0)                      ? 0
                                 : exact >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                   : static_cast<std::uint64_t>(exact);
  std::vector<float> out;
  if (frames_in_ == 0) return out;
  if (!pending_.empty()) convert(pending_, out);
  pending_.clear();
  if (auto done = stream_.flush(out); !done) log::error("⚠️ Erreur resampling: {}", done.error());
  std::uint64_t total = frames_out_ + out.size() / channels_;
  if (total > expected) {
    // Only frames still in out can be taken back, as earlier calls have already returned theirs;
    // the cut is limited to that.
    const std::uint64_t cut = std::min<std::uint64_t>(out.size() / channels_, total - expected);
    out.resize(out.size() - cut * channels_);
    total -= cut;
  } else if (total < expected) {
    log::debug("🔄 Resampler tail short by {} frames: silence added", expected - total);
    out.resize(out.size() + (expected - total) * channels_, 0.0f);
    total = expected;
  }
  frames_out_ = total;
  return out;
}

}  // namespace kal::core::audio_resampler
