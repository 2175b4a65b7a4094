/*
 * Binds the command names the page calls to the functions of the app namespace. Each row pairs a
 * function with the sources of its parameters, and app_commands() hands the whole table to the
 * command layer.
 */
#include <cstdint>
#include <string>

#include "commands/app/platform_command.hpp"
#include "commands/app/profil_command.hpp"
#include "commands/app/reset_command.hpp"
#include "commands/app/settings_command.hpp"
#include "commands/app/system_command.hpp"
#include "commands/app/window_command.hpp"
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"

namespace kal::commands {
namespace {

using namespace handler;

// Overloads taking a probe host are for tests; the rows name the real ones.
constexpr Result<app::RenderModeStatus> (*get_render_mode)(const state::AppState&) = &app::get_render_mode;
// The declared pointer type selects the overload without a host. The bare overloaded name could
// not serve as the template argument of a row, since nothing there would say which function is
// meant.
constexpr Result<app::RenderModeStatus> (*set_render_mode)(const state::AppState&, const std::string&) =
    &app::set_render_mode;
constexpr Result<app::RenderModeStatus> (*set_dmabuf_mode)(const state::AppState&, const std::string&) =
    &app::set_dmabuf_mode;

// The sources in a row follow the order of the function's parameters: delete_profile takes the
// state, then "profilId". That key and the command name at the end are what the page sends, so
// changing either here alone breaks the call. Functions that block, such as set_autostart_portal,
// belong under async. Rows are kept in alphabetical order of command name.
constexpr Command rows[] = {
    async<&app::create_profile, State, Arg<"payload", app::CreateProfilPayload>>("create_profile"),
    async<&app::delete_profile, State, Arg<"profilId", std::int64_t>>("delete_profile"),
    async<&app::get_all_profiles, State>("get_all_profiles"),
    async<&app::get_all_settings, State>("get_all_settings"),
    sync<&app::get_light_effects_auto>("get_light_effects_auto"),
    sync<&app::get_platform_features>("get_platform_features"),
    async<&app::get_profile, State, Arg<"profilId", std::int64_t>>("get_profile"),
    async<get_render_mode, State>("get_render_mode"),
    async<&app::get_setting, State, Arg<"key", std::string>>("get_setting"),
    async<&app::notify_ui_ready, State>("notify_ui_ready"),
    async<&app::profile_avatar_import, Arg<"source", std::string>>("profile_avatar_import"),
    async<&app::reset_application, State>("reset_application"),
    async<&app::set_autostart_portal, Arg<"enabled", bool>>("set_autostart_portal"),
    sync<&app::set_compact_mode, AppHandle, Arg<"active", bool>>("set_compact_mode"),
    sync<&app::set_compact_window_size, CallingWindow, Opt<"width", std::int32_t>,
         Opt<"height", std::int32_t>>("set_compact_window_size"),
    async<set_dmabuf_mode, State, Arg<"value", std::string>>("set_dmabuf_mode"),
    async<set_render_mode, State, Arg<"value", std::string>>("set_render_mode"),
    async<&app::set_setting, State, Arg<"key", std::string>, Arg<"value", std::string>>("set_setting"),
    sync<&app::set_sleep_blocked, Arg<"bloquer", bool>>("set_sleep_blocked"),
    sync<&app::take_launch_commands>("take_launch_commands"),
    async<&app::update_profile, State, Arg<"payload", app::UpdateProfilPayload>>("update_profile"),
};

}  // namespace

// The table has static storage and is constant, so the span stays valid for the whole process.
std::span<const handler::Command> app_commands() { return rows; }

}  // namespace kal::commands
