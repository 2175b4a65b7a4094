/*
 * Shows the player on the session bus as an MPRIS media player and turns bus calls into control
 * events. attach() builds a Service with its own thread, which registers the two interfaces and
 * then claims the bus name. set_metadata() and set_playback() post their data to that thread,
 * where publish() stores it and emits the change signals; property reads are answered from the
 * stored state. Bus calls arrive on the same thread, so the state needs no lock. Pushes need a
 * successful attach() first.
 */
#include "platform/dbus/mpris/mpris.hpp"

#include <gio/gio.h>

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "platform/dbus/context_thread.hpp"
#include "platform/dbus/session_bus.hpp"

namespace kal::platform::dbus::mpris {
namespace {

using std::chrono::microseconds;

constexpr const char* object_path = "/org/mpris/MediaPlayer2";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char* track_path_prefix = "/com/zembraloque/kalvestra/track/";
constexpr int name_timeout_ms = 5000;
// A pushed position this far from the one counted on is a jump: Seeked.
constexpr microseconds seek_tolerance{1'500'000};

// RequestName: allow replacement, replace an existing owner, do not queue.
constexpr guint32 request_flags = 1 | 2 | 4;
// The answer of RequestName when the name has just become ours; open() fails on any other.
constexpr guint32 reply_primary_owner = 1;

// GDBus checks incoming calls against this XML before the callbacks see them, so names and types
// here must match the code below. A method added here also needs a row in method_events, or it is
// answered without raising an event.
constexpr const char* introspection =
    "<node>"
    "<interface name='org.mpris.MediaPlayer2'>"
    "<method name='Raise'/><method name='Quit'/>"
    "<property name='CanQuit' type='b' access='read'/>"
    "<property name='CanRaise' type='b' access='read'/>"
    "<property name='HasTrackList' type='b' access='read'/>"
    "<property name='Identity' type='s' access='read'/>"
    "<property name='SupportedUriSchemes' type='as' access='read'/>"
    "<property name='SupportedMimeTypes' type='as' access='read'/>"
    "</interface>"
    "<interface name='org.mpris.MediaPlayer2.Player'>"
    "<method name='Next'/><method name='Previous'/><method name='Pause'/><method name='PlayPause'/>"
    "<method name='Stop'/><method name='Play'/>"
    "<method name='Seek'><arg name='Offset' type='x' direction='in'/></method>"
    "<method name='SetPosition'><arg name='TrackId' type='o' direction='in'/>"
    "<arg name='Position' type='x' direction='in'/></method>"
    "<method name='OpenUri'><arg name='Uri' type='s' direction='in'/></method>"
    "<signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "<property name='Rate' type='d' access='read'/>"
    "<property name='Metadata' type='a{sv}' access='read'/>"
    "<property name='Volume' type='d' access='readwrite'/>"
    "<property name='Position' type='x' access='read'/>"
    "<property name='MinimumRate' type='d' access='read'/>"
    "<property name='MaximumRate' type='d' access='read'/>"
    "<property name='CanGoNext' type='b' access='read'/>"
    "<property name='CanGoPrevious' type='b' access='read'/>"
    "<property name='CanPlay' type='b' access='read'/>"
    "<property name='CanPause' type='b' access='read'/>"
    "<property name='CanSeek' type='b' access='read'/>"
    "<property name='CanControl' type='b' access='read'/>"
    "</interface>"
    "</node>";

struct MethodEvent {
  const char* method;
  ControlEvent event;
};
constexpr MethodEvent method_events[] = {
    {"Play", ControlEvent::play},         {"Pause", ControlEvent::pause},
    {"PlayPause", ControlEvent::toggle},  {"Next", ControlEvent::next},
    {"Previous", ControlEvent::previous}, {"Stop", ControlEvent::stop},
    {"Raise", ControlEvent::raise},       {"Quit", ControlEvent::quit},
    {"Seek", ControlEvent::seek},         {"SetPosition", ControlEvent::set_position},
    {"OpenUri", ControlEvent::open_uri},
};

// Takes the error over and frees it, so the caller's pointer must not be read afterwards. A null
// gives "unknown error".
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Guards the upper end only, which is enough for a b that is never negative, such as elapsed time:
// the maximum less 5, plus 10, gives the maximum instead of a signed overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

const char* status_text(Status status) {
  switch (status) {
    case Status::playing: return "Playing";
    case Status::paused: return "Paused";
    case Status::stopped: break;
  }
  return "Stopped";
}

}  // namespace

std::optional<microseconds> microseconds_of(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double us = seconds * 1e6;
  constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
  // Casting a double outside the int64 range is undefined, so values at or past 2^63 are clamped
  // first. Within the range the cast cuts towards zero: 1.5 s gives 1500000.
  if (us >= limit) return microseconds(std::numeric_limits<std::int64_t>::max());
  if (us <= -limit) return microseconds(std::numeric_limits<std::int64_t>::min());
  return microseconds(static_cast<std::int64_t>(us));
}

// Everything but `thread` is touched on the service thread only.
struct MediaControls::Service {
  std::unique_ptr<ContextThread> thread = std::make_unique<ContextThread>("kal-mpris");
  GDBusConnection* bus = nullptr;
  guint root_id = 0;
  guint player_id = 0;
  std::string name;  // the bus name while it is ours
  EventHandler handler;
  std::string identity;
  Metadata metadata;
  // False until the first metadata push; the Metadata property is an empty dictionary until then.
  bool has_track = false;
  std::uint64_t track_number = 0;
  Playback playback;
  // When playback was last stored; position_now() counts on from here while playing.
  std::chrono::steady_clock::time_point pushed_at = std::chrono::steady_clock::now();

  // close() runs on the service thread, where the bus callbacks run too, so it waits its turn
  // behind a callback under way. It also nulls bus, which lets pushes still queued run without
  // sending anything.
  ~Service() {
    thread->call([this] { close(); });
    thread.reset();  // runs what is still posted while the members live
  }

  // Must run on the service thread, because GDBus delivers calls in the thread-default context of
  // the thread that registers the object. On failure it returns with whatever was opened so far,
  // and close() takes that down.
  Result<void> open(const std::string& wanted) {
    bus = open_session_bus();
    if (!bus) return fail("session bus unreachable");
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (!node) return fail(fmt::format("introspection: {}", error_text(error)));
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, on_set_property, {}};
    root_id = g_dbus_connection_register_object(bus, object_path, g_dbus_node_info_lookup_interface(node, root_interface),
                                                &vtable, this, nullptr, &error);
    // The second registration is tried only after the first succeeded, so error is still null when
    // passed again and holds at most one failure.
    if (root_id != 0)
      player_id = g_dbus_connection_register_object(
          bus, object_path, g_dbus_node_info_lookup_interface(node, player_interface), &vtable, this, nullptr, &error);
    // Each registration keeps its own reference to its interface description.
    g_dbus_node_info_unref(node);
    if (root_id == 0 || player_id == 0) return fail(fmt::format("register {}: {}", object_path, error_text(error)));
    // The name is requested after the objects exist, so a client that sees it appear finds them
    // there. The call blocks this thread for at most name_timeout_ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", wanted.c_str(), request_flags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        name_timeout_ms, nullptr, &error);
    if (!reply) return fail(fmt::format("RequestName {}: {}", wanted, error_text(error)));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != reply_primary_owner) return fail(fmt::format("RequestName {}: reply {}", wanted, answer));
    // Set only once the name is won, since close() releases whatever name is stored here.
    name = wanted;
    return {};
  }

  // Undoes as much of open() as was done: a zero id or an empty name marks a step that was not
  // completed, and a null bus makes a second call do nothing.
  void close() {
    if (!bus) return;
    if (root_id) g_dbus_connection_unregister_object(bus, root_id);
    if (player_id) g_dbus_connection_unregister_object(bus, player_id);
    root_id = player_id = 0;
    if (!name.empty()) {
      // A failed release is ignored: the connection is closed next, and the bus drops the names of
      // a closed connection.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, name_timeout_ms, nullptr,
          nullptr);
      if (reply) g_variant_unref(reply);
      name.clear();
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    bus = nullptr;
  }

  // Gives nothing when the last push had no position. While playing, the time since that push is
  // added: pushed at 10 s and read 2 s later it gives 12000000, but when paused or stopped it
  // stays at 10000000.
  std::optional<std::int64_t> position_now() const {
    if (!playback.position) return std::nullopt;
    std::int64_t at = playback.position->count();
    if (playback.status == Status::playing) {
      const auto elapsed = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - pushed_at);
      at = saturating_add(at, elapsed.count());
    }
    return at;
  }

  GVariant* metadata_value() const {
    GVariantBuilder dict;
    g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
    if (has_track) {
      const std::string track = fmt::format("{}{}", track_path_prefix, track_number);
      g_variant_builder_add(&dict, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
      auto text = [&](const char* key, const std::optional<std::string>& value) {
        // g_variant_new_string needs valid UTF-8, so the text goes through valid_utf8 first. An
        // absent field is left out of the dictionary.
        if (value) g_variant_builder_add(&dict, "{sv}", key, g_variant_new_string(valid_utf8(*value).c_str()));
      };
      text("xesam:title", metadata.title);
      text("xesam:album", metadata.album);
      if (metadata.artist) {
        const std::string artist = valid_utf8(*metadata.artist);
        // MPRIS defines the artist as a list, so the one name is wrapped in an array.
        // g_variant_new_strv copies the text, so the locals need not outlive this block.
        const gchar* artists[] = {artist.c_str(), nullptr};
        g_variant_builder_add(&dict, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
      }
      if (metadata.length)
        g_variant_builder_add(&dict, "{sv}", "mpris:length", g_variant_new_int64(metadata.length->count()));
      text("mpris:artUrl", metadata.cover_url);
    }
    return g_variant_builder_end(&dict);
  }

  void changed(const char* property, GVariant* value) {
    if (!bus) {
      // The value arrives floating; sinking and then dropping it frees it, as no message will take
      // it over.
      g_variant_unref(g_variant_ref_sink(value));
      return;
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", property, value);
    // The null builder stands for an empty list of invalidated properties, as the new value itself
    // is sent.
    g_dbus_connection_emit_signal(bus, nullptr, object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", player_interface, &props, nullptr), nullptr);
  }

  void publish(Metadata next) {
    metadata = std::move(next);
    has_track = true;
    ++track_number;  // a new track id per push
    changed("Metadata", metadata_value());
  }

  void publish(Playback next) {
    const bool status_changed = next.status != playback.status;
    // Worked out before playback and pushed_at are replaced, as it rests on both; afterwards it
    // would just return the new position.
    const std::optional<std::int64_t> counted = position_now();
    playback = next;
    pushed_at = std::chrono::steady_clock::now();
    if (status_changed) changed("PlaybackStatus", g_variant_new_string(status_text(playback.status)));
    if (playback.position && bus) {
      const std::int64_t at = playback.position->count();
      // Playing from 10 s, the count is 15 s after 5 s: a push of 16 s passes as drift, while one
      // of 40 s sends Seeked with 40000000. A difference of exactly 1.5 s is no jump, but a
      // position that follows an unknown one is.
      const bool jumped =
          !counted || (at > *counted ? at - *counted : *counted - at) > seek_tolerance.count();
      if (jumped)
        g_dbus_connection_emit_signal(bus, nullptr, object_path, player_interface, "Seeked",
                                      g_variant_new("(x)", at), nullptr);
    }
  }

  void emit(ControlEvent event) {
    if (handler) handler(event);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    // Answered before the handler runs, so a slow handler does not hold up the caller. The reply
    // takes the invocation over, and it must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    for (const auto& m : method_events) {
      if (g_strcmp0(method, m.method) == 0) {
        // The handler gets the kind of event only, and runs on the service thread.
        static_cast<Service*>(data)->emit(m.event);
        return;
      }
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* property, GError** error, gpointer data) {
    const auto& self = *static_cast<Service*>(data);
    const std::string_view name = property;
    if (g_strcmp0(interface, root_interface) == 0) {
      if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
      if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
      if (name == "Identity") return g_variant_new_string(self.identity.c_str());
      if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    } else {
      if (name == "PlaybackStatus") return g_variant_new_string(status_text(self.playback.status));
      // Equal minimum and maximum rates tell clients that the speed cannot be changed.
      if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
        return g_variant_new_double(1.0);
      if (name == "Metadata") return self.metadata_value();
      if (name == "Position") {
        if (auto at = self.position_now()) return g_variant_new_int64(*at);
        // A getter that returns null has to set the error, which GDBus sends to the caller.
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "position unknown");
        return nullptr;
      }
      // Has to come before the prefix test below, which would answer true for it.
      if (name == "CanSeek") return g_variant_new_boolean(FALSE);
      if (name.starts_with("Can")) return g_variant_new_boolean(TRUE);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GVariant*, GError** error, gpointer data) {
    if (g_strcmp0(property, "Volume") == 0) {
      auto& self = *static_cast<Service*>(data);
      // The handler learns that a write was tried, not which volume was asked for.
      self.emit(ControlEvent::set_volume);
      // The write is not acted on: clients that took it learn the value stands.
      self.changed("Volume", g_variant_new_double(1.0));
      return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
    return FALSE;
  }
};

// A bus_name_part of "demo" gives the bus name org.mpris.MediaPlayer2.demo.
MediaControls::MediaControls(std::string bus_name_part, std::string display_name)
    : bus_name_("org.mpris.MediaPlayer2." + bus_name_part), identity_(std::move(display_name)) {}

// Defaulted here, where Service is a complete type. Must not be reached from the event handler:
// that runs on the service thread, which would then have to join itself.
MediaControls::~MediaControls() = default;

Result<void> MediaControls::attach(EventHandler handler) {
  if (service_) return fail("already attached");
  auto service = std::make_unique<Service>();
  service->identity = identity_;
  // Set before open(), since calls can arrive as soon as the objects are registered.
  service->handler = std::move(handler);
  // call() waits for the result, so the lambda may capture the locals by reference.
  auto opened = service->thread->call([&] { return service->open(bus_name_); });
  if (!opened) return opened;  // the service closes what it opened and stops
  service_ = std::move(service);
  return {};
}

Result<void> MediaControls::set_metadata(Metadata metadata) {
  if (!service_) return fail("not attached");
  Service* service = service_.get();
  // Success means that the push is queued, not that it was sent. The raw pointer holds because
  // ~Service runs the queue empty before its members go.
  service->thread->post([service, metadata = std::move(metadata)]() mutable { service->publish(std::move(metadata)); });
  return {};
}

Result<void> MediaControls::set_playback(Playback playback) {
  if (!service_) return fail("not attached");
  Service* service = service_.get();
  // The position counts on from the moment publish() runs on the service thread, not from this
  // call.
  service->thread->post([service, playback] { service->publish(playback); });
  return {};
}

}  // namespace kal::platform::dbus::mpris
