#pragma once
// The media-control commands of the page: switching the desktop controls on
// and off and telling them what plays. All answer at once (synchronous rows);
// pushes while the controls are off are dropped.
#include <optional>
#include <string>
#include <type_traits>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::playback {

struct MediaMetadataPayload {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration_secs;
  std::optional<std::string> cover_path;  // a local file or a URL
};

enum class PlaybackState { playing, paused, stopped };

struct MediaPlaybackPayload {
  PlaybackState state = PlaybackState::stopped;
  std::optional<double> position_secs;
};

Result<MediaMetadataPayload> read_json(const platform::json::Json& json, std::type_identity<MediaMetadataPayload>);
Result<PlaybackState> read_json(const platform::json::Json& json, std::type_identity<PlaybackState>);
Result<MediaPlaybackPayload> read_json(const platform::json::Json& json, std::type_identity<MediaPlaybackPayload>);

// The cover URL published for `cover_path`: trimmed; "http://" and "https://"
// URLs as they are; "data:", "asset:" and "blob:" none; anything else as a
// file of the cover server (none outside the covers folder).
std::optional<std::string> cover_url_of(const std::optional<std::string>& cover_path);

// Error: "smtc attach: {}" when the player cannot get on the bus.
Result<void> enable_media_controls(platform::shell::App& app);
void disable_media_controls();
bool is_media_controls_active();
void update_media_metadata(const MediaMetadataPayload& payload);
void update_media_playback(const MediaPlaybackPayload& payload);

}  // namespace kal::commands::playback
