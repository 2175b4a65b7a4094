#pragma once
// What the remote library sync decides about one song; for now only the
// format its stored suffix means.
#include <optional>
#include <string_view>

#include "entity/audio/audio_file.hpp"

namespace kal::service::external_server::sync_service {

// mp3, flac, ogg/oga/opus, alac, m4a/mp4/aac, dff, dsf, wav (exact case);
// Unknown for any other suffix or none.
entity::audio::AudioFormat audio_format(std::optional<std::string_view> suffix) noexcept;

}  // namespace kal::service::external_server::sync_service
