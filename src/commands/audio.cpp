#include <optional>
#include <string>

#include "commands/audio/audio_command.hpp"
#include "commands/audio/preference_command.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

// Overloads taking a probe host are for tests; the rows name the real ones.
constexpr Result<audio::AudioQualityStatus> (*get_audio_quality_status)(const state::AppState&) =
    &audio::get_audio_quality_status;
constexpr Result<audio::AudioQualityStatus> (*set_audio_quality_setting)(const state::AppState&,
                                                                         const std::string&) =
    &audio::set_audio_quality_setting;

constexpr Command rows[] = {
    async<get_audio_quality_status, State>("get_audio_quality_status"),
    async<&audio::get_replay_gain_settings, State>("get_replay_gain_settings"),
    sync<&audio::log_player_event, Arg<"message", std::string>>("log_player_event"),
    async<set_audio_quality_setting, State, Arg<"value", std::string>>("set_audio_quality_setting"),
    sync<&audio::set_dop_preference, Arg<"enabled", bool>>("set_dop_preference"),
    async<&audio::set_next_track, State, Opt<"path", std::string>>("set_next_track"),
    async<&audio::set_replay_gain_settings, State, Arg<"mode", std::string>, Arg<"preampDb", float>>(
        "set_replay_gain_settings"),
    sync<&audio::set_wasapi_exclusive_preference, Arg<"enabled", bool>>("set_wasapi_exclusive_preference"),
};

}  // namespace

std::span<const handler::Command> audio_commands() { return rows; }

}  // namespace kal::commands
