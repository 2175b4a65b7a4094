#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/playback/media_controls_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    sync<&playback::enable_media_controls, AppHandle>("enable_media_controls"),
    sync<&playback::disable_media_controls>("disable_media_controls"),
    sync<&playback::is_media_controls_active>("is_media_controls_active"),
    sync<&playback::update_media_metadata, Arg<"payload", playback::MediaMetadataPayload>>("update_media_metadata"),
    sync<&playback::update_media_playback, Arg<"payload", playback::MediaPlaybackPayload>>("update_media_playback"),
};

}  // namespace

std::span<const handler::Command> playback_commands() { return rows; }

}  // namespace kal::commands
