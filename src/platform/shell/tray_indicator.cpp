// The tray icon: a status-notifier item made by libayatana-appindicator3,
// opened at run time so that the program runs without it. Whether the icon
// is shown follows the library's "connection-changed" and the watcher's
// IsStatusNotifierHostRegistered. Main thread.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/dbus/session_bus.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/shell_internal.hpp"
#include "platform/shell/tray.hpp"

namespace kal::platform::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// The library's header is not included, so its enum values are written as plain ints here and must
// match the ABI of the loaded library.
constexpr int category_application_status = 0;
constexpr int status_active = 1;

using NewWithPath = void* (*)(const gchar*, const gchar*, int, const gchar*);
using SetStatus = void (*)(void*, int);
using SetMenu = void (*)(void*, GtkMenu*);
using SetTitle = void (*)(void*, const gchar*);

// Lives as long as the application.
struct Tray {
  App* app = nullptr;
  TrayOptions options;
  void* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // Menu items hold raw pointers to these strings, so the vector must not change once the menu is
  // built.
  std::vector<std::string> ids;  // by menu position
  bool connected = false;        // the library registered the item with a watcher
  bool host = false;             // the watcher has a host
  GDBusConnection* bus = nullptr;
  guint watch = 0;
  guint subscription = 0;

  // Recomputes the flag from both conditions after either changes: connected without a host still
  // counts as hidden. The old flag must be read before it is overwritten, so that only a change is
  // logged.
  void update() {
    const bool shown = connected && host;
    if (shown != tray_icon_shown()) log::info("tray icon {}", shown ? "shown" : "hidden");
    set_tray_icon_shown(shown);
  }
};

void on_activate(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "kal-id"));
  if (id && tray->options.on_menu && tray->app) tray->options.on_menu(*tray->app, *id);
}

void on_connection_changed(void*, gboolean connected, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  tray->connected = connected != FALSE;
  tray->update();
}

// Asks without blocking; until the answer arrives, host keeps its previous value. The call carries
// the bare tray pointer and no cancellable, so the tray must outlive every pending call.
void ask_host(Tray* tray) {
  g_dbus_connection_call(
      tray->bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* tray = static_cast<Tray*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        bool registered = false;
        // A failed call gives a null reply and counts as no host, as does a value that is not a
        // boolean. Unpacking "(v)" yields a new reference, so value and reply are each released.
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          registered =
              value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          if (value) g_variant_unref(value);
          g_variant_unref(reply);
        }
        tray->host = registered;
        tray->update();
      },
      tray);
}

void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
  ask_host(static_cast<Tray*>(data));
}

// Without a bus, host stays false and update() reports the icon as hidden, even if the library
// says it is connected.
void watch_watcher(Tray* tray) {
  std::string why;
  tray->bus = platform::dbus::open_session_bus(&why);
  if (!tray->bus) {
    log::warn("tray: no session bus ({}); the icon counts as hidden", why);
    return;
  }
  // Host (un)registrations and property changes all make us ask again.
  tray->subscription =
      g_dbus_connection_signal_subscribe(tray->bus, watcher_name, nullptr, nullptr, watcher_path, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, tray, nullptr);
  // GLib calls one of the two handlers soon after the watch begins, so a watcher that is already
  // running gets its first query here. When the name vanishes nobody is left to ask, and host is
  // cleared directly.
  tray->watch = g_bus_watch_name_on_connection(
      tray->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { ask_host(static_cast<Tray*>(data)); },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* tray = static_cast<Tray*>(data);
        tray->host = false;
        tray->update();
      },
      tray, nullptr);
}

// An existing folder is no error, and chmod then tightens it too, whatever the umask was. Only the
// last folder of the path is restricted; parents created on the way keep their default mode.
Result<void> make_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
  if (::chmod(dir.c_str(), 0700) != 0)
    return fail("cannot restrict " + dir.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace

Result<void> App::create_tray(TrayOptions options) {
  if (options.icon_dir.empty()) return fail("no folder for the tray icon");
  if (!impl_->icon) return fail("no window icon for the tray");
  // RTLD_NOW resolves the library's symbols here, so an unusable library becomes an error text
  // instead of a failure at a later call.
  void* library = ::dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return fail("cannot load " + options.library + ": " + (why ? why : "?"));
  }
  auto new_with_path = reinterpret_cast<NewWithPath>(::dlsym(library, "app_indicator_new_with_path"));
  auto set_status = reinterpret_cast<SetStatus>(::dlsym(library, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<SetMenu>(::dlsym(library, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<SetTitle>(::dlsym(library, "app_indicator_set_title"));
  if (!new_with_path || !set_status || !set_menu || !set_title) {
    ::dlclose(library);
    return fail(options.library + " lacks the indicator functions");
  }
  if (auto made = make_private_dir(options.icon_dir); !made) return made;
  // The indicator receives the name without its extension plus the folder, so the file must be
  // called kalvestra-tray.png inside icon_dir for the lookup to find it.
  const std::string icon_name = "kalvestra-tray";
  const fs::path png = options.icon_dir / (icon_name + ".png");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(impl_->icon, png.c_str(), "png", &error, nullptr)) {
    std::string why = error ? error->message : "?";
    g_clear_error(&error);
    return fail("cannot write the tray icon " + png.string() + ": " + why);
  }

  auto* tray = new Tray;  // kept for the life of the application
  // Menu clicks pass this pointer on, so the App must stay at this address while the tray exists.
  tray->app = this;
  tray->options = std::move(options);
  tray->menu = gtk_menu_new();
  g_object_ref_sink(tray->menu);
  // Room for all entries up front keeps push_back from moving strings the items already point to.
  // Separators store their empty id as well: two commands and one separator take three places.
  tray->ids.reserve(tray->options.menu.size());
  for (const TrayEntry& entry : tray->options.menu) {
    GtkWidget* item =
        entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    tray->ids.push_back(entry.id);
    if (!entry.id.empty()) {
      g_object_set_data(G_OBJECT(item), "kal-id", &tray->ids.back());
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), tray);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  // GTK 3 widgets start hidden, so the entries must be shown before the menu is handed over.
  gtk_widget_show_all(tray->menu);

  tray->indicator = new_with_path("kalvestra", icon_name.c_str(), category_application_status,
                                  tray->options.icon_dir.c_str());
  if (!tray->indicator) return fail("the tray icon could not be made");
  // Connected before the menu and status are set, so that a registration they lead to is not
  // missed.
  g_signal_connect(tray->indicator, "connection-changed", G_CALLBACK(on_connection_changed), tray);
  set_title(tray->indicator, tray->options.title.c_str());
  set_menu(tray->indicator, GTK_MENU(tray->menu));
  set_status(tray->indicator, status_active);
  watch_watcher(tray);
  return {};
}

}  // namespace kal::platform::shell
