// Desktop notifications through org.freedesktop.Notifications on the session
// bus: the notification plug-in's calls and the page's own Notification API
// (WebKit's permission request and "show-notification"). The desktop grants
// notifications to every program, so the permission is always granted.
#include <string>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/plugin_text.hpp"
#include "platform/shell/plugins.hpp"

namespace kal::platform::shell::plugins {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
// Applies to each D-Bus method call separately: GetCapabilities and Notify may each take this
// long.
constexpr int call_timeout_ms = 5000;

// State of one notification, handed as user data from on_bus to on_capabilities to on_notified.
// Each path through them ends in exactly one finish, which frees it.
struct Sending {
  std::string title, body, icon;
  std::function<void(Result<unsigned>)> done;
  // Null until on_bus has the connection; the reference is held over both method calls and
  // released in finish.
  GDBusConnection* bus = nullptr;
};

// Reports the result, if anyone wants it, and ends the life of `s`; the caller must not touch it
// afterwards.
void finish(Sending* s, Result<unsigned> r) {
  if (s->done) s->done(std::move(r));
  if (s->bus) g_object_unref(s->bus);
  delete s;
}

// Takes over the error and frees it, so the caller's pointer is dangling afterwards. A null error
// gives the text "no answer".
std::string error_text(GError* error) {
  std::string text = error ? error->message : "no answer";
  g_clear_error(&error);
  return "the notification could not be shown: " + text;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Sending*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!answer) return finish(s, fail(error_text(error)));
  guint32 id = 0;
  // The call was made with the reply type "(u)", so an answer of another shape has already become
  // an error.
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);
  finish(s, id);
}

// Asks first what the server can do, because that decides how the body must be written.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Sending*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  bool markup = false;
  if (answer) {
    GVariantIter* caps = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(answer, "(as)", &caps);
    // "&s" borrows each string from the answer, so the answer may be released only after the loop.
    while (g_variant_iter_next(caps, "&s", &cap)) {
      if (std::string_view(cap) == "body-markup") markup = true;
    }
    g_variant_iter_free(caps);
    g_variant_unref(answer);
  } else {
    g_clear_error(&error);  // an old server: plain text
  }
  // A server with "body-markup" parses the body, so the text is escaped to appear literally; any
  // other server would show the escapes themselves, so it gets the text unchanged.
  const std::string body = markup ? escape_markup(s->body) : s->body;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(paths::app_id));
  // 0 asks for a new notification instead of replacing one, the null stands for an empty action
  // list, and -1 leaves the display time to the server. The call consumes the floating args.
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Kalvestra", 0u, s->icon.c_str(), s->title.c_str(), body.c_str(),
                                 nullptr, &hints, -1);
  g_dbus_connection_call(s->bus, service, object_path, service, "Notify", args, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, on_notified, s);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Sending*>(data);
  GError* error = nullptr;
  s->bus = g_bus_get_finish(result, &error);
  if (!s->bus) return finish(s, fail(error_text(error)));
  g_dbus_connection_call(s->bus, service, object_path, service, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, on_capabilities, s);
}

// An absolute path as a file URI; icon names and URIs as they are.
std::string icon_value(const std::string& icon) {
  if (!icon.starts_with('/')) return icon;
  gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

void is_permission_granted(Call& call) { call.answer(Json(true)); }
void request_permission(Call& call) { call.answer(Json("granted")); }

// {options: {title, body?, icon?}} → null once the server has the notification.
void notify(Call& call) {
  auto options = call.member("options", true);
  if (!options) return call.error(std::move(options.error()));
  const Json& o = **options;
  // Null counts as missing, and so does every field when options is not an object: such a call
  // fails on the title. The lambda refers to call, so it must run before call is moved below.
  auto field = [&](const char* key, bool required) -> Result<std::string> {
    auto it = o.is_object() ? o.find(key) : o.end();
    if (it == o.end() || it->is_null()) {
      if (required) return fail(call.invalid("options", std::string("missing field `") + key + "`"));
      return std::string();
    }
    if (!it->is_string()) return fail(call.invalid("options", std::string(key) + ": expected a string"));
    return it->get<std::string>();
  };
  auto title = field("title", true);
  auto body = field("body", false);
  auto icon = field("icon", false);
  for (auto* r : {&title, &body, &icon}) {
    if (!*r) return call.error(std::move(r->error()));
  }
  // The handler returns before the server has answered, so the call moves to the heap. The
  // callback runs once, answers it and deletes it.
  auto* pending = new Call(std::move(call));
  send_notification(std::move(*title), std::move(*body), icon_value(*icon), [pending](Result<unsigned> r) {
    if (r)
      pending->ok();
    else
      pending->error(std::move(r.error()));
    delete pending;
  });
}

constexpr Command commands[] = {
    {"plugin:notification|is_permission_granted", is_permission_granted},
    {"plugin:notification|notify", notify},
    {"plugin:notification|request_permission", request_permission},
};

void on_initialize_permissions(WebKitWebContext* context, gpointer) {
  WebKitSecurityOrigin* ours = webkit_security_origin_new_for_uri((std::string(app_origin) + "/").c_str());
  GList* allowed = g_list_append(nullptr, ours);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  // Frees only the list's nodes; the origin is released on its own below.
  g_list_free(allowed);
  webkit_security_origin_unref(ours);
}

// Decides by the page shown at the time of the request. TRUE tells WebKit that the request has
// been dealt with, whether allowed or denied.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default: denied
  (void)view;
  if (impl->page_is_ours())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // TRUE keeps WebKit from showing the notification itself, so one from a page that is not ours is
  // dropped without a trace.
  if (!impl->page_is_ours()) return TRUE;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // The callback captures nothing, so it can run after the view is gone; the page gets no word of
  // a failure, only the log does.
  send_notification(title ? title : "", body ? body : "", "", [](Result<unsigned> r) {
    if (!r) log::warn("{}", r.error());
  });
  return TRUE;
}

}  // namespace

std::span<const Command> notification_commands() {
  return commands;
}

// Returns at once; `done` runs later from the main loop, also when there is no session bus. It may
// be empty.
void send_notification(std::string title, std::string body, std::string icon,
                       std::function<void(Result<unsigned>)> done) {
  auto* s = new Sending{std::move(title), std::move(body), std::move(icon), std::move(done)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, s);
}

// Needs impl.view to exist. The handlers keep a bare pointer to impl, so it must outlive their
// connections.
void install_web_notifications(App::Impl& impl) {
  g_signal_connect(impl.view, "permission-request", G_CALLBACK(on_permission_request), &impl);
  g_signal_connect(impl.view, "show-notification", G_CALLBACK(on_show_notification), &impl);
}

// The web context's permissions are set before any page asks: our origin may
// notify from the start (Notification.permission is "granted").
void install_notification_permissions(App::Impl& impl) {
  g_signal_connect(impl.web_context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                   &impl);
}

}  // namespace kal::platform::shell::plugins
