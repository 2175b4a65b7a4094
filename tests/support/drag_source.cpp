// A tiny drag source for the real-window tests: a window that offers the URIs
// it was given as "text/uri-list", and drives the pointer itself (XTest) from
// its own window to the target point, where it releases the button. Exits 0
// when the drop was accepted, 2 when it failed, 3 at its deadline.
//   kal_drag_source <target x> <target y> <uri>...
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/deadline.hpp"

namespace {

struct Drive {
  Display* display = nullptr;
  GtkWidget* source = nullptr;
  int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
  int step = 0;
  std::vector<std::string> uris;
  int status = 3;
  bool started = false;
};

constexpr int steps = 24;

void move(Drive& d, int x, int y) {
  XTestFakeMotionEvent(d.display, -1, x, y, 0);
  XFlush(d.display);
}

// One pointer step every 40 ms: off the source past the drag threshold, then
// along to the target, a few moves over it, then the release.
gboolean tick(gpointer data) {
  auto& d = *static_cast<Drive*>(data);
  const int s = d.step++;
  if (s == 0) {
    move(d, d.from_x, d.from_y);
    XTestFakeButtonEvent(d.display, 1, True, 0);
    XFlush(d.display);
  } else if (s <= steps) {
    const double t = static_cast<double>(s) / steps;
    move(d, d.from_x + static_cast<int>((d.to_x - d.from_x) * t), d.from_y + static_cast<int>((d.to_y - d.from_y) * t));
  } else if (s <= steps + 6) {
    move(d, d.to_x + (s % 2), d.to_y);
  } else {
    XTestFakeButtonEvent(d.display, 1, False, 0);
    XFlush(d.display);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Once the window manager has placed, framed and mapped the window (the server
// says it is viewable, which GDK's own first visibility event does not mean),
// the press lands on the source.
gboolean start(GtkWidget* window, GdkEventVisibility* event, gpointer data) {
  auto& d = *static_cast<Drive*>(data);
  if (d.started || event->state == GDK_VISIBILITY_FULLY_OBSCURED) return FALSE;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d.display, GDK_WINDOW_XID(gtk_widget_get_window(window)), &attributes) ||
      attributes.map_state != IsViewable) {
    return FALSE;
  }
  d.started = true;
  GdkWindow* w = gtk_widget_get_window(d.source);
  int x = 0, y = 0;
  gdk_window_get_origin(w, &x, &y);
  d.from_x = x + gtk_widget_get_allocated_width(d.source) / 2;
  d.from_y = y + gtk_widget_get_allocated_height(d.source) / 2;
  g_timeout_add(40, tick, &d);
  return FALSE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto& d = *static_cast<Drive*>(data);
  std::vector<gchar*> list;
  for (auto& u : d.uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

void on_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto& d = *static_cast<Drive*>(data);
  if (d.status == 3) d.status = 0;
  gtk_main_quit();
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  std::fprintf(stderr, "drag failed: %d\n", static_cast<int>(result));
  static_cast<Drive*>(data)->status = 2;
  return TRUE;
}

gboolean deadline(gpointer) {
  std::fprintf(stderr, "no drop within the deadline\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

bool parse(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  Drive d;
  if (argc < 4 || !parse(argv[1], d.to_x) || !parse(argv[2], d.to_y)) {
    std::fprintf(stderr, "usage: kal_drag_source <x> <y> <uri>...\n");
    return 64;
  }
  for (int i = 3; i < argc; ++i) d.uris.emplace_back(argv[i]);
  gdk_set_allowed_backends("x11");
  gtk_init(nullptr, nullptr);
  d.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "kal drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 90);
  gtk_window_move(GTK_WINDOW(window), 1440, 860);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  d.source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(d.source), gtk_label_new("drag"));
  gtk_container_add(GTK_CONTAINER(window), d.source);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(d.source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(d.source, "drag-data-get", G_CALLBACK(on_data_get), &d);
  g_signal_connect(d.source, "drag-end", G_CALLBACK(on_end), &d);
  g_signal_connect(d.source, "drag-failed", G_CALLBACK(on_failed), &d);
  gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window, "visibility-notify-event", G_CALLBACK(start), &d);
  gtk_widget_show_all(window);
  g_timeout_add_seconds(static_cast<guint>(kal::test::event_deadline.count()), deadline, nullptr);
  gtk_main();
  return d.status;
}
