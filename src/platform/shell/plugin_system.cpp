// The small plug-ins: application queries, the application data folder, the
// restart of the program, its autostart entry and whether its tray icon is
// shown.
#include <filesystem>

#include "platform/paths/paths.hpp"
#include "platform/process/restart.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/autostart.hpp"
#include "platform/shell/plugins.hpp"
#include "platform/shell/tray.hpp"

namespace kal::platform::shell::plugins {
namespace {

void app_name(Call& call) { call.answer(Json(call.impl->context.package.name)); }
void app_version(Call& call) { call.answer(Json(call.impl->context.config.identity.version)); }
void app_identifier(Call& call) { call.answer(Json(call.impl->context.config.identity.identifier)); }

// {directory: "AppData", path?} → the application data folder, or a relative
// path inside it.
void resolve_directory(Call& call) {
  auto directory = call.text("directory");
  if (!directory) return call.error(std::move(directory.error()));
  if (*directory != "AppData") {
    return call.error(call.invalid("directory", "unknown variant `" + *directory + "`, expected `AppData`"));
  }
  auto rest = call.optional_text("path");
  if (!rest) return call.error(std::move(rest.error()));
  std::filesystem::path out = paths::app_data_dir();
  if (*rest && !(*rest)->empty()) {
    const std::filesystem::path relative(**rest);
    for (const auto& part : relative) {
      if (part == ".." || relative.is_absolute()) return call.error(call.invalid("path", "a relative path inside the folder"));
    }
    out /= relative;
  }
  call.answer(Json(out.string()));
}

// Answers, then ends the loop; the program is started again after the exit
// steps (see App::restart).
void restart(Call& call) {
  if (process::own_executable().empty()) return call.error("the program's own file cannot be found");
  call.ok();
  if (call.impl->app) call.impl->app->restart();
}

std::filesystem::path entry_file(const Call& call) {
  return autostart_file(call.impl->context.config.identity.identifier);
}

// The file work runs on the blocking pool; the answer comes from there.
template <class F>
void off_main(Call& call, F work) {
  platform::runtime::spawn_blocking([reply = call.reply, work = std::move(work)] {
    Result<Json> r = work();
    if (!r) return reply(fail(std::move(r.error())));
    reply(r->dump());
  });
}

void autostart_is_enabled(Call& call) {
  off_main(call, [file = entry_file(call)]() -> Result<Json> {
    auto on = autostart_enabled(file);
    if (!on) return fail(std::move(on.error()));
    return Json(*on);
  });
}

void autostart_enable(Call& call) {
  std::string exe;
  if (const char* image = std::getenv("APPIMAGE"); image && image[0] == '/') exe = image;
  if (exe.empty()) exe = process::own_executable();
  if (exe.empty()) return call.error("the program's own file cannot be found");
  const std::string contents = autostart_entry(call.impl->context.config.identity.product_name, exe);
  off_main(call, [file = entry_file(call), contents]() -> Result<Json> {
    auto done = enable_autostart(file, contents);
    if (!done) return fail(std::move(done.error()));
    return Json();
  });
}

void autostart_disable(Call& call) {
  off_main(call, [file = entry_file(call)]() -> Result<Json> {
    auto done = disable_autostart(file);
    if (!done) return fail(std::move(done.error()));
    return Json();
  });
}

// true only while our icon sits in a status-notifier host; the page's close
// button hides the window only then.
void tray_is_icon_shown(Call& call) { call.answer(Json(tray_icon_shown())); }

constexpr Command commands[] = {
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:autostart|disable", autostart_disable},
    {"plugin:autostart|enable", autostart_enable},
    {"plugin:autostart|is_enabled", autostart_is_enabled},
    {"plugin:path|resolve_directory", resolve_directory},
    {"plugin:process|restart", restart},
    {"plugin:tray|is_icon_shown", tray_is_icon_shown},
};

}  // namespace

std::span<const Command> system_commands() {
  return commands;
}

}  // namespace kal::platform::shell::plugins
