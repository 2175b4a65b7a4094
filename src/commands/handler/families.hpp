#pragma once
// The command families; each declares its rows beside its handlers.
#include <span>

#include "commands/handler/command.hpp"

namespace kal::commands {

std::span<const handler::Command> app_commands();
std::span<const handler::Command> audio_commands();
std::span<const handler::Command> library_commands();
std::span<const handler::Command> network_commands();
std::span<const handler::Command> online_commands();
std::span<const handler::Command> playback_commands();
std::span<const handler::Command> playlist_commands();
std::span<const handler::Command> tags_commands();

}  // namespace kal::commands
