#include "commands/audio/audio_settings.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    sync<&audio::set_gapless, Arg<"enabled", bool>>("set_gapless"),
};

}  // namespace

std::span<const handler::Command> audio_commands() { return rows; }

}  // namespace kal::commands
