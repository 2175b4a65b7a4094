#include "core/audio_player/dsd_callbacks.hpp"

#include <algorithm>

#include "core/audio_player/replay_gain.hpp"

namespace kal::core::audio_player::dsd_callbacks {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

void silence(std::span<float> out) noexcept { std::fill(out.begin(), out.end(), 0.0f); }

void gain(std::span<float> out, const audio_output::Cell<std::uint8_t>& volume, std::uint32_t& fade) noexcept {
  apply_gain(out, volume->load(relaxed), replay_gain::CURRENT_FACTOR.load(relaxed), fade);
}

// The flush of a seek, then pause and stop: true when `out` is silence and
// the callback is done. `drop` empties what the source holds.
template <class State, class Drop>
bool silent_turn(State& state, std::span<float> out, Drop drop) noexcept {
  if (state.flush->load(std::memory_order_acquire)) {
    drop();
    state.flush->store(false, std::memory_order_release);
    state.fade = fade_samples;
    silence(out);
    return true;
  }
  if (state.paused->load(relaxed) || state.stop_requested->load(relaxed)) {
    silence(out);
    return true;
  }
  return false;
}

}  // namespace

void apply_gain(std::span<float> out, std::uint8_t volume, float replay_gain, std::uint32_t& fade) noexcept {
  const float g = static_cast<float>(volume) / 100.0f * replay_gain;
  for (float& sample : out) {
    float ramp = 1.0f;
    if (fade > 0) {
      ramp = static_cast<float>(fade_samples + 1 - fade) / static_cast<float>(fade_samples);
      --fade;
    }
    sample = std::clamp(sample * g * ramp * headroom, -1.0f, 1.0f);
  }
}

void stream_callback(StreamState& state, std::span<float> out) noexcept {
  if (silent_turn(state, out, [&] {
        state.ring.drop_all();
        state.refilling = true;
      }))
    return;
  // The ring starts empty after a seek: the new position plays once a whole
  // buffer of it is there (or all there will be), so a decode thread that a
  // loaded machine lets run late delays the fade-in instead of breaking it.
  if (state.refilling) {
    const bool ended = state.ring.writer_dropped();
    if (!ended && state.ring.available() < std::min(out.size(), state.ring.capacity())) return silence(out);
    state.refilling = false;
  }
  const std::size_t copied = state.ring.pop(out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), 0.0f);
  if (copied > 0) state.frames_played->fetch_add(copied / state.channels, relaxed);
  // The silence of a ring not refilled yet does not use up the fade-in.
  gain(out.first(copied), state.volume, state.fade);
}

void full_buffer_callback(FullBufferState& state, std::span<float> out) noexcept {
  // The play thread has already moved the cursor: nothing to drop.
  if (silent_turn(state, out, [] {})) return;
  const std::vector<float>& samples = *state.buffer;
  const std::uint64_t cursor = state.cursor->load(relaxed);
  const std::uint64_t left = cursor < samples.size() ? samples.size() - cursor : 0;
  const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
  if (m > 0) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(cursor), m, out.begin());
    const std::uint64_t next = state.cursor->fetch_add(m, relaxed) + m;
    if (!state.flush->load(relaxed)) state.frames_played->store(next / state.channels, relaxed);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(m), out.end(), 0.0f);
  gain(out.first(m), state.volume, state.fade);
}

}  // namespace kal::core::audio_player::dsd_callbacks
