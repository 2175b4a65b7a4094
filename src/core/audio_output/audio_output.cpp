/*
 * Turns output errors and fallback reasons into text by switching on their enum values. An error
 * carries a kind and a free text: the display form puts a readable prefix before the text, and the
 * debug form wraps the quoted text in the variant's name.
 */
#include "core/audio_output/audio_output.hpp"

#include <fmt/core.h>

#include "platform/json/debug_text.hpp"

namespace kal::core::audio_output {

namespace {

std::string_view prefix(AudioOutputError::Kind kind) {
  switch (kind) {
    case AudioOutputError::Kind::DeviceNotFound:
      return "Device not found: ";
    case AudioOutputError::Kind::BuildFailed:
      return "Build failed: ";
    case AudioOutputError::Kind::StartFailed:
      return "Start failed: ";
    case AudioOutputError::Kind::NegotiationFailed:
      return "Format negotiation failed: ";
  }
  // Reached when the value is no enumerator; without a default label, a compiler can warn about a
  // kind that has no case.
  return "";
}

std::string_view variant_name(AudioOutputError::Kind kind) {
  switch (kind) {
    case AudioOutputError::Kind::DeviceNotFound:
      return "DeviceNotFound";
    case AudioOutputError::Kind::BuildFailed:
      return "BuildFailed";
    case AudioOutputError::Kind::StartFailed:
      return "StartFailed";
    case AudioOutputError::Kind::NegotiationFailed:
      return "NegotiationFailed";
  }
  return "";
}


}  // namespace

std::string AudioOutputError::display() const {
  // BuildFailed with the text "no thread" gives "Build failed: no thread".
  std::string out(prefix(kind_));
  out += text_;
  return out;
}

std::string AudioOutputError::debug() const {
  return fmt::format("{}({})", variant_name(kind_), platform::json::debug_quoted(text_));
}

// The views point at string literals, so they stay valid for the whole process.
std::string_view fallback_text(FallbackReason reason) noexcept {
  switch (reason) {
    case FallbackReason::FormatRefuse:
      return "format_refuse";
    case FallbackReason::AppareilOccupe:
      return "appareil_occupe";
    case FallbackReason::AppareilIntrouvable:
      return "appareil_introuvable";
    case FallbackReason::Indisponible:
      return "indisponible";
    case FallbackReason::DopRefuse:
      return "dop_refuse";
  }
  return "";
}

}  // namespace kal::core::audio_output
