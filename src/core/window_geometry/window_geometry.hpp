#pragma once
// When the window state is saved: debounced after moves and resizes, never
// while compact mode is on, and the normal state kept aside while it is.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::platform::shell {
class App;
enum class WindowEvent;
}

namespace kal::core::window_geometry {

// Compact mode is on: no save writes the state file.
extern std::atomic<bool> COMPACT;
// Saves scheduled so far; each scheduled save's ticket.
extern std::atomic<std::uint64_t> GENERATION;
// The state file's bytes as they were when compact mode began.
struct Snapshot {
  std::mutex mutex;
  std::optional<std::string> bytes;
};
extern Snapshot NORMAL_SNAPSHOT;

// ".window-state.json" in the application's configuration directory
// ($XDG_CONFIG_HOME when absolute, else ~/.config, then
// "com.zembraloque.kalvestra"); nothing without either.
std::optional<std::filesystem::path> state_file_path();

// How the window state is written; installed by the window-state persistence.
// Without one, saves write nothing.
using Saver = std::function<Result<void>(platform::shell::App&)>;
void set_saver(Saver saver);

// Writes the state of every window now, unless compact mode is on. Blocking;
// failures are logged, never returned.
void save_now(platform::shell::App& app);

// Takes a ticket and saves 800 ms later when no newer ticket was taken
// meanwhile. Returns at once; nothing while compact mode is on.
void schedule_save(platform::shell::App& app);
// The same without the compact test (compact mode was just switched off).
void schedule_save_unconditionally(platform::shell::App& app);

// Replaces the state file with `bytes` atomically (a temporary file in the
// same folder, synced, renamed), making its folder when missing. Blocking.
Result<void> write_state_file(const std::filesystem::path& file, std::string_view bytes);

// The window-event handler: moves and resizes schedule a save; a close
// request removes the GPU start marker (unless the web process crashed) and
// saves now. Main thread; never prevents the close.
void on_window_event(platform::shell::App& app, platform::shell::WindowEvent event);

// At exit, after the plug-in wrote the current state: while compact mode is
// on, the normal window's snapshot goes back over the state file (a failure
// logs "État de la fenêtre non rétabli (…) : …"). Main thread.
void on_exit(platform::shell::App& app);

}  // namespace kal::core::window_geometry
