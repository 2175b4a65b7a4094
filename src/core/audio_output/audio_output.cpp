#include "core/audio_output/audio_output.hpp"

#include <fmt/core.h>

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

// A text quoted the way a debug form shows it: quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string AudioOutputError::display() const {
  std::string out(prefix(kind_));
  out += text_;
  return out;
}

std::string AudioOutputError::debug() const {
  return fmt::format("{}({})", variant_name(kind_), quoted(text_));
}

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
