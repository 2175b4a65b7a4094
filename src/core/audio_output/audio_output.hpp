#pragma once
// What every output back-end offers the play thread, the error they share and
// the reason an exclusive output that was wanted is not the one in use.
// The back-ends themselves live beside this header, one file each.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::audio_output {

class AudioOutputError {
 public:
  enum class Kind : std::uint8_t { DeviceNotFound, BuildFailed, StartFailed, NegotiationFailed };

  AudioOutputError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

  // "Device not found: {}", "Build failed: {}", "Start failed: {}",
  // "Format negotiation failed: {}".
  std::string display() const;
  // The variant's name and the text quoted: DeviceNotFound("hw:1").
  std::string debug() const;

 private:
  Kind kind_;
  std::string text_;
};

// One byte; std::nullopt stands for "none" (the preferred output is in use).
enum class FallbackReason : std::uint8_t {
  FormatRefuse = 0,         // no sample format accepted at the rate
  AppareilOccupe = 1,       // the card stays busy
  AppareilIntrouvable = 2,  // no hw: card matches the device name
  Indisponible = 3,         // the card cannot be opened for another reason
  DopRefuse = 4,            // the device refuses DSD over DoP
};

// "format_refuse", "appareil_occupe", "appareil_introuvable", "indisponible", "dop_refuse".
std::string_view fallback_text(FallbackReason reason) noexcept;

// The byte form for an atomic cell: 0..4, or no_fallback_byte for none.
inline constexpr std::uint8_t no_fallback_byte = 0xff;
inline std::uint8_t fallback_to_byte(std::optional<FallbackReason> reason) noexcept {
  return reason ? static_cast<std::uint8_t>(*reason) : no_fallback_byte;
}
inline std::optional<FallbackReason> fallback_from_byte(std::uint8_t b) noexcept {
  if (b > static_cast<std::uint8_t>(FallbackReason::DopRefuse)) return std::nullopt;
  return static_cast<FallbackReason>(b);
}

// Kinds reported by AudioOutput::backend.
inline constexpr std::uint8_t backend_shared = 0;
inline constexpr std::uint8_t backend_alsa_exclusive = 1;
inline constexpr std::uint8_t backend_airplay = 2;

// An output back-end, owned by the play thread for one playback; destroying
// it releases the device. Called from the play thread only.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Begins playback: from then on the back-end pulls samples itself.
  virtual std::expected<void, AudioOutputError> start() = 0;
  // Rate of the device stream in Hz.
  virtual std::uint32_t output_sample_rate() const = 0;
  // Interleaved channel count of the device stream.
  virtual std::uint16_t output_channels() const = 0;
  // The device's name as this back-end reports it.
  virtual std::string_view device_name() const = 0;
  // backend_shared, backend_alsa_exclusive or backend_airplay.
  virtual std::uint8_t backend() const = 0;
  // Bits of each sample that reach the device unchanged.
  virtual std::uint32_t bits_exacts() const { return 24; }
  // Why the back-end stopped playing on its own (the device was lost), once
  // it did; none while it plays. Any thread.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
};

}  // namespace kal::core::audio_output
