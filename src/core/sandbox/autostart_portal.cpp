/*
 * Sends one portal request over a connection opened for it alone. Turning autostart on and off
 * takes the same path, `enabled` changing a single option. Success means that the portal accepted
 * the call, not that the user agreed.
 */
#include <gio/gio.h>

#include "core/sandbox/sandbox.hpp"
#include "platform/dbus/session_bus.hpp"

namespace kal::core::sandbox {

Result<void> request_autostart(bool enabled) {
  std::string why;
  GDBusConnection* bus = platform::dbus::open_session_bus(&why);
  if (!bus) return fail("session D-Bus : " + why);
  GVariantBuilder options;
  // g_variant_new consumes this builder when the call is made, so it needs no clearing; a return
  // added before that point would have to clear it.
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "reason",
                        g_variant_new_string("Kalvestra au démarrage de la session"));
  g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(enabled));
  const gchar* commandline[] = {"kalvestra", nullptr};
  // The -1 makes GLib count up to the null entry, which must stay last.
  g_variant_builder_add(&options, "{sv}", "commandline", g_variant_new_strv(commandline, -1));
  GError* error = nullptr;
  // The reply (the request's path) is all we wait for; the user's answer
  // comes later in a Response signal nobody listens to.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Background", "RequestBackground", g_variant_new("(sa{sv})", "", &options),
      nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
  // The reply does not depend on the connection, so closing here serves both outcomes below.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) {
    std::string text = error ? error->message : "erreur inconnue";
    g_clear_error(&error);
    return fail("portail Background : " + text);
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace kal::core::sandbox
