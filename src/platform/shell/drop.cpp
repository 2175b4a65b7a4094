// Files dragged onto the view from outside: the shell takes the drag before
// WebKit does (so a dropped file never becomes a navigation) and tells the
// page: enter with the paths, over, leave, drop with the paths. Drags that
// start in the page itself, or carry no "text/uri-list", stay WebKit's.
#include <glib.h>

#include "platform/shell/plugins.hpp"

namespace kal::platform::shell::plugins {
namespace {

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag that began in this view has the view as its source widget and is left to WebKit.
bool offers_files(GtkWidget* view, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) == view) return false;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list()) return true;
  }
  return false;
}

void forget(App::Impl::Drop& drop) {
  if (drop.context) g_object_unref(drop.context);
  drop = {};
}

// Holds a reference to the drag in progress. The early return keeps data_requested and entered
// across the many motions of one drag; a new context resets them through forget.
void follow(App::Impl& impl, GdkDragContext* context) {
  if (impl.drop.context == context) return;
  forget(impl.drop);
  impl.drop.context = GDK_DRAG_CONTEXT(g_object_ref(context));
}

// GTK reports logical pixels; the stored position is in device pixels. At scale 2, (100, 40)
// becomes (200, 80).
void place(App::Impl& impl, GtkWidget* view, gint x, gint y, guint time) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(view));
  impl.drop.x = x * scale;
  impl.drop.y = y * scale;
  impl.drop.time = time;
}

Json position(const App::Impl& impl) {
  return Json{{"x", impl.drop.x}, {"y", impl.drop.y}};
}

Json paths_of(GtkSelectionData* data) {
  Json paths = Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
    if (!file) continue;  // not a local file
    // Paths end up in JSON text, which must be UTF-8, so a file name in another encoding is
    // skipped.
    if (g_utf8_validate(file, -1, nullptr)) paths.push_back(std::string(file));
    g_free(file);
  }
  g_strfreev(uris);
  return paths;
}

// Copy wins whenever the source offers it; otherwise the source's own suggestion is taken.
GdkDragAction chosen_action(GdkDragContext* context) {
  const GdkDragAction offered = gdk_drag_context_get_actions(context);
  if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
  return gdk_drag_context_get_suggested_action(context);
}

// The first motion only asks for the file list. on_data sends the enter event when the list
// arrives, and until then no over event goes out, so the page sees enter before over.
gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.drop.context != context && !offers_files(view, context)) return FALSE;
  follow(impl, context);
  place(impl, view, x, y, time);
  gdk_drag_status(context, chosen_action(context), time);
  if (!impl.drop.data_requested) {
    impl.drop.data_requested = true;
    gtk_drag_get_data(view, context, uri_list(), time);
  } else if (impl.drop.entered) {
    push_event(impl, drag_over_event, Json{{"position", position(impl)}});
  }
  return TRUE;
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.drop.context != context && !offers_files(view, context)) return FALSE;
  follow(impl, context);
  place(impl, view, x, y, time);
  // Set before the data is requested, because on_data tells a drop from a hover by this flag and
  // leave_later uses it to keep quiet.
  impl.drop.dropping = true;
  gtk_drag_get_data(view, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // Data for a drag not followed here passes on to the view's other handlers.
  if (impl.drop.context != context) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const Json paths = paths_of(selection);
  if (impl.drop.dropping) {
    push_event(impl, drag_drop_event, Json{{"paths", paths}, {"position", position(impl)}});
    // Success without deletion: the source keeps its files. The context is still needed here, so
    // forget comes after.
    gtk_drag_finish(context, TRUE, FALSE, time);
    forget(impl.drop);
    return;
  }
  if (!impl.drop.entered) {
    impl.drop.entered = true;
    push_event(impl, drag_enter_event, Json{{"paths", paths}, {"position", position(impl)}});
  }
}

// Carries a leave to the idle callback. Its own reference keeps the context's address from being
// reused by a newer drag before leave_later compares it.
struct PendingLeave {
  App::Impl* impl;
  GdkDragContext* context;
};

// GTK sends drag-leave before drag-drop too: the leave is told only when no
// drop followed it in the same turn of the loop.
gboolean leave_later(gpointer data) {
  auto* pending = static_cast<PendingLeave*>(data);
  App::Impl& impl = *pending->impl;
  if (impl.drop.context == pending->context && !impl.drop.dropping) {
    // The page hears of a leave only if it was told of the enter; a drag that left before its data
    // came ends silently.
    if (impl.drop.entered) push_event(impl, drag_leave_event, Json());
    forget(impl.drop);
  }
  g_object_unref(pending->context);
  delete pending;
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.drop.context != context) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // Idle work runs after the signals now being handled, so a drag-drop that directly follows can
  // set dropping first.
  g_idle_add(leave_later, new PendingLeave{&impl, GDK_DRAG_CONTEXT(g_object_ref(context))});
}

}  // namespace

// The handlers get a bare pointer to impl, as does the idle callback, so impl must outlive both.
void install_drop_signals(App::Impl& impl) {
  GtkWidget* view = GTK_WIDGET(impl.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &impl);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &impl);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &impl);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &impl);
}

}  // namespace kal::platform::shell::plugins
