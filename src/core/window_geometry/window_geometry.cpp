/*
 * Moves and resizes each take a number from GENERATION and start a timer; the timer still holding
 * the newest number when it fires hands save_now to a blocking worker. A close request calls
 * save_now directly. COMPACT stops both paths, and on_exit then puts NORMAL_SNAPSHOT back over the
 * state file.
 */
#include "core/window_geometry/window_geometry.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "helper/files/atomic_write.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/runtime/asio.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace kal::core::window_geometry {
namespace fs = std::filesystem;

std::atomic<bool> COMPACT{false};
std::atomic<std::uint64_t> GENERATION{0};
Snapshot NORMAL_SNAPSHOT;

namespace {

constexpr auto debounce = std::chrono::milliseconds(800);

std::mutex saver_mutex;
Saver saver;

}  // namespace

std::optional<fs::path> state_file_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path config;
  // The XDG rules want an absolute path here, so an unset, empty or relative value falls through
  // to the home directory.
  if (xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const fs::path home = platform::paths::home_dir(); !home.empty()) {
    config = home / ".config";
  } else {
    return std::nullopt;
  }
  return config / platform::paths::app_id / ".window-state.json";
}

void set_saver(Saver s) {
  std::lock_guard lock(saver_mutex);
  saver = std::move(s);
}

void save_now(platform::shell::App& app) {
  // Tested again here although schedule_save did so: compact mode may have come on during the 800
  // ms wait.
  if (COMPACT.load()) return;
  Saver current;
  {
    std::lock_guard lock(saver_mutex);
    // Copied so that the write runs without the mutex; a slow save then never holds up set_saver.
    current = saver;
  }
  if (!current) return;
  if (auto r = current(app); !r) log::warn("État de la fenêtre non sauvegardé : {}", r.error());
}

void schedule_save_unconditionally(platform::shell::App& app) {
  // fetch_add returns the old count: from 5, this ticket is 6. Another move within 800 ms makes
  // GENERATION 7, so the timer of ticket 6 finds 7 and does nothing.
  const std::uint64_t ticket = GENERATION.fetch_add(1) + 1;
  auto timer = std::make_shared<boost::asio::steady_timer>(platform::runtime::io(), debounce);
  // The handler owns a reference to its timer; without it the timer would die at the end of this
  // function and cancel the wait. `app` is held by reference and must outlive the pending save.
  timer->async_wait([timer, ticket, &app](const boost::system::error_code& ec) {
    if (ec || GENERATION.load() != ticket) return;
    // The save waits for the main thread: not on an Asio thread.
    platform::runtime::spawn_blocking([&app] { save_now(app); });
  });
}

void schedule_save(platform::shell::App& app) {
  if (COMPACT.load()) return;
  schedule_save_unconditionally(app);
}

Result<void> write_state_file(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ec.message());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto written =
      helper::files::write_file_atomic(file, {data, bytes.size()}, helper::files::Existing::replace);
  if (!written) return fail(std::move(written.error().message));
  return {};
}

void on_window_event(platform::shell::App& app, platform::shell::WindowEvent event) {
  using platform::shell::WindowEvent;
  switch (event) {
    case WindowEvent::Moved:
    case WindowEvent::Resized:
      schedule_save(app);
      break;
    case WindowEvent::CloseRequested:
      if (!core::gpu_sentinel::WEB_PROCESS_CRASHED.load()) core::gpu_sentinel::disarm();
      save_now(app);
      break;
  }
}

void on_exit(platform::shell::App&) {
  if (!COMPACT.load()) return;
  std::optional<std::string> snapshot;
  {
    std::lock_guard lock(NORMAL_SNAPSHOT.mutex);
    // The exchange empties the slot, so a second call finds no snapshot and writes nothing.
    snapshot = std::exchange(NORMAL_SNAPSHOT.bytes, std::nullopt);
  }
  const auto path = state_file_path();
  if (!snapshot || !path) return;
  if (auto r = write_state_file(*path, *snapshot); !r) {
    log::warn("État de la fenêtre non rétabli ({}) : {}", path->string(), r.error());
  }
}

}  // namespace kal::core::window_geometry
