/*
 * Resamples interleaved float audio through one libsoxr handle. process and flush both end in run,
 * which grows the caller's vector, lets soxr write into the new room and trims it to the frames
 * made. Counts are in frames; channels_ turns them into float offsets. After flush, clear readies
 * the stream for a new signal.
 */
#include "platform/soxr/soxr.hpp"

#include <soxr.h>

#include <cmath>

namespace kal::platform::soxr {

namespace {

unsigned long recipe_of(Recipe r) {
  switch (r) {
    case Recipe::very_high:
      return SOXR_VHQ;
    case Recipe::high:
      return SOXR_HQ;
    case Recipe::medium:
      return SOXR_MQ;
    case Recipe::low:
      return SOXR_LQ;
  }
  return SOXR_HQ;
}

// Output room per call beyond the ratio's share: the filter may release a
// little more than one call's worth.
constexpr std::size_t slack_frames = 256;

}  // namespace

std::string error_text(const char* error) {
  // soxr_create can be refused without a message, so null and empty texts get a fixed wording.
  return std::string("soxr: ") + (error && *error ? error : "unknown error");
}

void Stream::Free::operator()(::soxr* s) const noexcept {
  soxr_delete(s);
}

Result<Stream> Stream::create(double input_rate, double output_rate, unsigned channels, Recipe recipe) {
  // Written as !(rate > 0) so that NaN, which fails every comparison, is refused too.
  if (!(input_rate > 0) || !(output_rate > 0) || !std::isfinite(input_rate) || !std::isfinite(output_rate))
    return fail(error_text("invalid sample rate"));
  if (channels == 0) return fail(error_text("no channel"));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe_of(recipe), 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  ::soxr* s = soxr_create(input_rate, output_rate, channels, &error, &io, &quality, &runtime);
  // No Stream owns the handle yet, so a handle that came with an error is freed by hand.
  if (!s || error) {
    if (s) soxr_delete(s);
    return fail(error_text(error));
  }
  return Stream(s, channels, output_rate / input_rate);
}

Result<void> Stream::run(const float* input, std::size_t frames, std::vector<float>& output) {
  // A null input asks soxr to flush; it then yields until it has nothing left.
  const bool flushing = input == nullptr;
  std::size_t done_in = 0;
  for (;;) {
    const std::size_t left = frames - done_in;
    // From 44100 to 48000 Hz, 1024 frames need ceil(1114.56) = 1115, plus 256 makes room for 1371.
    // When flushing, left is 0 and each round offers 256.
    const std::size_t room =
        static_cast<std::size_t>(std::ceil(static_cast<double>(left) * ratio_)) + slack_frames;
    const std::size_t base = output.size();
    output.resize(base + room * channels_);
    std::size_t used = 0, made = 0;
    // Once all input is taken, the pointer stays non-null with a length of 0, which drains ready
    // output without signalling the end of input.
    soxr_error_t error = soxr_process(handle_.get(), flushing ? nullptr : input + done_in * channels_, left,
                                      flushing ? nullptr : &used, output.data() + base, room, &made);
    // Trimmed before the error check, so a failed call leaves no unwritten samples in the output.
    output.resize(base + made * channels_);
    if (error) return fail(error_text(error));
    done_in += used;
    // Done when all input is taken and the output did not fill its room.
    if (done_in >= frames && made < room) break;
    if (flushing && made == 0) break;
  }
  return {};
}

Result<void> Stream::process(std::span<const float> input, std::vector<float>& output) {
  const std::size_t frames = input.size() / channels_;
  // An empty span may have a null data pointer, which run would take as a flush and so end the
  // stream.
  if (frames == 0) return {};
  return run(input.data(), frames, output);
}

Result<void> Stream::flush(std::vector<float>& output) {
  return run(nullptr, 0, output);
}

Result<void> Stream::clear() {
  if (soxr_error_t error = soxr_clear(handle_.get())) return fail(error_text(error));
  return {};
}

}  // namespace kal::platform::soxr
