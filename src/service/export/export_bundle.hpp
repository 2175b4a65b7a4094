#pragma once
// The settings export file and the answers of its commands. The file holds
// no database id: settings by key, profiles and playlists by name, tracks by
// path and tags. Records keep their members in the file's order.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "entity/playlist/playlist_export.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::service::export_ {

using entity::playlist::ExportPlaylist;
using entity::playlist::ExportTrackRef;

inline constexpr std::string_view bundle_format = "kalvestra-export";
inline constexpr std::uint32_t bundle_version = 1;

// A playlist of the file: its own members, and its track references in
// `tracks` (those of `playlist` stay empty).
struct BundlePlaylist {
  ExportPlaylist playlist;
  std::vector<ExportTrackRef> tracks;
};

struct ExportProfil {
  std::string name;
  std::string color;
  std::optional<std::string> avatar;
  std::optional<std::string> bio;
  std::string role;  // "user", "admin" or "guest" when written here; any text when read
  std::vector<BundlePlaylist> playlists;
  std::vector<ExportTrackRef> liked;
};

struct ExportBundle {
  std::string format{bundle_format};
  std::uint32_t version = bundle_version;
  std::string app_version;
  std::string exported_at;
  std::vector<std::pair<std::string, std::string>> settings;  // ascending byte order of the keys
  std::vector<ExportProfil> profils;
};

// What an export wrote.
struct ExportSummary {
  std::string path;
  std::uint64_t settings = 0;
  std::uint64_t profils = 0;
  std::uint64_t playlists = 0;
  std::uint64_t tracks = 0;  // playlist references; the liked ones are not counted here
  std::uint64_t liked = 0;
  std::uint64_t bytes = 0;
};

struct ImportOptions {
  bool settings = true;
  bool playlists = true;
  bool liked = true;
  bool replace_existing = false;
};

// What an import did, or a preview would do.
struct ImportReport {
  std::string app_version;
  std::string exported_at;
  std::uint64_t settings = 0;
  std::uint64_t settings_skipped = 0;
  std::uint64_t profils_created = 0;
  std::uint64_t playlists_created = 0;
  std::uint64_t playlists_replaced = 0;
  std::uint64_t playlists_skipped = 0;
  std::uint64_t tracks_matched_by_path = 0;
  std::uint64_t tracks_matched_by_tags = 0;
  std::uint64_t tracks_missing = 0;
  std::uint64_t liked = 0;
  std::vector<std::string> missing_samples;  // the first 8 missing paths, as written
};

// The file's JSON value. A duration that is absent or not finite is null.
platform::json::Json to_json_value(const ExportTrackRef& ref);
platform::json::Json to_json_value(const std::vector<ExportTrackRef>& refs);  // an array
platform::json::Json to_json_value(const ExportBundle& bundle);

void to_json(nlohmann::ordered_json& json, const ExportSummary& summary);
void to_json(nlohmann::ordered_json& json, const ImportReport& report);

// Every member required: "missing field `{}`"; a wrong type fails with the
// reader's type error.
Result<ImportOptions> read_json(const platform::json::Json& value, std::type_identity<ImportOptions>);
Result<BundlePlaylist> read_json(const platform::json::Json& value, std::type_identity<BundlePlaylist>);
// The reading rules of an import: all six members of the bundle; "name",
// "color", "role", "playlists" and "liked" of a profile ("avatar" and "bio"
// may be absent or null); every settings value a string; a playlist as
// ExportPlaylist reads it, its references as ExportTrackRef.
Result<ExportProfil> read_json(const platform::json::Json& value, std::type_identity<ExportProfil>);
Result<ExportBundle> read_json(const platform::json::Json& value, std::type_identity<ExportBundle>);

}  // namespace kal::service::export_
