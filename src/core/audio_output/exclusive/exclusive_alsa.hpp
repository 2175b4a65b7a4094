#pragma once
// Bit-perfect playback on an ALSA hardware device (hw:N or hw:N,M) the
// program opens for itself: whether a card takes a rate and channel count in
// one of the two integer formats written, and the device steps the output's
// render thread runs. Blocking; any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio_output/audio_output.hpp"
#include "platform/alsa/pcm.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_output::exclusive_alsa {

// The formats written, in the order they are tried.
enum class SampleFormat : std::uint8_t { S32LE, S16LE };

// "S32LE", "S16LE".
std::string_view format_name(SampleFormat format) noexcept;
// 24 for S32LE (what survives of a float sample), 16 for S16LE.
std::uint32_t exact_bits(SampleFormat format) noexcept;

// A card held for the program's exclusive use; destroying it gives the card
// back.
class CardHold {
 public:
  virtual ~CardHold() = default;
};
// Reserves card N: a hold (which may be empty), or why it could not.
using Reserve = std::function<std::expected<std::unique_ptr<CardHold>, std::string>(std::uint32_t card)>;

// Takes card N from the sound server (its profile switched off, or through
// ReserveDevice1) for as long as the hold lives.
std::expected<std::unique_ptr<CardHold>, std::string> reserve_card(std::uint32_t card);
// Holds nothing and succeeds.
std::expected<std::unique_ptr<CardHold>, std::string> reserve_nothing(std::uint32_t card);

// What the device steps depend on; tests shorten the waits and replace the
// reservation.
struct Seams {
  Reserve reserve = reserve_card;
  int busy_attempts = 60;                         // opens of a busy device
  std::chrono::milliseconds busy_pause{100};      // between them
  // start gives up on a render thread that hangs after the busy budget plus
  // this; a thread that opens or fails answers earlier.
  std::chrono::milliseconds start_margin{30000};
};

// The first words of the open error once a busy device stayed busy.
inline constexpr std::string_view still_busy = "device toujours occupé";

// Opens `hw_id` for blocking playback, retrying a busy device
// (busy_attempts, busy_pause apart) and giving up early once `stop` is set.
// Errors: the ALSA error text, or "device toujours occupé après attente: …".
Result<platform::alsa::Pcm> open_hw_pcm(const std::string& hw_id, const Seams& seams = {},
                                        const std::atomic<bool>* stop = nullptr);

// Interleaved read-write access in `format`, `channels` and exactly `rate`
// without resampling, a buffer near 120 ms and periods near 24 ms. Answers the
// period in frames (at least 64) or the failed step's text.
Result<std::uint64_t> configure(const platform::alsa::Pcm& pcm, SampleFormat format, std::uint32_t rate,
                                std::uint16_t channels);

// The integer forms of a float sample: round(s × 2³¹) in double precision,
// round(s × 2¹⁵) in single, halfway away from zero, clamped; NaN gives 0.
std::int32_t to_s32(float sample) noexcept;
std::int16_t to_s16(float sample) noexcept;
void convert_s32(std::span<const float> in, std::vector<std::int32_t>& out) noexcept;
void convert_s16(std::span<const float> in, std::vector<std::int16_t>& out) noexcept;

// Converts `samples` (whole frames of `channels`) into the scratch vector of
// `format` (cleared, its capacity kept) and writes them, recovering from
// under-runs. Errors: "io_i32: …"/"io_i16: …" when the device is set for
// another format, "writei S32: …"/"writei S16: …" when recovery fails.
Result<void> write_chunk(const platform::alsa::Pcm& pcm, SampleFormat format, std::span<const float> samples,
                         std::vector<std::int32_t>& scratch32, std::vector<std::int16_t>& scratch16,
                         std::uint16_t channels);

// A format the card takes, and its period.
struct Accepted {
  std::uint64_t period = 0;
  SampleFormat format = SampleFormat::S32LE;
};

// Reserves the card, opens it and tries S32LE then S16LE at exactly this rate
// and channel count; closes and releases it again. Refusals: format_refuse,
// appareil_occupe (stayed busy), indisponible (other open failures). Blocks
// up to the busy budget.
std::expected<Accepted, FallbackReason> probe(const std::string& hw_id, std::uint32_t rate, std::uint16_t channels,
                                              const Seams& seams = {});

}  // namespace kal::core::audio_output::exclusive_alsa
