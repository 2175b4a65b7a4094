#pragma once
// One row of playlists as the page and the services see it, one row of
// playlist_items, and a like of track_liked.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/db/datetime.hpp"
#include "platform/result.hpp"

namespace kal::entity::playlist {

// JSON keys are the field names, in this order. rules, remote_id and
// remote_extra are not part of it.
struct Playlist {
  std::int64_t id = 0;
  std::int64_t profil_id = 0;
  std::optional<std::int64_t> library_id;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
  std::optional<std::string> cover;
  std::int64_t track_count = 0;  // live for a plain playlist, stored for a smart one
  std::int64_t duration = 0;     // whole seconds, stored
  std::int64_t position = 0;
  bool is_smart = false;
  bool is_mix = false;
  bool pinned = true;
  std::optional<std::int64_t> server_id;
  std::int64_t source_id = 0;  // 0: this computer; otherwise the media-server account
  std::string created_at;      // as stored
  std::optional<std::string> updated_at;
};

void to_json(nlohmann::ordered_json& json, const Playlist& playlist);

// One playlist_items row; not sent to the page.
struct PlaylistItem {
  std::int64_t id = 0;
  std::int64_t playlist_id = 0;
  std::string library_track_id;
  std::int64_t sort_index = 0;
  std::string created_at;  // as stored
};

// The like add_track_liked answers: {"id", "library_cache_id", "path",
// "created_at"}, the date in UTC with "Z".
struct TrackLiked {
  std::int64_t id = 0;
  std::optional<std::int64_t> library_cache_id;
  std::string path;
  platform::db::Timestamp created_at{};
};

void to_json(nlohmann::ordered_json& json, const TrackLiked& like);

// The "payload" of create_playlist; snake_case keys, or an array of the seven
// values in this order.
struct CreatePlaylistPayload {
  std::int64_t profil_id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
  std::optional<std::int64_t> server_id;  // create it on that media server too
  std::optional<std::int64_t> source_id;
};

Result<CreatePlaylistPayload> read_json(const nlohmann::ordered_json& json,
                                        std::type_identity<CreatePlaylistPayload>);

// The "payload" of update_playlist; snake_case keys, or an array of the five
// values in this order.
struct UpdatePlaylistPayload {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
};

Result<UpdatePlaylistPayload> read_json(const nlohmann::ordered_json& json,
                                        std::type_identity<UpdatePlaylistPayload>);

}  // namespace kal::entity::playlist
