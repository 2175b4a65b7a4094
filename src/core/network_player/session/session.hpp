#pragma once
// The renderer session: while a UPnP renderer is the selected output, the
// playback commands go here instead of the local engine. One process-wide
// state behind a plain mutex that no request or event is ever made under;
// work begun under an older generation (start, stop, selection) or an older
// next-track announcement stops by itself after its waits. Every operation
// but the accessors and progress() blocks on the network: the blocking pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/network_player/control.hpp"
#include "core/network_player/didl.hpp"
#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::core::network_player::session {

// The track a start or an announcement gave the renderer: the path as the
// caller named it and its stream URL.
using Track = std::pair<std::string, std::string>;

struct SessionState {
  std::optional<Controller> selected;
  std::optional<Controller> transport;  // the Sonos coordinator's, or the selected one
  std::optional<std::vector<std::string>> sinks;
  std::optional<Track> current;
  std::optional<Track> next;
  std::optional<std::string> wanted_next;
  double position = 0;
  double duration = 0;
  bool paused = false;
  bool stopping = false;
  bool started = false;
  bool ended = false;
};

extern std::atomic<std::uint64_t> GENERATION;
extern std::atomic<std::uint64_t> NEXT_SEQ;

inline constexpr const char* no_renderer = "aucun lecteur réseau choisi";
inline constexpr const char* radio_path = "kalvestra-radio://live";

struct Guard {
  std::unique_lock<std::mutex> lock;
  SessionState& value;
  SessionState* operator->() const { return &value; }
};
// The locked state; keep it for short reads and writes only.
Guard state();

bool is_active();
std::optional<Renderer> selected();
Result<Controller> controller();
// The transport controller, else the selected one.
Result<Controller> transport();

// A fresh state with `renderer` (or none) selected; the controller that
// drove transport is sent Stop afterwards, its answer ignored.
void select(std::optional<Renderer> renderer);

// --- Track preparation ------------------------------------------------------

struct PreparedTrack {
  didl::TrackMeta meta;
  std::string path;  // as the caller gave it
  std::string uri;   // the stream URL handed to the renderer
  std::string didl;
};

// The local file that plays a path: a registered copy of a remote track,
// else the path itself. Installed at start; none by default.
using CachedLookup = std::function<std::optional<std::string>(const std::string& path)>;
void set_cached_lookup(CachedLookup lookup);

Result<PreparedTrack> prepare(const std::string& path, const Controller& controller);
// Error: "{name} ne lit pas les fichiers .{ext}".
Result<void> check_format(const Controller& controller, const std::string& local);
bool supports(const std::vector<std::string>& sinks, std::string_view mime);

// --- Start, next track, monitor -------------------------------------------

Result<void> play(const helper::event::Emitter& emit, const std::string& path);
Result<void> start(const helper::event::Emitter& emit, const std::string& path);
void set_next(std::optional<std::string> path);
Result<void> prepare_next(const std::string& path, const Controller& transport, std::uint64_t seq);
// The monitor of one start; ends when the generation moves on.
void poll(helper::event::Emitter emit, Controller controller, std::uint64_t generation);
bool uri_matches(std::string_view a, std::string_view b);

// The monitor's pause between polls (tests).
void set_poll_period(std::chrono::milliseconds period);

// --- Transport and radio ------------------------------------------------------

Result<void> stop();
Result<void> toggle_pause();
Result<void> seek(double seconds);
std::optional<std::uint32_t> volume();
Result<void> set_volume(std::uint8_t percent);
// (position, duration) in seconds.
std::pair<double, double> progress();

struct RadioStream {
  std::string url;
  std::string title;
  std::optional<std::string> codec;  // none: "mp3"
  std::optional<std::string> logo;
};
Result<void> play_stream(const helper::event::Emitter& emit, const RadioStream& stream);
// The URI and MIME type a station goes to a renderer with.
std::pair<std::string, std::string> stream_address(const Renderer& transport, const RadioStream& stream);

}  // namespace kal::core::network_player::session
