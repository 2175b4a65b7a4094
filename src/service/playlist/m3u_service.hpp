#pragma once
// M3U and M3U8 files in and out of the playlists: an import makes one plain
// playlist of the local tracks a file names, an export writes one playlist's
// local tracks as an extended M3U file. Blocking (files and database).
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::playlist::m3u_service {

// What the import of one file made. Keys are the field names, in this order.
struct M3uImport {
  std::string name;
  std::int64_t playlist_id = 0;
  std::uint64_t added = 0;    // distinct tracks put into the playlist
  std::uint64_t missing = 0;  // entries that matched no track
};
void to_json(nlohmann::ordered_json& json, const M3uImport& result);

// The local tracks of a profile keyed for matching: by the lower-cased path
// and by tail key (none when two files share the tail).
struct LocalIndex {
  std::unordered_map<std::string, std::string> by_path;
  std::unordered_map<std::string, std::optional<std::string>> by_tail;
};

// One query over every track file of the profile's local libraries. Error:
// the database's text.
Result<LocalIndex> local_index(platform::db::Pool& pool, std::int64_t profil_id);

// The playlist name for the file at `path`: its stem trimmed ("Playlist" when
// blank), then "{} (2)", "{} (3)" … until no playlist of the profile has it
// in any letter case. Error: the database's text.
Result<std::string> free_name(platform::db::Pool& pool, std::int64_t profil_id, const std::string& path);

// Imports one file as a new plain playlist of the profile. The playlist and
// its items are written in one transaction, so a failure leaves nothing.
// Errors: "{path} : {system text}" (also "{} : pas un fichier ordinaire" for
// a pipe or a device), the database's text.
Result<M3uImport> import(platform::db::Pool& pool, std::int64_t profil_id, const std::string& path);

// Writes the playlist's local tracks to `dest`, replacing the file atomically
// (a failed write leaves the old file as it was). Answers (written, skipped):
// tracks without a path or on a media server are skipped. Errors: the track
// listing's text; "{dest} : {system text}".
struct Exported {
  std::uint64_t written = 0;
  std::uint64_t skipped = 0;
};
Result<Exported> export_playlist(platform::db::Pool& pool, std::int64_t playlist_id,
                                 const std::filesystem::path& dest);

}  // namespace kal::service::playlist::m3u_service
