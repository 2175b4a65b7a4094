/*
 * Turns the prepared parts into a running application: it builds the context, gathers the options
 * and handlers, builds the shell and runs its loop. The parts are moved out one by one as they are
 * needed. Once the loop ends, the process either exits with the loop's status or starts itself
 * again, so control never goes back to the caller.
 */
#include "app/shell_builder.hpp"

#include <exception>
#include <memory>
#include <string>

#include "app/ui_assets.hpp"
#include "core/updater/updater.hpp"
#include "platform/log/log.hpp"
#include "platform/dbus/single_instance.hpp"
#include "platform/log/panic.hpp"
#include "platform/process/exit.hpp"
#include "platform/process/restart.hpp"
#include "platform/shell/context.hpp"

namespace kal::app {
namespace {

// The updater plug-in over the server and key the build names.
platform::shell::UpdaterHooks updater_hooks(const platform::shell::Context& context) {
  const auto& config = context.config.updater;
  // Only the first endpoint is used, and an empty list gives an empty address. Both hooks below
  // share this one updater, which lives as long as either of them, so the installation works on
  // the same object that made the check.
  auto updater = std::make_shared<core::updater::Updater>(core::updater::settings_from(
      config.endpoints.empty() ? std::string() : config.endpoints.front(), config.pubkey, context.package.version));
  platform::shell::UpdaterHooks hooks;
  hooks.check = [updater](std::chrono::milliseconds timeout)
      -> Result<std::optional<platform::shell::UpdateOffer>> {
    // A failed check returns its error, a check that finds nothing returns an empty offer, and
    // only a found release is turned into the shell's own type.
    auto release = updater->check(timeout);
    if (!release) return fail(std::move(release.error()));
    if (!*release) return std::optional<platform::shell::UpdateOffer>();
    return platform::shell::UpdateOffer{(*release)->version_text, (*release)->notes, (*release)->pub_date};
  };
  hooks.download_and_install = [updater](const std::function<void(const platform::shell::UpdateStep&)>& step) {
    return updater->download_and_install([&](const core::updater::DownloadEvent& e) {
      using Kind = core::updater::DownloadEvent::Kind;
      using Step = platform::shell::UpdateStep::Kind;
      // Any kind other than started or progress is reported as finished, so a new kind of event
      // needs its own case here.
      step({e.kind == Kind::started ? Step::started : e.kind == Kind::progress ? Step::progress : Step::finished,
            e.length});
    });
  };
  return hooks;
}

}  // namespace

void run_shell(ShellParts parts) {
  // The context is a small record made by our own code, so it is built here
  // on the main thread; no thread with a large stack is needed for it.
  platform::shell::Context context;
  // Nothing can be shown without a context, so a failure is written to the log and to the error
  // stream, and the process ends with status 101.
  try {
    context = platform::shell::build_shell_context(ui_assets());
  } catch (const std::exception& e) {
    log::error("the shell context could not be created: {}", e.what());
    platform::process::write_stderr(std::string("the shell context panicked during its creation: ") +
                                    e.what() + "\n");
    platform::process::exit_process(101);
  }

  // Assembly.
  platform::shell::ShellOptions options;
  options.automation = platform::shell::automation_requested();
  options.inherited_children = std::move(parts.inherited_children);
  options.window_state_file = std::move(parts.window_state_file);
  options.write_state_file = std::move(parts.write_state_file);
  // The hooks read the endpoints, the key and the version from the context, so they are made
  // before it is moved into the build below.
  options.updater = updater_hooks(context);
  platform::shell::Builder builder;
  builder.manage(std::move(parts.state))
      .invoke_handler(std::move(parts.invoke))
      .setup(std::move(parts.setup))
      .options(std::move(options))
      .on_window_event(std::move(parts.on_window_event));

  auto app = std::move(builder).build(std::move(context));
  if (!app) panic("error while running the application: " + app.error());
  // The callback is optional. It runs after the build and before the loop, so it sees the
  // application before any loop event is handled.
  if (parts.on_built) parts.on_built(*app);

  const int status = app->run(std::move(parts.on_run_event));
  if (app->restart_requested()) {
    // The exit steps have run; the next process must find the name free.
    log::info("restarting the application");
    // The name is given up by hand because the new program takes over this same process. If it
    // were still held, the new start could take itself for a second instance, hand its arguments
    // over and exit.
    platform::dbus::release_single_instance(platform::dbus::single_instance_name());
    // A successful call does not return, so the lines after it are reached only when the new start
    // failed, and the process then ends with status 1.
    platform::process::exec_self();
    platform::process::write_stderr("the application could not be started again\n");
    platform::process::exit_process(1);
  }
  platform::process::exit_process(status);
}

}  // namespace kal::app
