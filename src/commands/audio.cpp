/*
 * Binds the audio command names to the functions that run them. Each row wraps one function with
 * async or sync and lists as template arguments where its parameters come from: State for the
 * application state, Arg or Opt for a named argument. audio_commands() hands out the table. The
 * quoted names are part of the interface with the caller and must change on both sides together.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "commands/audio/audio_command.hpp"
#include "commands/audio/audio_settings.hpp"
#include "commands/audio/device_command.hpp"
#include "commands/audio/preference_command.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

// Overloads taking a probe host are for tests; the rows name the real ones.
constexpr Result<audio::AudioQualityStatus> (*get_audio_quality_status)(const state::AppState&) =
    &audio::get_audio_quality_status;
// The full pointer type picks the overload without a host; the bare function name would be
// ambiguous.
constexpr Result<audio::AudioQualityStatus> (*set_audio_quality_setting)(const state::AppState&,
                                                                         const std::string&) =
    &audio::set_audio_quality_setting;

// Sources stand in the order of the function's parameters: state, mode and preamp_db of
// set_replay_gain_settings are State, "mode" and "preampDb".
constexpr Command rows[] = {
    async<get_audio_quality_status, State>("get_audio_quality_status"),
    async<&audio::get_output_devices>("get_output_devices"),
    async<&audio::get_replay_gain_settings, State>("get_replay_gain_settings"),
    sync<&audio::log_player_event, Arg<"message", std::string>>("log_player_event"),
    async<set_audio_quality_setting, State, Arg<"value", std::string>>("set_audio_quality_setting"),
    sync<&audio::set_dop_preference, Arg<"enabled", bool>>("set_dop_preference"),
    sync<&audio::set_gapless, Arg<"enabled", bool>>("set_gapless"),
    async<&audio::set_next_track, State, Opt<"path", std::string>>("set_next_track"),
    async<&audio::set_replay_gain_settings, State, Arg<"mode", std::string>, Arg<"preampDb", float>>(
        "set_replay_gain_settings"),
    sync<&audio::set_wasapi_exclusive_preference, Arg<"enabled", bool>>("set_wasapi_exclusive_preference"),
    // Windows-only: their fixed error once the arguments are read.
    sync<&audio::wasapi_list_output_devices>("wasapi_list_output_devices"),
    sync<&audio::wasapi_default_device_name>("wasapi_default_device_name"),
    sync<&audio::wasapi_test_format_negotiation, Arg<"sourceRate", std::uint32_t>,
         Arg<"channels", std::uint16_t>>("wasapi_test_format_negotiation"),
    sync<&audio::wasapi_probe_device_capabilities, Arg<"deviceId", std::string>>(
        "wasapi_probe_device_capabilities"),
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const handler::Command> audio_commands() { return rows; }

}  // namespace kal::commands
