#pragma once
// The MPRIS media player on the session bus: the root and player interfaces
// of /org/mpris/MediaPlayer2 under "org.mpris.MediaPlayer2.<part>", served on
// a service thread of their own. Desktop requests come back as ControlEvents;
// what is playing and how is published as the program sets it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace kal::platform::dbus::mpris {

enum class ControlEvent {
  play,
  pause,
  toggle,
  next,
  previous,
  stop,
  raise,
  quit,
  seek,          // Seek (by an offset)
  set_position,  // SetPosition
  set_volume,    // a write of Volume
  open_uri,      // OpenUri
};

struct Metadata {
  std::optional<std::string> title;
  std::optional<std::string> album;
  std::optional<std::string> artist;
  std::optional<std::string> cover_url;
  std::optional<std::chrono::microseconds> length;
};

enum class Status { stopped, paused, playing };

struct Playback {
  Status status = Status::stopped;
  // Unknown when empty: Position is then not readable.
  std::optional<std::chrono::microseconds> position;
};

// Called on the service thread, one request at a time.
using EventHandler = std::function<void(ControlEvent)>;

class MediaControls {
 public:
  // Nothing is on the bus before attach.
  MediaControls(std::string bus_name_part, std::string display_name);
  // Withdraws the player (objects unregistered, name given back, connection
  // closed) and joins the service thread. Blocking; not from the handler.
  ~MediaControls();
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;

  // Starts the service thread, which opens a private session-bus connection,
  // registers the objects and asks for the name (replacing an owner that
  // allows it, never queued), waiting at most 5 s for the bus. Fails when
  // the bus cannot be reached or the name is not granted; the thread is then
  // stopped again. Blocking. Once only.
  Result<void> attach(EventHandler handler);

  // Hand the change to the service thread and return at once; it publishes
  // them (PropertiesChanged for metadata and status, Seeked for a position
  // away from the counted one). Fail when the player is not attached.
  Result<void> set_metadata(Metadata metadata);
  Result<void> set_playback(Playback playback);

  struct Service;

 private:
  std::string bus_name_;
  std::string identity_;
  std::unique_ptr<Service> service_;
};

// Seconds as whole microseconds, saturating at the int64 range; none for a
// value that is not finite.
std::optional<std::chrono::microseconds> microseconds_of(double seconds);

}  // namespace kal::platform::dbus::mpris
