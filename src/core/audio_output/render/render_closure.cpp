#include "core/audio_output/render/render_closure.hpp"

#include <algorithm>
#include <cmath>

#include "core/audio_output/render/gain.hpp"
#include "core/audio_player/replay_gain.hpp"

namespace kal::core::audio_output {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float headroom = 0.98f;
constexpr std::uint64_t speed_fade = 1024;

void silence(std::span<float> out) noexcept { std::fill(out.begin(), out.end(), 0.0f); }

// Writers keep the speed within 0.5 to 3.0; anything else is not trusted.
float sane_speed(float speed) noexcept {
  if (!std::isfinite(speed)) return 1.0f;
  return std::clamp(speed, 0.5f, 3.0f);
}

}  // namespace

RenderEnv process_env() noexcept {
  return RenderEnv{&time_stretch::SPEED, &audio_player::replay_gain::CURRENT_FACTOR};
}

RenderClosure::RenderClosure(RingReader<float> reader, const PlaybackAtomics& atomics,
                             const DecodeSharedState& shared, std::uint32_t rate, RenderEnv env)
    : reader_(std::move(reader), atomics, shared),
      paused_(atomics.paused),
      stop_requested_(atomics.stop_requested),
      volume_(atomics.volume),
      stretcher_(rate, shared.channels),
      env_(env) {}

RenderClosure render_fn(RingReader<float> reader, PlaybackAtomics atomics, DecodeSharedState shared,
                        std::uint32_t rate, RenderEnv env) {
  return RenderClosure(std::move(reader), atomics, shared, rate, env);
}

void RenderClosure::request_stop() noexcept { stop_requested_->store(true, relaxed); }

void RenderClosure::operator()(std::span<float> out) noexcept {
  if (stop_requested_->load(relaxed)) return silence(out);
  // A seek made while paused is served at once: the decoder refills the ring
  // from the new position during the pause.
  if (reader_.flush_if_requested()) {
    stretcher_.reset();
    fade_ = flush_fade;
    return silence(out);
  }
  if (paused_->load(relaxed)) return silence(out);

  const float speed = sane_speed(env_.speed->load(relaxed));
  if (std::fabs(speed - 1.0f) < 0.01f) {
    if (stretching_) {
      stretching_ = false;
      stretcher_.reset();
      if (fade_ < speed_fade + 1) fade_ = speed_fade;
    }
    // What an empty ring leaves silent does not use up the fade-in.
    apply_gain(out.first(reader_.read(out)));
    return;
  }
  stretching_ = true;
  stretcher_.fill(out, speed, reader_);
  apply_gain(out);
}

void RenderClosure::apply_gain(std::span<float> out) noexcept {
  const float g = static_cast<float>(volume_->load(relaxed)) / 100.0f * env_.gain_factor->load(relaxed) * headroom;
  audio_output::apply_gain(out, g, fade_);
}

}  // namespace kal::core::audio_output
