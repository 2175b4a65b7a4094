#include "service/external_server/sync_service.hpp"

namespace kal::service::external_server::sync_service {

entity::audio::AudioFormat audio_format(std::optional<std::string_view> suffix) noexcept {
  using entity::audio::AudioFormat;
  if (!suffix) return AudioFormat::Unknown;
  const std::string_view s = *suffix;
  if (s == "mp3") return AudioFormat::MP3;
  if (s == "flac") return AudioFormat::FLAC;
  if (s == "ogg" || s == "oga" || s == "opus") return AudioFormat::OGG;
  if (s == "alac") return AudioFormat::ALAC;
  if (s == "m4a" || s == "mp4" || s == "aac") return AudioFormat::AAC;
  if (s == "dff") return AudioFormat::DFF;
  if (s == "dsf") return AudioFormat::DSF;
  if (s == "wav") return AudioFormat::WAV;
  return AudioFormat::Unknown;
}

}  // namespace kal::service::external_server::sync_service
