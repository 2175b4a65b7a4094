#include "commands/app/window_command.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "core/window_geometry/window_geometry.hpp"
#include "platform/shell/window.hpp"

namespace kal::commands::app {
namespace {

namespace geometry = core::window_geometry;

// Largest state file kept aside; the real one is a few hundred bytes.
constexpr std::streamsize max_state_file = 1 << 20;

std::optional<std::string> read_state_file() {
  const auto path = geometry::state_file_path();
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buf[8192];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    if (static_cast<std::streamsize>(bytes.size()) > max_state_file) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

Result<void> set_compact_window_size(platform::shell::Window& window, std::optional<std::int32_t> width,
                                     std::optional<std::int32_t> height) {
  return window.queue([width, height](GtkWindow* w) {
    if (width && height) {
      // GTK takes -1 (unset) or a size from 0 for the request, and only
      // positive sizes for the window.
      // The compact size takes over the page's minimum window size.
      gtk_window_set_geometry_hints(w, nullptr, nullptr, static_cast<GdkWindowHints>(0));
      gtk_widget_set_size_request(GTK_WIDGET(w), std::max(-1, *width), std::max(-1, *height));
      if (*width > 0 && *height > 0) gtk_window_resize(w, *width, *height);
    } else {
      gtk_widget_set_size_request(GTK_WIDGET(w), -1, -1);
    }
  });
}

void set_compact_mode(platform::shell::App& app, bool active) {
  if (active) {
    geometry::save_now(app);
    std::optional<std::string> bytes = read_state_file();
    {
      std::lock_guard lock(geometry::NORMAL_SNAPSHOT.mutex);
      geometry::NORMAL_SNAPSHOT.bytes = std::move(bytes);
    }
    geometry::COMPACT.store(true);
  } else {
    geometry::COMPACT.store(false);
    geometry::schedule_save_unconditionally(app);
  }
}

}  // namespace kal::commands::app
