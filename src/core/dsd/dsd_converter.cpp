/*
 * Turns one-bit DSD bytes into float PCM, with the FIR filter's multiplications moved into tables
 * built once. create checks the rates and folds the filter into a table by byte value, which the
 * constructor regroups for vector additions. For each block, process_channel lines up the saved
 * history and the new bytes, has the kernel add table rows into running sums, and keeps the last n
 * bytes and a countdown for the next call. A channel's blocks must therefore arrive in stream
 * order, with reset after a jump.
 */
#include "core/dsd/dsd_converter.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log/log.hpp"

namespace kal::core::dsd {

using audio_quality::AudioQualityProfile;

// Minimal leaves the switch for the last return. A DSD rate of 2822400 is 64 × 44100, so High
// gives 88200 Hz, a decimation of 32 and 4 bytes per output sample.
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

// taps must be at least 2, since the window divides by taps − 1; create passes multiples of 8.
std::vector<float> design_filter(std::uint32_t taps, std::uint32_t decimation) {
  constexpr float pi = 3.1415927f;
  const float centre = 0.5f * static_cast<float>(taps - 1);
  // The cutoff lies at 0.475 of the output rate, just under its Nyquist limit: 41895 Hz for an
  // output of 88200 Hz.
  const float cutoff = 2.0f * (0.475f / static_cast<float>(decimation));
  std::vector<float> h(taps);
  float sum = 0.0f;
  for (std::uint32_t i = 0; i < taps; ++i) {
    const float x = (static_cast<float>(i) - centre) * cutoff;
    const float s = std::fabs(x) < 1e-10f ? 1.0f : std::sin(pi * x) / (pi * x);
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(taps - 1);
    // A four-term Blackman-Harris window, which fades the truncated sinc out at both ends.
    const float w = 0.35875f - 0.48829f * std::cos(a) + 0.14128f * std::cos(2.0f * a) - 0.01168f * std::cos(3.0f * a);
    h[i] = s * w;
    sum += h[i];
  }
  // Scaling the sum to 1 makes a stream of only ones come out as +1.0 and one of only zeros as
  // −1.0, up to rounding.
  if (std::fabs(sum) > 1e-10f)
    for (float& v : h) v /= sum;
  return h;
}

DecodeResult<DsdToPcmConverter> DsdToPcmConverter::create(std::uint32_t dsd_rate, std::uint32_t pcm_rate,
                                                          std::uint8_t channels, std::uint32_t taps) {
  // Zero is refused first because the next check takes a remainder by pcm_rate.
  if (pcm_rate == 0 || channels == 0)
    return fail(DecodeError::invalid_config("target_pcm_rate and channels must be > 0"));
  // The first comparison also refuses a dsd_rate of 0, whose remainder would be 0.
  if (dsd_rate < pcm_rate || dsd_rate % pcm_rate != 0)
    return fail(DecodeError::invalid_config(
        fmt::format("dsd_rate ({}) must be an integer multiple of target_pcm_rate ({})", dsd_rate, pcm_rate)));
  const std::uint32_t decimation = dsd_rate / pcm_rate;
  // Input is consumed in whole bytes, so each output sample must end on a byte boundary.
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
      // A set bit counts +1 and a clear one −1, bit 0 being the oldest: byte 0x01 at position 0
      // stores h[0] − h[1] − … − h[7].
      for (std::size_t i = 0; i < 8; ++i) v += (b >> i & 1) ? h[8 * k + i] : -h[8 * k + i];
      (*table)[b * n + k] = v;
    }
  }
  log::debug("🎛️  DSD2PCM converter ready: {} Hz → {} Hz (decimation {}, {} taps, {} channels)", dsd_rate, pcm_rate,
             decimation, taps, channels);
  return DsdToPcmConverter(std::move(table), n, decimation / 8, pcm_rate, channels);
}

// Members are initialised in declaration order: table_ precedes phases_, which reads it, but n_
// and bytes_per_sample_ follow, so phases_ takes the parameters. The states are made in the body
// because fresh_state reads both of those members.
DsdToPcmConverter::DsdToPcmConverter(std::shared_ptr<const std::vector<float>> table, std::size_t n,
                                     std::size_t bytes_per_sample, std::uint32_t pcm_rate,
                                     std::size_t channels)
    : table_(std::move(table)),
      phases_(std::make_shared<const PhaseTable>(make_phase_table(*table_, n, bytes_per_sample))),
      n_(n),
      bytes_per_sample_(bytes_per_sample),
      pcm_rate_(pcm_rate) {
  states_.assign(channels, fresh_state());
}

// The history is full of idle bytes, four ones and four zeros each, so the filter starts near
// silence. The first output is due after bytes_per_sample_ bytes.
ChannelState DsdToPcmConverter::fresh_state() const {
  return ChannelState{std::vector<std::uint8_t>(n_, idle_byte), 0, bytes_per_sample_, {}, {}};
}

// The scratch vectors can keep their old contents, as process_channel rewrites them before
// reading.
void DsdToPcmConverter::reset() {
  for (ChannelState& state : states_) {
    std::fill(state.history.begin(), state.history.end(), idle_byte);
    state.write_index = 0;
    state.countdown = bytes_per_sample_;
  }
}

namespace {

using Lanes = float __attribute__((vector_size(32)));
constexpr std::size_t lane_count = sizeof(Lanes) / sizeof(float);

// Group g is the q bytes at bytes[g × q ...]; with sums[i] the output
// i − (width − 1), it feeds sums[g .. g + width), entry j of row (r, b) going
// to sums[g + j]. Groups are added in order, and within a group r in order,
// so each sum gets its entries oldest first. Only the chunks of eight that
// meet the sums kept, [first, last), are added. Q is q when known at compile
// time, 0 otherwise.
template <std::size_t Q>
[[gnu::always_inline]] inline void add_groups(const PhaseTable& phases, std::size_t q,
                                              const std::uint8_t* bytes, std::size_t groups, float* sums,
                                              std::size_t first, std::size_t last) {
  if constexpr (Q != 0) q = Q;
  const std::size_t width = phases.width, phase_stride = 256 * width;
  const float* base = phases.row(0, 0);
  for (std::size_t g = 0; g < groups; ++g, bytes += q) {
    // Chunk j0 covers sums[g + j0, g + j0 + 8).
    std::size_t j0 = g + lane_count > first ? 0 : (first - g) / lane_count * lane_count;
    // A group at or past last gets no chunk. At the lower end, first 63 and g 0 start at chunk 56,
    // the one holding sums[63].
    const std::size_t j_end = std::min(width, last > g ? last - g : 0);
    float* out = sums + g;
    if constexpr (Q != 0) {
      const float* rows[Q];
#pragma GCC unroll 32
      for (std::size_t r = 0; r < Q; ++r) rows[r] = base + r * phase_stride + bytes[r] * width;
      // The accumulator takes all Q rows before it is stored, so a group loads and writes each
      // chunk of sums once.
      for (; j0 < j_end; j0 += lane_count) {
        Lanes acc;
        std::memcpy(&acc, out + j0, sizeof acc);
#pragma GCC unroll 32
        for (std::size_t r = 0; r < Q; ++r) {
          Lanes v;
          std::memcpy(&v, rows[r] + j0, sizeof v);
          acc += v;
        }
        std::memcpy(out + j0, &acc, sizeof acc);
      }
    } else {
      for (; j0 < j_end; j0 += lane_count) {
        Lanes acc;
        std::memcpy(&acc, out + j0, sizeof acc);
        for (std::size_t r = 0; r < q; ++r) {
          Lanes v;
          std::memcpy(&v, base + r * phase_stride + bytes[r] * width + j0, sizeof v);
          acc += v;
        }
        std::memcpy(out + j0, &acc, sizeof acc);
      }
    }
  }
}

// Forced inlining puts the loops inside each wrapper, where they are compiled for that wrapper's
// instruction set.
[[gnu::always_inline]] inline void add_groups_for(const PhaseTable& phases, std::size_t q,
                                                  const std::uint8_t* bytes, std::size_t groups, float* sums,
                                                  std::size_t first, std::size_t last) {
  switch (q) {
    case 4:
      return add_groups<4>(phases, q, bytes, groups, sums, first, last);
    case 8:
      return add_groups<8>(phases, q, bytes, groups, sums, first, last);
    case 16:
      return add_groups<16>(phases, q, bytes, groups, sums, first, last);
    case 32:
      return add_groups<32>(phases, q, bytes, groups, sums, first, last);
    default:
      return add_groups<0>(phases, q, bytes, groups, sums, first, last);
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void add_groups_avx2(const PhaseTable& phases, std::size_t q,
                                             const std::uint8_t* bytes, std::size_t groups, float* sums,
                                             std::size_t first, std::size_t last) {
  add_groups_for(phases, q, bytes, groups, sums, first, last);
}
#endif

void add_groups_baseline(const PhaseTable& phases, std::size_t q, const std::uint8_t* bytes,
                         std::size_t groups, float* sums, std::size_t first, std::size_t last) {
  add_groups_for(phases, q, bytes, groups, sums, first, last);
}

using AddGroups = void (*)(const PhaseTable&, std::size_t, const std::uint8_t*, std::size_t, float*,
                           std::size_t, std::size_t);
// AVX2 where the processor has it, else the baseline vectors (SSE2 on x86-64).
const AddGroups add_groups_here = [] {
#if defined(__x86_64__) || defined(__i386__)
  // Fills the data __builtin_cpu_supports reads, as this lambda runs during static initialisation.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return add_groups_avx2;
#endif
  return add_groups_baseline;
}();

}  // namespace

// With n 32 and q 8, a byte feeds 4 outputs and width is padded to 8. Row r = 0 then holds k = 0
// at j 7 and k = 24 at j 4, while j 0 to 3 would need k ≥ 32 and stay 0.
PhaseTable make_phase_table(const std::vector<float>& table, std::size_t n, std::size_t q) {
  PhaseTable phases;
  const std::size_t outputs_per_byte = (n + q - 1) / q;
  phases.width = (outputs_per_byte + lane_count - 1) / lane_count * lane_count;
  constexpr std::size_t line_floats = 64 / sizeof(float);
  phases.storage.assign(q * 256 * phases.width + line_floats, 0.0f);
  const auto address = reinterpret_cast<std::uintptr_t>(phases.storage.data());
  // Shifts the rows to a 64-byte boundary: an address 16 past one skips 48 bytes, or 12 floats,
  // which the extra line_floats make room for. Moving the vector keeps its buffer and so the
  // alignment.
  phases.first = (64 - address % 64) % 64 / sizeof(float);
  for (std::size_t r = 0; r < q; ++r)
    for (std::size_t b = 0; b < 256; ++b) {
      float* row = phases.storage.data() + phases.first + (r * 256 + b) * phases.width;
      for (std::size_t j = 0; j < phases.width; ++j) {
        const std::size_t k = r + (phases.width - 1 - j) * q;
        if (k < n) row[j] = table[b * n + k];
      }
    }
  return phases;
}

// Output m of the block ends c − 1 + m × q bytes into it (c the countdown),
// so over the stream "history then block" its window is [c + m q, c + m q + n)
// and byte c + g q + r meets it at position r + (g − m) q. Adding the groups
// in order gives every output its entries oldest first, as a plain loop would.
std::vector<float> DsdToPcmConverter::process_channel(ChannelState& state, const PhaseTable& phases,
                                                      std::size_t n, std::size_t bytes_per_sample,
                                                      std::span<const std::uint8_t> block) {
  const std::size_t q = bytes_per_sample, c = state.countdown, length = block.size();
  // The countdown stays within 1 … q. With q 4, c 3 and 10 bytes, outputs fall after bytes 3 and
  // 7, so count is 7 / 4 + 1 = 2 and the new countdown is 4 − 7 % 4 = 1.
  const std::size_t count = length >= c ? (length - c) / q + 1 : 0;
  std::vector<float> out;
  std::vector<std::uint8_t>& stream = state.stream;
  // Group g feeds outputs g − (width − 1) to g, so the last output needs width − 1 groups more
  // than count.
  const std::size_t width = phases.width, groups = count == 0 ? 0 : count + width - 1;
  stream.resize(std::max(n + length, c + groups * q));
  const std::uint8_t* history = state.history.data();
  std::copy(history + state.write_index, history + n, stream.begin());
  std::copy(history, history + state.write_index,
            stream.begin() + static_cast<std::ptrdiff_t>(n - state.write_index));
  std::copy(block.begin(), block.end(), stream.begin() + static_cast<std::ptrdiff_t>(n));
  // Bytes past the block only meet zero entries of the kept outputs.
  std::fill(stream.begin() + static_cast<std::ptrdiff_t>(n + length), stream.end(), idle_byte);
  if (count != 0) {
    // The last group's row ends at count + 2 × width − 2, past the outputs kept, hence the spare
    // room.
    state.sums.assign(count + 2 * width, 0.0f);
    add_groups_here(phases, q, stream.data() + c, groups, state.sums.data(), width - 1, width - 1 + count);
    const auto kept = state.sums.begin() + static_cast<std::ptrdiff_t>(width - 1);
    out.assign(kept, kept + static_cast<std::ptrdiff_t>(count));
    state.countdown = q - (length - c) % q;
  } else {
    state.countdown = c - length;
  }
  // The newest n bytes become the history, already in order, even for a block shorter than n: with
  // n 32 and 10 bytes, 22 old bytes stay ahead of the 10 new ones.
  std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(length), n, state.history.begin());
  state.write_index = 0;
  return out;
}

std::vector<std::vector<float>> DsdToPcmConverter::process_blocks(const DsdBlocks& blocks) {
  std::vector<std::vector<float>> out(states_.size());
  if (blocks.size() != states_.size()) {
    // A programming error: the readers give one block per channel.
    log::error("process_blocks: blocks.len() ({}) != channels ({})", blocks.size(), states_.size());
    return out;
  }
  const PhaseTable& phases = *phases_;
  if (blocks.size() >= 3) {
    // Tasks share only read-only data such as the phase table; each writes its own state and
    // output slot.
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t c) {
      out[c] = process_channel(states_[c], phases, n_, bytes_per_sample_, blocks[c]);
    });
  } else {
    for (std::size_t c = 0; c < blocks.size(); ++c)
      out[c] = process_channel(states_[c], phases, n_, bytes_per_sample_, blocks[c]);
  }
  return out;
}

std::vector<float> DsdToPcmConverter::interleave(const std::vector<std::vector<float>>& channels) {
  if (channels.empty()) return {};
  const std::size_t frames = channels[0].size(), count = channels.size();
  std::vector<float> out(frames * count);
  for (std::size_t c = 0; c < count; ++c) {
    const std::vector<float>& samples = channels[c];
    // Channel 0 sets the length: a longer channel is cut, a shorter one is filled up with zeros.
    const std::size_t have = std::min(frames, samples.size());
    for (std::size_t i = 0; i < have; ++i) out[i * count + c] = samples[i];
  }
  return out;
}

}  // namespace kal::core::dsd
