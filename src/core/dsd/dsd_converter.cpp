#include "core/dsd/dsd_converter.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "platform/log/log.hpp"

namespace kal::core::dsd {

using audio_quality::AudioQualityProfile;

ConversionPlan plan_for(std::uint32_t dsd_rate, AudioQualityProfile profile) noexcept {
  const bool family_44k = dsd_rate % 44100 == 0;
  switch (profile) {
    case AudioQualityProfile::High: return {family_44k ? 88200u : 96000u, 2048};
    case AudioQualityProfile::Medium: return {family_44k ? 88200u : 96000u, 1024};
    case AudioQualityProfile::Low: return {family_44k ? 44100u : 48000u, 512};
    case AudioQualityProfile::Minimal: break;
  }
  return {family_44k ? 44100u : 48000u, 256};
}

std::vector<float> design_filter(std::uint32_t taps, std::uint32_t decimation) {
  constexpr float pi = 3.1415927f;
  const float centre = 0.5f * static_cast<float>(taps - 1);
  const float cutoff = 2.0f * (0.475f / static_cast<float>(decimation));
  std::vector<float> h(taps);
  float sum = 0.0f;
  for (std::uint32_t i = 0; i < taps; ++i) {
    const float x = (static_cast<float>(i) - centre) * cutoff;
    const float s = std::fabs(x) < 1e-10f ? 1.0f : std::sin(pi * x) / (pi * x);
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(taps - 1);
    const float w = 0.35875f - 0.48829f * std::cos(a) + 0.14128f * std::cos(2.0f * a) - 0.01168f * std::cos(3.0f * a);
    h[i] = s * w;
    sum += h[i];
  }
  if (std::fabs(sum) > 1e-10f)
    for (float& v : h) v /= sum;
  return h;
}

DecodeResult<DsdToPcmConverter> DsdToPcmConverter::create(std::uint32_t dsd_rate, std::uint32_t pcm_rate,
                                                          std::uint8_t channels, std::uint32_t taps) {
  if (pcm_rate == 0 || channels == 0)
    return fail(DecodeError::invalid_config("target_pcm_rate and channels must be > 0"));
  if (dsd_rate < pcm_rate || dsd_rate % pcm_rate != 0)
    return fail(DecodeError::invalid_config(
        fmt::format("dsd_rate ({}) must be an integer multiple of target_pcm_rate ({})", dsd_rate, pcm_rate)));
  const std::uint32_t decimation = dsd_rate / pcm_rate;
  if (decimation % 8 != 0)
    return fail(DecodeError::invalid_config(fmt::format("decimation ({}) must be a multiple of 8 (was {} / {})",
                                                        decimation, dsd_rate, pcm_rate)));
  if (taps == 0 || taps % 8 != 0)
    return fail(DecodeError::invalid_config(fmt::format("taps ({}) must be a positive multiple of 8", taps)));

  const std::vector<float> h = design_filter(taps, decimation);
  const std::size_t n = taps / 8;
  auto table = std::make_shared<std::vector<float>>(256 * n);
  for (std::size_t b = 0; b < 256; ++b) {
    for (std::size_t k = 0; k < n; ++k) {
      float v = 0.0f;
      for (std::size_t i = 0; i < 8; ++i) v += (b >> i & 1) ? h[8 * k + i] : -h[8 * k + i];
      (*table)[b * n + k] = v;
    }
  }
  log::debug("🎛️  DSD2PCM converter ready: {} Hz → {} Hz (decimation {}, {} taps, {} channels)", dsd_rate, pcm_rate,
             decimation, taps, channels);
  return DsdToPcmConverter(std::move(table), n, decimation / 8, pcm_rate, channels);
}

DsdToPcmConverter::DsdToPcmConverter(std::shared_ptr<const std::vector<float>> table, std::size_t n,
                                     std::size_t bytes_per_sample, std::uint32_t pcm_rate, std::size_t channels)
    : table_(std::move(table)), n_(n), bytes_per_sample_(bytes_per_sample), pcm_rate_(pcm_rate) {
  states_.assign(channels, fresh_state());
}

ChannelState DsdToPcmConverter::fresh_state() const {
  return ChannelState{std::vector<std::uint8_t>(2 * n_, idle_byte), 0, bytes_per_sample_};
}

void DsdToPcmConverter::reset() {
  for (ChannelState& state : states_) {
    std::fill(state.history.begin(), state.history.end(), idle_byte);
    state.write_index = 0;
    state.countdown = bytes_per_sample_;
  }
}

std::vector<float> DsdToPcmConverter::process_channel(ChannelState& state, const float* table, std::size_t n,
                                                      std::size_t bytes_per_sample,
                                                      std::span<const std::uint8_t> block) {
  std::vector<float> out;
  out.reserve(block.size() / bytes_per_sample + 1);
  std::uint8_t* history = state.history.data();
  std::size_t w = state.write_index;
  std::size_t countdown = state.countdown;
  const std::size_t n4 = n & ~std::size_t{3};
  for (const std::uint8_t byte : block) {
    history[w] = byte;
    history[w + n] = byte;
    w = w + 1 == n ? 0 : w + 1;
    if (--countdown != 0) continue;
    countdown = bytes_per_sample;
    // The window, oldest byte first, is history[w .. w + n).
    const std::uint8_t* window = history + w;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::size_t j = 0;
    for (; j < n4; j += 4) {
      s0 += table[window[j] * n + j];
      s1 += table[window[j + 1] * n + j + 1];
      s2 += table[window[j + 2] * n + j + 2];
      s3 += table[window[j + 3] * n + j + 3];
    }
    for (; j < n; ++j) s0 += table[window[j] * n + j];
    out.push_back((s0 + s1) + (s2 + s3));
  }
  state.write_index = w;
  state.countdown = countdown;
  return out;
}

std::vector<std::vector<float>> DsdToPcmConverter::process_blocks(const DsdBlocks& blocks) {
  std::vector<std::vector<float>> out(states_.size());
  if (blocks.size() != states_.size()) {
    // A programming error: the readers give one block per channel.
    log::error("process_blocks: blocks.len() ({}) != channels ({})", blocks.size(), states_.size());
    return out;
  }
  const float* table = table_->data();
  if (blocks.size() >= 3) {
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t c) {
      out[c] = process_channel(states_[c], table, n_, bytes_per_sample_, blocks[c]);
    });
  } else {
    for (std::size_t c = 0; c < blocks.size(); ++c)
      out[c] = process_channel(states_[c], table, n_, bytes_per_sample_, blocks[c]);
  }
  return out;
}

std::vector<float> DsdToPcmConverter::interleave(const std::vector<std::vector<float>>& channels) {
  if (channels.empty()) return {};
  const std::size_t frames = channels[0].size(), count = channels.size();
  std::vector<float> out(frames * count);
  for (std::size_t c = 0; c < count; ++c) {
    const std::vector<float>& samples = channels[c];
    const std::size_t have = std::min(frames, samples.size());
    for (std::size_t i = 0; i < have; ++i) out[i * count + c] = samples[i];
  }
  return out;
}

}  // namespace kal::core::dsd
