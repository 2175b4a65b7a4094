// The window plug-in on GTK: the main window's states, size, position and
// monitors, the move drag, and the resize and move notifications. Sizes and
// positions the page reads are physical pixels; the page may give logical or
// physical ones ({"Logical": {…}} or {"Physical": {…}}).
#include <cmath>

#include "platform/json/errors.hpp"
#include "platform/shell/plugins.hpp"

namespace kal::platform::shell {

// GTK reports logical units, so all four values take the same factor: 800×600 at (100, 50) with
// scale 2 becomes 1600×1200 at (200, 100). Both the page's notifications and the saved window
// state are built from this, which keeps them in one unit.
PhysicalGeometry physical_geometry(GtkWindow* w) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  PhysicalGeometry g;
  gtk_window_get_size(w, &g.width, &g.height);
  gtk_window_get_position(w, &g.x, &g.y);
  g.width *= scale;
  g.height *= scale;
  g.x *= scale;
  g.y *= scale;
  return g;
}

}  // namespace kal::platform::shell

namespace kal::platform::shell::plugins {
namespace {

constexpr const char* no_window = "the window does not exist yet";

// The main window, after the optional `label` argument named it.
Result<GtkWindow*> target(Call& call) {
  // An absent label means the main window. A wrong label is reported before the window pointer is
  // looked at, so it gives "window not found" even while no window exists.
  auto label = call.optional_text("label");
  if (!label) return fail(std::move(label.error()));
  if (*label && **label != call.impl->main_window->label()) return fail("window not found");
  if (!call.impl->window) return fail(no_window);
  return GTK_WINDOW(call.impl->window);
}

// At least 1, because logical_pair divides by it.
int scale_of(GtkWindow* w) {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
}

// Runs `act` on the window and answers null.
template <class F>
void act(Call& call, F act) {
  // A missing window ends the call here with an error, so each call gets exactly one answer. The
  // null answer means only that GTK was asked: the window manager carries out state changes such
  // as maximising later, and a query made right after may still see the old state.
  auto w = target(call);
  if (!w) return call.error(std::move(w.error()));
  act(*w);
  call.ok();
}

// Like act, but answers with what `ask` returns. The result goes through the Json constructor, so
// a callback may return a bool, a number or a ready Json, where an empty Json is answered as null.
template <class F>
void query(Call& call, F ask) {
  auto w = target(call);
  if (!w) return call.error(std::move(w.error()));
  call.answer(Json(ask(*w)));
}

bool is_maximized(GtkWindow* w) {
  return gtk_window_is_maximized(w) != FALSE;
}

// The state is read from the native window, which exists only once the widget is realized; before
// that the answer is false.
bool is_fullscreen(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// {"Logical": {a, b}} or {"Physical": {a, b}} as logical values.
Result<std::pair<double, double>> logical_pair(Call& call, const Json& value, std::string_view key,
                                               const char* a, const char* b, GtkWindow* w) {
  // Exactly one member is required, so an object with both "Logical" and "Physical" is refused
  // instead of one being picked by key order.
  if (!value.is_object() || value.size() != 1) {
    return fail(call.invalid(key, platform::json::invalid_type(value, "`Logical` or `Physical`")));
  }
  const auto first = value.begin();
  const std::string& kind = first.key();
  const Json& inner = first.value();
  if (kind != "Logical" && kind != "Physical") {
    static constexpr std::string_view kinds[] = {"Logical", "Physical"};
    return fail(call.invalid(key, platform::json::unknown_variant(kind, kinds)));
  }
  double out[2];
  const char* names[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    // An inner value that is not an object counts as one without the field and gets the same
    // missing-field error.
    auto it = inner.is_object() ? inner.find(names[i]) : inner.end();
    if (it == inner.end()) return fail(call.invalid(key, platform::json::missing_field(names[i])));
    // NaN and infinity stop here, since the callers round these values and convert them to int.
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
      return fail(call.invalid(key, platform::json::invalid_type(*it, "f64")));
    }
    out[i] = it->get<double>();
  }
  // GTK takes logical units, so physical input is divided by the window's scale: {"Physical":
  // {"width": 1600, "height": 900}} at scale 2 gives 800 and 450. The result may be fractional,
  // and rounding is left to the caller.
  if (kind == "Physical") {
    out[0] /= scale_of(w);
    out[1] /= scale_of(w);
  }
  return std::pair{out[0], out[1]};
}

Result<std::pair<int, int>> size_arg(Call& call, const Json& value, GtkWindow* w) {
  auto pair = logical_pair(call, value, "value", "width", "height", w);
  if (!pair) return fail(std::move(pair.error()));
  // Rounding comes before the range check, so 0.5 becomes 1 and passes while 0.4 becomes 0 and is
  // refused. The limits apply to logical values, after any division by the scale, and they keep
  // the casts to int in range.
  const double width = std::round(pair->first), height = std::round(pair->second);
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    return fail(call.invalid("value", "the size must lie within 1…65535"));
  }
  return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

// Takes logical values; passing ones that are already physical would scale them twice.
Json physical_size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json physical_position(int x, int y, int scale) {
  return Json{{"x", x * scale}, {"y", y * scale}};
}

Json monitor_json(GdkMonitor* m) {
  GdkRectangle area{}, work{};
  gdk_monitor_get_geometry(m, &area);
  gdk_monitor_get_workarea(m, &work);
  // The monitor's own factor is used, not the window's, since monitors may differ in scale.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  // GDK may know no model name. A null pointer must not reach the string constructor of Json, so
  // the name is then null.
  const char* model = gdk_monitor_get_model(m);
  Json out;
  out["name"] = model ? Json(model) : Json();
  out["size"] = physical_size(area.width, area.height, scale);
  out["position"] = physical_position(area.x, area.y, scale);
  out["workArea"] = Json{{"position", physical_position(work.x, work.y, scale)},
                         {"size", physical_size(work.width, work.height, scale)}};
  out["scaleFactor"] = static_cast<double>(scale);
  return out;
}

// Before the window is realized it lies on no monitor, so the primary one stands in. A display may
// have no primary monitor either, and the result is then null, which current_monitor answers as a
// JSON null.
GdkMonitor* monitor_of(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  return m ? m : gdk_display_get_primary_monitor(display);
}

void minimize(Call& c) { act(c, [](GtkWindow* w) { gtk_window_iconify(w); }); }
void maximize(Call& c) { act(c, [](GtkWindow* w) { gtk_window_maximize(w); }); }
void unmaximize(Call& c) { act(c, [](GtkWindow* w) { gtk_window_unmaximize(w); }); }

void toggle_maximize(Call& c) {
  act(c, [](GtkWindow* w) {
    if (is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
  });
}

// A double click on a drag region: only a window the user may resize.
void internal_toggle_maximize(Call& c) {
  // For a fixed-size window this succeeds without doing anything, and neither the label nor the
  // window is checked.
  if (!c.impl->resizable) return c.ok();
  toggle_maximize(c);
}

void query_maximized(Call& c) { query(c, is_maximized); }
void query_fullscreen(Call& c) { query(c, is_fullscreen); }

void set_fullscreen(Call& c) {
  // The argument is checked before the window, so a bad value is reported even when no window
  // exists.
  auto on = c.boolean("value");
  if (!on) return c.error(std::move(on.error()));
  act(c, [on = *on](GtkWindow* w) {
    if (on)
      gtk_window_fullscreen(w);
    else
      gtk_window_unfullscreen(w);
  });
}

void hide(Call& c) { act(c, [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }

void close_window(Call& c) {
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  // Answered before the close is requested, so the reply does not depend on what closing does to
  // the page.
  c.ok();
  request_close(*c.impl);
}

void center(Call& c) {
  act(c, [](GtkWindow* w) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor_of(w), &work);
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // The work area's origin must be added, because monitors share one coordinate space. A work
    // area of 1920×1040 at (0, 40) and a window of 800×600 give x = 0 + 1120 / 2 = 560 and y = 40
    // + 440 / 2 = 260.
    gtk_window_move(w, work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
  });
}

// A window that the user may not resize keeps GTK's resizable flag and gets
// equal minimum and maximum sizes instead: GTK pins an unresizable window to
// its current size and would ignore the program's resizes too.
// Hints bound the native window, which holds the client-side frame's margins
// besides the size the page sees.
void apply_hints(App::Impl& impl, GtkWindow* w) {
  // Without a native window the margins are unknown and count as 0.
  int extra_w = 0, extra_h = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // A native width of 852 around a page-visible width of 800 gives 52. That difference is added
    // to every bound below; without it the limits would come out too small by the frame's margins.
    extra_w = std::max(0, gdk_window_get_width(gdk) - width);
    extra_h = std::max(0, gdk_window_get_height(gdk) - height);
  }
  GdkGeometry hints{};
  int flags = 0;
  // A fixed size takes precedence over the minimum size, which stays stored and applies again once
  // the window is resizable.
  if (!impl.resizable) {
    hints.min_width = hints.max_width = impl.fixed_width + extra_w;
    hints.min_height = hints.max_height = impl.fixed_height + extra_h;
    flags = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (impl.min_width > 0) {
    hints.min_width = impl.min_width + extra_w;
    hints.min_height = impl.min_height + extra_h;
    flags = GDK_HINT_MIN_SIZE;
  }
  // With no flags the hints pointer is null, which drops the bounds set by an earlier call.
  gtk_window_set_geometry_hints(w, nullptr, flags ? &hints : nullptr, static_cast<GdkWindowHints>(flags));
}

void set_size(Call& c) {
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  auto value = c.member("value", true);
  if (!value) return c.error(std::move(value.error()));
  auto size = size_arg(c, **value, *w);
  if (!size) return c.error(std::move(size.error()));
  // The fixed size must change, and the hints with it, before the resize below: the old equal
  // minimum and maximum would otherwise hold the window at its former size.
  if (!c.impl->resizable) {
    c.impl->fixed_width = size->first;
    c.impl->fixed_height = size->second;
    apply_hints(*c.impl, *w);
  }
  gtk_window_resize(*w, size->first, size->second);
  c.ok();
}

void set_min_size(Call& c) {
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  auto value = c.member("value", false);
  if (!value) return c.error(std::move(value.error()));
  // No value removes the minimum; 0 is what apply_hints reads as "none". A given size is at least
  // 1 after size_arg, so it cannot be mistaken for that.
  if (!*value) {
    c.impl->min_width = c.impl->min_height = 0;
  } else {
    auto size = size_arg(c, **value, *w);
    if (!size) return c.error(std::move(size.error()));
    c.impl->min_width = size->first;
    c.impl->min_height = size->second;
  }
  // While the window is not resizable this only renews the fixed-size hints.
  apply_hints(*c.impl, *w);
  c.ok();
}

void inner_size(Call& c) {
  query(c, [](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return physical_size(width, height, scale_of(w));
  });
}

void outer_position(Call& c) {
  query(c, [](GtkWindow* w) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return physical_position(x, y, scale_of(w));
  });
}

// The page's pair is turned into logical units first: {"Physical": {"x": 301, "y": 100}} at scale
// 2 gives 150.5 and 50, and lround moves the window to (151, 50).
void set_position(Call& c) {
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  auto value = c.member("value", true);
  if (!value) return c.error(std::move(value.error()));
  auto pos = logical_pair(c, **value, "value", "x", "y", *w);
  if (!pos) return c.error(std::move(pos.error()));
  gtk_window_move(*w, static_cast<int>(std::lround(pos->first)), static_cast<int>(std::lround(pos->second)));
  c.ok();
}

void scale_factor(Call& c) {
  query(c, [](GtkWindow* w) { return static_cast<double>(scale_of(w)); });
}

void set_always_on_top(Call& c) {
  auto on = c.boolean("value");
  if (!on) return c.error(std::move(on.error()));
  act(c, [on = *on](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
}

void set_resizable(Call& c) {
  auto on = c.boolean("value");
  if (!on) return c.error(std::move(on.error()));
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  c.impl->resizable = *on;
  // The current size is taken before the hints are set, so switching resizing off freezes the
  // window as it stands. When resizing is switched on the stored size has no effect, because
  // apply_hints then looks only at the minimum.
  gtk_window_get_size(*w, &c.impl->fixed_width, &c.impl->fixed_height);
  apply_hints(*c.impl, *w);
  c.ok();
}

void current_monitor(Call& c) {
  query(c, [](GtkWindow* w) {
    GdkMonitor* m = monitor_of(w);
    return m ? monitor_json(m) : Json();
  });
}

void available_monitors(Call& c) {
  query(c, [](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    Json list = Json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      // An index can yield null if the monitor is gone, and such an entry is left out of the list.
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) list.push_back(monitor_json(m));
    }
    return list;
  });
}

// The desktop moves the window from the button press that is still held.
void start_dragging(Call& c) {
  auto w = target(c);
  if (!w) return c.error(std::move(w.error()));
  // Filled by on_button_press. The drag needs the real button, root coordinates and timestamp of
  // that event, which the page's call does not carry.
  const auto& press = c.impl->press;
  if (!press.held) return c.error("no mouse button is held on the window");
  gtk_window_begin_move_drag(*w, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  // Once the desktop has taken over the drag, the release may not reach the view, so
  // on_button_release cannot be relied on to clear this. A second drag needs a new press.
  c.impl->press.held = false;
  c.ok();
}

constexpr Command commands[] = {
    {"plugin:window|available_monitors", available_monitors},
    {"plugin:window|center", center},
    {"plugin:window|close", close_window},
    {"plugin:window|current_monitor", current_monitor},
    {"plugin:window|hide", hide},
    {"plugin:window|inner_size", inner_size},
    {"plugin:window|internal_toggle_maximize", internal_toggle_maximize},
    {"plugin:window|is_fullscreen", query_fullscreen},
    {"plugin:window|is_maximized", query_maximized},
    {"plugin:window|maximize", maximize},
    {"plugin:window|minimize", minimize},
    {"plugin:window|outer_position", outer_position},
    {"plugin:window|scale_factor", scale_factor},
    {"plugin:window|set_always_on_top", set_always_on_top},
    {"plugin:window|set_fullscreen", set_fullscreen},
    {"plugin:window|set_min_size", set_min_size},
    {"plugin:window|set_position", set_position},
    {"plugin:window|set_resizable", set_resizable},
    {"plugin:window|set_size", set_size},
    {"plugin:window|start_dragging", start_dragging},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|unmaximize", unmaximize},
};

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // The mouse's side buttons step the page's history, as in a browser: WebKit would hand them to
  // the page as an unnamed button. The page's own history is asked, since the view's list learns
  // of the router's entries only later.
  if (event->button == 8 || event->button == 9) {
    // GDK adds a separate double-press event to the two ordinary presses of a double click. Only
    // ordinary presses step the history, so a double click moves two entries, not three; the extra
    // event is still swallowed by the TRUE below.
    if (event->type == GDK_BUTTON_PRESS) {
      const char* step = event->button == 8 ? "history.back()" : "history.forward()";
      webkit_web_view_evaluate_javascript(impl->view, step, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return TRUE;
  }
  if (event->type == GDK_BUTTON_PRESS) {
    // Kept for start_dragging. Returning FALSE afterwards lets the web view handle the click as
    // usual.
    impl->press = {true, event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<App::Impl*>(data)->press.held = false;
  return FALSE;
}

// Size and position are read once GTK has taken in the configure event.
gboolean tell_geometry(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // Cleared first, so a configure event that arrives from here on schedules another run.
  impl->geometry_pending = false;
  // The window may have gone between the configure event and this idle call.
  if (!impl->window) return G_SOURCE_REMOVE;
  GtkWindow* w = GTK_WINDOW(impl->window);
  const auto [width, height, x, y] = physical_geometry(w);
  // Only the normal state is recorded, so a maximised or fullscreen window still has the size and
  // place it returns to, which window_state_json saves.
  if (!is_maximized(w) && !is_fullscreen(w)) {
    // The place before the last move is kept: going from (100, 100) to (300, 100) stores (100,
    // 100) as previous. A negative normal_width means nothing was recorded yet, and the first
    // place then serves as its own previous one.
    if (x != impl->normal_x || y != impl->normal_y) {
      impl->prev_x = impl->normal_width < 0 ? x : impl->normal_x;
      impl->prev_y = impl->normal_width < 0 ? y : impl->normal_y;
    }
    impl->normal_width = width;
    impl->normal_height = height;
    impl->normal_x = x;
    impl->normal_y = y;
  }
  // Compared with what was last told, so a configure event that changes nothing sends nothing, and
  // a pure move sends no resize.
  if (width != impl->told_width || height != impl->told_height) {
    impl->told_width = width;
    impl->told_height = height;
    push_event(*impl, resized_event, Json{{"width", width}, {"height", height}});
    tell_window_event(*impl, WindowEvent::Resized);
  }
  if (x != impl->told_x || y != impl->told_y) {
    impl->told_x = x;
    impl->told_y = y;
    push_event(*impl, moved_event, Json{{"x", x}, {"y", y}});
    tell_window_event(*impl, WindowEvent::Moved);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // A drag or resize brings a burst of configure events. The flag lets them share one idle call,
  // which reads the final geometry.
  if (!impl->geometry_pending) {
    impl->geometry_pending = true;
    g_idle_add(tell_geometry, impl);
  }
  return FALSE;
}

}  // namespace

// The span points at a constant table with static lifetime, so callers may keep it.
std::span<const Command> window_commands() {
  return commands;
}

// Needs both the view and the window to exist. The handlers and the idle call hold a plain pointer
// to `impl`, which must outlive them; a second call would connect each handler twice.
void install_window_signals(App::Impl& impl) {
  g_signal_connect(impl.view, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(impl.view, "button-release-event", G_CALLBACK(on_button_release), &impl);
  g_signal_connect(impl.window, "configure-event", G_CALLBACK(on_configure), &impl);
}

}  // namespace kal::platform::shell::plugins
