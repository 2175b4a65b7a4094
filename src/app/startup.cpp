#include "app/startup.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/dbus/single_instance.hpp"
#include "platform/log/library_routes.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/process/exit.hpp"

namespace kal::app {

void run(int argc, char** argv) {
  (void)argc;
  (void)argv;

  // A second start must not touch the running instance's files (log rotation,
  // database backup, GPU sentinel, sound-server restore): claim the name first.
  const auto claim = platform::dbus::claim_single_instance(platform::dbus::single_instance_name());
  if (claim == platform::dbus::Claim::Second) {
    platform::process::exit_process(0);
  }

  // Logging, with the panic report.
  log::init_logger();
  log::route_library_logs();

  // Launch words of the command line, held for the user interface.

  // Database location, then the application state.

  // Render mode of the webview and its environment.

  // Sound-server cookie and the profile left switched by a crash.

  // Audio player with the per-user volume and device, then the saved audio settings.

  // Start-up tests stop here, before any window.
  if (const char* stop = std::getenv("KALVESTRA_EXIT_AFTER_STARTUP"); stop && std::string_view(stop) == "1") {
    platform::process::exit_process(0);
  }

  // Window shell: assembly, context, event loop.

  platform::process::exit_process(0);
}

}  // namespace kal::app
