// The window-state plug-in: inner size, outer position, maximised and
// fullscreen of every window, kept in one JSON file keyed by window label.
// Sizes and positions are physical pixels. Main thread.
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/plugins.hpp"

namespace kal::platform::shell {
namespace {

using plugins::Json;

// Largest state file read; the real one is a few hundred bytes.
constexpr std::size_t max_state_file = 1 << 20;

// What is used when restoring. The numbers are optional one by one, so a bad or missing value does
// not discard the rest.
struct SavedState {
  std::optional<int> width, height, x, y;
  bool maximized = false, fullscreen = false;
};

std::optional<std::string> read_bounded(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buf[8192];
  // The last block is usually short and makes read() fail, so gcount() decides whether there is
  // still data. For 10000 bytes the reads give 8192, then 1808 with a failed stream, then 0, which
  // ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_state_file) return std::nullopt;
  }
  return bytes;
}

std::optional<int> int_member(const Json& object, const char* key, long long low, long long high) {
  auto it = object.find(key);
  // A number written with a fraction, such as 800.0, is not an integer to the parser and counts as
  // missing.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const long long v = it->get<long long>();
  if (v < low || v > high) return std::nullopt;
  return static_cast<int>(v);
}

// Missing or not a boolean reads as false.
bool bool_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A missing or oversized file and an unknown label give nullopt silently; only text that is not a
// JSON object is logged. The window then opens with its defaults.
std::optional<SavedState> read_state(const std::filesystem::path& file, const std::string& label) {
  auto bytes = read_bounded(file);
  if (!bytes) return std::nullopt;
  auto json = platform::json::parse(*bytes);
  if (!json || !json->is_object()) {
    log::warn("window state unreadable ({}), ignored", file.string());
    return std::nullopt;
  }
  auto it = json->find(label);
  if (it == json->end() || !it->is_object()) return std::nullopt;
  constexpr long long i32_min = std::numeric_limits<std::int32_t>::min();
  constexpr long long i32_max = std::numeric_limits<std::int32_t>::max();
  SavedState out;
  // The same limits as for sizes the page sets, though here they apply to physical pixels.
  // Positions may be negative, as on a monitor left of the origin.
  out.width = int_member(*it, "width", 1, 65535);
  out.height = int_member(*it, "height", 1, 65535);
  out.x = int_member(*it, "x", i32_min, i32_max);
  out.y = int_member(*it, "y", i32_min, i32_max);
  out.maximized = bool_member(*it, "maximized");
  out.fullscreen = bool_member(*it, "fullscreen");
  return out;
}

// The monitor holding the physical point, or null.
GdkMonitor* monitor_at(GdkDisplay* display, int x, int y) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle area{};
    gdk_monitor_get_geometry(m, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
    // The right and lower edges are exclusive, so neighbours do not overlap: with two 1920-wide
    // monitors side by side at scale 1, x = 1920 belongs to the second. Each monitor's bounds are
    // multiplied by its own scale to compare with the saved physical point.
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale)
      return m;
  }
  return nullptr;
}

bool is_fullscreen(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

}  // namespace

void apply_window_state(App::Impl& impl) {
  // The window must already exist; without a configured file nothing is restored.
  if (impl.options.window_state_file.empty() || !impl.window) return;
  auto saved = read_state(impl.options.window_state_file, impl.main_window->label());
  if (!saved) return;
  GtkWindow* w = GTK_WINDOW(impl.window);
  GdkDisplay* display = gtk_widget_get_display(impl.window);
  // Only the saved top-left corner decides whether the place is still on a monitor.
  GdkMonitor* on = saved->x && saved->y ? monitor_at(display, *saved->x, *saved->y) : nullptr;
  // The saved pixels need a scale to become logical again. If the corner's monitor is gone, the
  // primary one supplies it, then the first one listed, and 1 if there is none.
  GdkMonitor* scale_from = on ? on : gdk_display_get_primary_monitor(display);
  if (!scale_from && gdk_display_get_n_monitors(display) > 0)
    scale_from = gdk_display_get_monitor(display, 0);
  const int scale = scale_from ? std::max(1, gdk_monitor_get_scale_factor(scale_from)) : 1;
  if (saved->width && saved->height) {
    // A saved width of 1600 at scale 2 becomes 800. The lower bound matters for tiny values, as 1
    // / 2 is 0 and GTK needs a positive size.
    gtk_window_set_default_size(w, std::max(1, *saved->width / scale), std::max(1, *saved->height / scale));
    gtk_window_resize(w, std::max(1, *saved->width / scale), std::max(1, *saved->height / scale));
  }
  if (on) {
    gtk_window_set_position(w, GTK_WIN_POS_NONE);
    gtk_window_move(w, *saved->x / scale, *saved->y / scale);
  } else {
    // A place on no present monitor (one unplugged since): centred instead.
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  // Set after size and place, so that those remain the ones the window returns to when it leaves
  // these states.
  if (saved->maximized) gtk_window_maximize(w);
  if (saved->fullscreen) gtk_window_fullscreen(w);
}

std::string window_state_json(App::Impl& impl) {
  Json all = Json::object();
  if (impl.window) {
    GtkWindow* w = GTK_WINDOW(impl.window);
    const bool maximized = gtk_window_is_maximized(w) != FALSE;
    const bool fullscreen = is_fullscreen(w);
    // Physical pixels, the unit apply_window_state divides again.
    auto [width, height, x, y] = physical_geometry(w);
    // A maximised or fullscreen window keeps the normal size and place it
    // goes back to.
    if ((maximized || fullscreen) && impl.normal_width > 0) {
      width = impl.normal_width;
      height = impl.normal_height;
      x = impl.normal_x;
      y = impl.normal_y;
    }
    Json state = Json::object();
    // Clamped before the cast, since -1 would turn into 4294967295.
    state["width"] = static_cast<std::uint32_t>(std::max(0, width));
    state["height"] = static_cast<std::uint32_t>(std::max(0, height));
    state["x"] = x;
    state["y"] = y;
    // Without a recorded normal state the previous place equals the current one. read_state does
    // not read this member back, nor "visible" and "decorated".
    state["prev_x"] = impl.normal_width > 0 ? impl.prev_x : x;
    state["prev_y"] = impl.normal_width > 0 ? impl.prev_y : y;
    state["maximized"] = maximized;
    state["visible"] = gtk_widget_get_visible(impl.window) != FALSE;
    state["decorated"] = gtk_window_get_decorated(w) != FALSE;
    state["fullscreen"] = fullscreen;
    // The same label read_state looks up, so changing it orphans the saved entry.
    all[impl.main_window->label()] = std::move(state);
  }
  return all.dump(2);
}

void write_window_state_at_exit(App::Impl& impl) {
  // Must run while the window still exists. Without one it returns early, so an empty object does
  // not replace the state saved before.
  if (!impl.options.write_state_file || impl.options.window_state_file.empty() || !impl.window) return;
  // A failed write is only logged and does not hold up the exit.
  if (auto r = impl.options.write_state_file(impl.options.window_state_file, window_state_json(impl)); !r) {
    log::warn("window state not written at exit: {}", r.error());
  }
}

}  // namespace kal::platform::shell
