#include <cstdint>
#include <string>

#include "commands/audio/audio_settings.hpp"
#include "commands/audio/device_command.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    async<&audio::get_output_devices>("get_output_devices"),
    sync<&audio::set_gapless, Arg<"enabled", bool>>("set_gapless"),
    // Windows-only: their fixed error once the arguments are read.
    sync<&audio::wasapi_list_output_devices>("wasapi_list_output_devices"),
    sync<&audio::wasapi_default_device_name>("wasapi_default_device_name"),
    sync<&audio::wasapi_test_format_negotiation, Arg<"sourceRate", std::uint32_t>,
         Arg<"channels", std::uint16_t>>("wasapi_test_format_negotiation"),
    sync<&audio::wasapi_probe_device_capabilities, Arg<"deviceId", std::string>>(
        "wasapi_probe_device_capabilities"),
};

}  // namespace

std::span<const handler::Command> audio_commands() { return rows; }

}  // namespace kal::commands
