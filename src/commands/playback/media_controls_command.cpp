/*
 * Decodes the page's JSON payloads and passes them to the desktop player object held in
 * mc::slot::CONTROLS. The read_json overloads fill plain payload structs; the two update functions
 * convert these to mpris values and hand them over under the slot's mutex. With no player in the
 * slot both updates return without effect, and a failed set goes to the log, not to the caller.
 */
#include "commands/playback/media_controls_command.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/media_controls/cover_server.hpp"
#include "core/media_controls/media_controls.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/record.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/utf8.hpp"

namespace kal::commands::playback {
namespace mc = core::media_controls;
namespace mpris = platform::dbus::mpris;

// The type_identity argument carries no data: it selects the overload by result type, which C++
// cannot do from the return type alone.
Result<MediaMetadataPayload> read_json(const platform::json::Json& json, std::type_identity<MediaMetadataPayload>) {
  MediaMetadataPayload p;
  platform::json::RecordReader r(json, "struct MediaMetadataPayload");
  r.field("title", p.title)
      .field("artist", p.artist)
      .field("album", p.album)
      .field("duration_secs", p.duration_secs)
      .field("cover_path", p.cover_path);
  return r.finish(std::move(p));
}

Result<PlaybackState> read_json(const platform::json::Json& json, std::type_identity<PlaybackState>) {
  // The order must match the enumerators of PlaybackState, because the index found is cast to the
  // enum: "paused" sits at index 1 and becomes PlaybackState::paused.
  static constexpr std::array<std::string_view, 3> names = {"playing", "paused", "stopped"};
  if (!json.is_string()) return fail(platform::json::invalid_type(json, "enum PlaybackState"));
  const auto& text = json.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == names[i]) return static_cast<PlaybackState>(i);
  }
  return fail(platform::json::unknown_variant(text, names));
}

Result<MediaPlaybackPayload> read_json(const platform::json::Json& json, std::type_identity<MediaPlaybackPayload>) {
  MediaPlaybackPayload p;
  platform::json::RecordReader r(json, "struct MediaPlaybackPayload");
  r.field("state", p.state).field("position_secs", p.position_secs);
  return r.finish(std::move(p));
}

std::optional<std::string> cover_url_of(const std::optional<std::string>& cover_path) {
  if (!cover_path) return std::nullopt;
  const std::string_view text = platform::text::trim(*cover_path);
  if (text.empty()) return std::nullopt;
  // The scheme tests come before the cover-server lookup, which would otherwise be handed a URL as
  // if it were a file path.
  if (text.starts_with("http://") || text.starts_with("https://")) return std::string(text);
  if (text.starts_with("data:") || text.starts_with("asset:") || text.starts_with("blob:")) return std::nullopt;
  return mc::cover_url_for_path(text);
}

Result<void> enable_media_controls(platform::shell::App& app) {
  // The callback keeps a reference to `app`, so `app` must outlive the controls.
  return mc::init([&app](std::string_view name, std::string payload) { app.emit(name, payload); });
}

void disable_media_controls() { mc::shutdown(); }

bool is_media_controls_active() { return mc::is_active(); }

void update_media_metadata(const MediaMetadataPayload& payload) {
  // Filled by position: album comes before artist here, the reverse of the payload's order. The
  // cover lookup also runs before the slot's mutex is taken.
  mpris::Metadata metadata{payload.title, payload.album, payload.artist, cover_url_of(payload.cover_path),
                           std::nullopt};
  // A missing, NaN, infinite, zero or negative duration leaves the length unset.
  if (payload.duration_secs && std::isfinite(*payload.duration_secs) && *payload.duration_secs > 0)
    metadata.length = mpris::microseconds_of(*payload.duration_secs);
  std::lock_guard lock(mc::slot::CONTROLS.mutex);
  // Two levels can be empty: the slot's value and the pointer inside it.
  if (!mc::slot::CONTROLS.value || !*mc::slot::CONTROLS.value) return;
  if (auto set = (*mc::slot::CONTROLS.value)->set_metadata(std::move(metadata)); !set)
    log::warn("smtc set_metadata: {}", set.error());
}

void update_media_playback(const MediaPlaybackPayload& payload) {
  std::lock_guard lock(mc::slot::CONTROLS.mutex);
  if (!mc::slot::CONTROLS.value || !*mc::slot::CONTROLS.value) return;
  mpris::Playback playback;
  // Zero is accepted here, unlike for the duration, since it is the position of a track just
  // started.
  if (payload.position_secs && std::isfinite(*payload.position_secs) && *payload.position_secs >= 0)
    playback.position = mpris::microseconds_of(*payload.position_secs);
  switch (payload.state) {
    case PlaybackState::playing: playback.status = mpris::Status::playing; break;
    case PlaybackState::paused: playback.status = mpris::Status::paused; break;
    case PlaybackState::stopped:
      playback.status = mpris::Status::stopped;
      // Drops a position the page may have sent along with "stopped".
      playback.position.reset();
      break;
  }
  if (auto set = (*mc::slot::CONTROLS.value)->set_playback(playback); !set)
    log::warn("smtc set_playback: {}", set.error());
}

}  // namespace kal::commands::playback
