#pragma once
// The playlists of a settings export: the row the export reads and the entry
// the import reads back. Only the export and import code include this.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::entity::playlist {

// One row of the export's playlist query; rules only for a smart playlist.
struct PlaylistExportRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
  std::int64_t position = 0;
  std::optional<std::string> rules;
  bool is_mix = false;
  bool pinned = true;
};

// One track reference of an export file: a playlist item or a liked track.
// No database id: another installation finds the track again by its path
// or its tags.
struct ExportTrackRef {
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration;  // seconds
};

// Required: "path"; the others may be absent or null.
Result<ExportTrackRef> read_json(const platform::json::Json& value, std::type_identity<ExportTrackRef>);

// One element of a profile's "playlists" in an export file.
struct ExportPlaylist {
  std::string name;
  std::optional<std::string> description;
  std::string color;
  std::string icon;
  std::int64_t position = 0;
  std::optional<std::string> rules;
  bool is_mix = false;
  bool pinned = true;
  platform::json::Json tracks = platform::json::Json::array();  // the ExportTrackRef objects, as read
};

// Required: "name", "color", "icon", "position", "tracks" (an array):
// "missing field `{}`"; a wrong type fails with the reader's type error;
// "is_mix" and "pinned" absent or null keep their defaults; other members
// are skipped. (A repeated member was already refused by the
// parse, "duplicate field `{}`".)
Result<ExportPlaylist> read_json(const platform::json::Json& value, std::type_identity<ExportPlaylist>);

}  // namespace kal::entity::playlist
