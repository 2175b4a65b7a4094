/*
 * Converts the records of the export file to JSON and back. Writing goes top down, from the bundle
 * to its profiles, their playlists and the track references, and sets the members in the order the
 * file shows them. Reading takes the same levels through the read_json overloads, whose
 * type_identity argument selects the record to read. An error at any level ends the whole read, so
 * a caller never gets a half-filled bundle.
 */
#include "service/export/export_bundle.hpp"

#include <algorithm>
#include <cmath>

#include "platform/json/record.hpp"

namespace kal::service::export_ {
namespace {

using platform::json::Json;

Json playlist_json(const BundlePlaylist& entry) {
  const ExportPlaylist& p = entry.playlist;
  Json json = Json::object();
  json["name"] = p.name;
  json["description"] = p.description;
  json["color"] = p.color;
  json["icon"] = p.icon;
  json["position"] = p.position;
  // The references come from the typed list beside the playlist. The playlist's own `tracks` is
  // emptied when a file is read and left unfilled when the database is exported, so writing that
  // one would lose them.
  json["tracks"] = to_json_value(entry.tracks);
  json["rules"] = p.rules;
  json["is_mix"] = p.is_mix;
  json["pinned"] = p.pinned;
  return json;
}

Json profil_json(const ExportProfil& p) {
  Json json = Json::object();
  json["name"] = p.name;
  json["color"] = p.color;
  json["avatar"] = p.avatar;
  json["bio"] = p.bio;
  json["role"] = p.role;
  Json playlists = Json::array();
  for (const BundlePlaylist& playlist : p.playlists) playlists.push_back(playlist_json(playlist));
  json["playlists"] = std::move(playlists);
  json["liked"] = to_json_value(p.liked);
  return json;
}

// An object of strings, in ascending key order.
struct Settings {
  // Having a type of its own lets the settings object select the overload below; the bundle takes
  // the pairs out once its read has succeeded.
  std::vector<std::pair<std::string, std::string>> pairs;
};

Result<Settings> read_json(const Json& value, std::type_identity<Settings>) {
  if (!value.is_object()) return fail(platform::json::invalid_type(value, "a map"));
  Settings out;
  out.pairs.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto text = platform::json::read<std::string>(it.value());
    // One value that is not a string, such as a number or null, rejects the whole file instead of
    // being left out.
    if (!text) return fail(std::move(text.error()));
    out.pairs.emplace_back(it.key(), std::move(*text));
  }
  // Pairs compare by key first, so "volume" before "theme" in the file becomes "theme", "volume"
  // here. This keeps the order that ExportBundle::settings promises, however the file was
  // arranged.
  std::sort(out.pairs.begin(), out.pairs.end());
  return out;
}

}  // namespace

Json to_json_value(const ExportTrackRef& ref) {
  Json json = Json::object();
  json["path"] = ref.path;
  json["title"] = ref.title;
  json["artist"] = ref.artist;
  json["album"] = ref.album;
  // JSON has no number for NaN or infinity. The member is written either way, so 215.5 stays 215.5
  // while NaN and an absent duration both become null.
  if (ref.duration && std::isfinite(*ref.duration))
    json["duration"] = *ref.duration;
  else
    json["duration"] = nullptr;
  return json;
}

Json to_json_value(const std::vector<ExportTrackRef>& refs) {
  Json array = Json::array();
  for (const ExportTrackRef& ref : refs) array.push_back(to_json_value(ref));
  return array;
}

Json to_json_value(const ExportBundle& bundle) {
  Json json = Json::object();
  json["format"] = bundle.format;
  json["version"] = bundle.version;
  json["app_version"] = bundle.app_version;
  json["exported_at"] = bundle.exported_at;
  Json settings = Json::object();
  // Assignment by key means that a key present twice in the vector ends up once in the file, with
  // the later value.
  for (const auto& [key, value] : bundle.settings) settings[key] = value;
  json["settings"] = std::move(settings);
  Json profils = Json::array();
  for (const ExportProfil& p : bundle.profils) profils.push_back(profil_json(p));
  json["profils"] = std::move(profils);
  return json;
}

// nlohmann finds this overload, and the next one, by argument-dependent lookup when a summary or
// report is turned into JSON; the signature and the namespace must therefore stay as they are.
void to_json(nlohmann::ordered_json& json, const ExportSummary& s) {
  json = Json::object();
  json["path"] = s.path;
  json["settings"] = s.settings;
  json["profils"] = s.profils;
  json["playlists"] = s.playlists;
  json["tracks"] = s.tracks;
  json["liked"] = s.liked;
  json["bytes"] = s.bytes;
}

void to_json(nlohmann::ordered_json& json, const ImportReport& r) {
  json = Json::object();
  json["app_version"] = r.app_version;
  json["exported_at"] = r.exported_at;
  json["settings"] = r.settings;
  json["settings_skipped"] = r.settings_skipped;
  json["profils_created"] = r.profils_created;
  json["playlists_created"] = r.playlists_created;
  json["playlists_replaced"] = r.playlists_replaced;
  json["playlists_skipped"] = r.playlists_skipped;
  json["tracks_matched_by_path"] = r.tracks_matched_by_path;
  json["tracks_matched_by_tags"] = r.tracks_matched_by_tags;
  json["tracks_missing"] = r.tracks_missing;
  json["liked"] = r.liked;
  json["missing_samples"] = r.missing_samples;
}

Result<ImportOptions> read_json(const Json& value, std::type_identity<ImportOptions>) {
  ImportOptions o;
  platform::json::RecordReader r(value, "struct ImportOptions");
  r.field("settings", o.settings)
      .field("playlists", o.playlists)
      .field("liked", o.liked)
      .field("replace_existing", o.replace_existing);
  // The chain above checks nothing itself: a failed field comes out of finish, so `o` must not be
  // used before it.
  return r.finish(std::move(o));
}

Result<BundlePlaylist> read_json(const Json& value, std::type_identity<BundlePlaylist>) {
  // Works in two passes: the first reads the playlist with `tracks` still as plain JSON, the
  // second reads that JSON into typed references. A playlist with two references ends with two
  // entries in the outer `tracks` and an empty array in the inner one.
  auto playlist = platform::json::read<ExportPlaylist>(value);
  if (!playlist) return fail(std::move(playlist.error()));
  auto tracks = platform::json::read<std::vector<ExportTrackRef>>(playlist->tracks);
  if (!tracks) return fail(std::move(tracks.error()));
  playlist->tracks = Json::array();
  return BundlePlaylist{std::move(*playlist), std::move(*tracks)};
}

Result<ExportProfil> read_json(const Json& value, std::type_identity<ExportProfil>) {
  ExportProfil p;
  platform::json::RecordReader r(value, "struct ExportProfil");
  r.field("name", p.name)
      .field("color", p.color)
      .field("avatar", p.avatar)
      .field("bio", p.bio)
      .field("role", p.role)
      .field("playlists", p.playlists)
      .field("liked", p.liked);
  return r.finish(std::move(p));
}

Result<ExportBundle> read_json(const Json& value, std::type_identity<ExportBundle>) {
  ExportBundle b;
  Settings settings;
  platform::json::RecordReader r(value, "struct ExportBundle");
  r.field("format", b.format)
      .field("version", b.version)
      .field("app_version", b.app_version)
      .field("exported_at", b.exported_at)
      .field("settings", settings)
      .field("profils", b.profils);
  // Checked before the pairs are moved, as the settings were read into a local and not into the
  // bundle.
  if (auto done = r.finish(); !done) return fail(std::move(done.error()));
  b.settings = std::move(settings.pairs);
  return b;
}

}  // namespace kal::service::export_
