#pragma once
// The M3U playlist file: what an export writes and what an import reads.
// Pure functions over text; no file is opened here.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/playlist/playlist_track_view.hpp"

namespace kal::core::playlist_file {

// One track as the file lists it.
struct M3uEntry {
  std::string path;
  std::string label;
  std::optional<double> duration;  // seconds

  // None for a track without a path or with a "remote://" one. The label is
  // "artist - title", the title alone without an artist, and the file stem
  // (or "") without a title.
  static std::optional<M3uEntry> from_track(const mapper::playlist::PlaylistTrackView& track);
};

// The file text: "#EXTM3U", then per entry "#EXTINF:<seconds>,<label>" and
// the path, each line ending in "\n". Seconds are the duration rounded
// (halves away from zero, saturated to int64, NaN as 0), -1 when absent; CR
// and LF in the label become spaces. An absolute path that parse would not
// read back as written (a line break, white space at an end, "://", a
// backslash) is written as a percent-encoded file URL; any other path as it is.
std::string render(std::span<const M3uEntry> entries);

// The entry paths of a file's text, in file order, duplicates kept. Comment
// and blank lines are skipped, as are URLs other than "file://" ones. A
// relative path is joined to `directory` (left relative when it is empty);
// backslashes become slashes; a file URL is percent-decoded.
std::vector<std::string> parse(std::string_view text, std::string_view directory);

// The last two non-empty components of `path` (split at "/" and "\"), joined
// by "/" and lower-cased; the only one when there is one; "" when none.
// Matches an imported entry to a library track whose folders differ.
std::string tail_key(std::string_view path);

// The file name of the path's last component without its extension (the part
// before the last dot; "." and ".." and a name whose only dot leads are kept
// whole), decoded lossily. None when the path ends in "/" or is empty.
std::optional<std::string> file_stem(std::string_view path);

}  // namespace kal::core::playlist_file
