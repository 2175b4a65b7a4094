/*
 * Turns tracks into M3U text and M3U text back into paths. On the way out, from_track picks a path
 * and a label, and render writes them, switching to a file URL where a plain line would not
 * survive the trip. On the way in, parse cuts the text into lines and entry_path decides what each
 * one means. The two directions mirror each other, so a change to how entry_path reads a line must
 * be matched in needs_file_url. tail_key and file_stem work on the path text alone.
 */
#include "core/playlist_file/playlist_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/icu/lower.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::playlist_file {
namespace {

namespace text = platform::text;

constexpr std::string_view file_scheme = "file://";

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int64_t whole_seconds(std::optional<double> duration) {
  if (!duration) return -1;
  const double rounded = std::round(*duration);
  if (std::isnan(rounded)) return 0;
  // 2^63 is exact as a double; anything at or past it saturates.
  constexpr double limit = 9223372036854775808.0;
  // Both bounds are tested before the cast, because converting a double outside the int64 range is
  // undefined behaviour.
  if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::string single_line(std::string_view label) {
  std::string out(label);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// True when parse, with an empty directory, would not give `path` back from
// a verbatim line. Only absolute paths are considered. Two such paths still
// do not come back through the URL: ill-formed UTF-8, and "/X:..." (read as a
// drive path).
bool needs_file_url(std::string_view path) {
  // A relative path stays verbatim: read back from a URL it would skip the join with the
  // directory.
  if (!path.starts_with('/')) return false;
  // Each test answers a step of entry_path: lines are split at breaks and trimmed, backslashes
  // become slashes, and "://" marks a URL.
  return path.find_first_of("\r\n\\") != std::string_view::npos || text::trailing_white_space(path) > 0 ||
         path.find("://") != std::string_view::npos;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string file_url(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out(file_scheme);
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// Byte offset just past the first code point of `s` (s non-empty).
std::size_t after_first_char(std::string_view s) {
  std::size_t pos = 0;
  text::next_code_point(s, pos);
  return pos;
}

std::string path_of_file_url(std::string_view rest) {
  std::string path = text::percent_decode(rest);
  // When the decoded bytes are not UTF-8 the text is kept as it was written, so "/%FF" stays
  // "/%FF".
  if (!text::is_valid_utf8(path)) path = std::string(rest);
  // "/C:/Music/a.mp3": a drive path behind the URL's slash.
  if (path.starts_with('/') && path.size() > 1) {
    // For "/C:/Music" the first character after the slash ends at offset 2, where the colon
    // stands, so the slash goes and "C:/Music" is left. Stepping by code point lets any single
    // character stand before the colon.
    const std::size_t third = 1 + after_first_char(std::string_view(path).substr(1));
    if (third < path.size() && path[third] == ':') path.erase(0, 1);
  }
  return path;
}

std::string joined(std::string_view directory, std::string_view relative) {
  if (directory.empty()) return std::string(relative);
  if (directory.ends_with('/')) return fmt::format("{}{}", directory, relative);
  return fmt::format("{}/{}", directory, relative);
}

std::optional<std::string> entry_path(std::string_view line, std::string_view directory) {
  line = text::trim(line);
  if (line.empty() || line.starts_with('#')) return std::nullopt;
  // This comes before the general "://" test, which would otherwise drop file URLs along with the
  // remote ones.
  if (line.starts_with(file_scheme)) return path_of_file_url(line.substr(file_scheme.size()));
  if (line.find("://") != std::string_view::npos) return std::nullopt;
  std::string path(line);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.starts_with('/')) return path;
  // The trimmed line is not empty here, as after_first_char requires. A drive path such as
  // "C:/a.mp3" counts as absolute and is not joined; "..\a.mp3" has become "../a.mp3" by now and
  // is.
  const std::size_t second = after_first_char(path);
  if (second < path.size() && path[second] == ':') return path;
  return joined(directory, path);
}

}  // namespace

std::optional<M3uEntry> M3uEntry::from_track(const mapper::playlist::PlaylistTrackView& track) {
  if (!track.path || track.path->starts_with("remote://")) return std::nullopt;
  M3uEntry entry{.path = *track.path, .label = {}, .duration = track.duration};
  if (track.title && track.artist_name)
    entry.label = fmt::format("{} - {}", *track.artist_name, *track.title);
  else if (track.title)
    entry.label = *track.title;
  else
    entry.label = file_stem(*track.path).value_or("");
  return entry;
}

std::string render(std::span<const M3uEntry> entries) {
  std::string out = "#EXTM3U\n";
  for (const M3uEntry& entry : entries) {
    out += fmt::format("#EXTINF:{},{}\n", whole_seconds(entry.duration), single_line(entry.label));
    out += needs_file_url(entry.path) ? file_url(entry.path) : entry.path;
    out += '\n';
  }
  return out;
}

std::vector<std::string> parse(std::string_view text, std::string_view directory) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Lines that name no file give none and simply leave no trace in the result.
    if (auto path = entry_path(line, directory)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string tail_key(std::string_view path) {
  std::string_view last;
  std::string_view before;
  std::size_t start = 0;
  // The bound includes path.size() so that the last component is handled by the same step; `start`
  // then becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Empty components are passed over, so "/Music/Abbey//Song.mp3" ends with `before` "Abbey" and
    // `last` "Song.mp3", giving "abbey/song.mp3".
    if (end > start) {
      before = last;
      last = path.substr(start, end - start);
    }
    start = end + 1;
  }
  if (last.empty()) return {};
  if (before.empty()) return platform::icu::to_lower(last);
  return platform::icu::to_lower(fmt::format("{}/{}", before, last));
}

std::optional<std::string> file_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // Only the last dot cuts: "a.tar.gz" gives "a.tar", while ".hidden" is kept whole.
  if (name == "." || name == ".." || dot == 0 || dot == std::string_view::npos)
    return text::to_utf8_lossy(name);
  return text::to_utf8_lossy(name.substr(0, dot));
}

}  // namespace kal::core::playlist_file
