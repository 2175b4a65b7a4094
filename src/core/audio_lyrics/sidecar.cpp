/*
 * Finds and loads the lyrics file that belongs to an audio file, and tells whether a lyrics text
 * carries time stamps. read_sidecar derives the path with sidecar_path and returns the text only
 * if every check passes, without saying which one failed. has_synced_timestamps works on any text
 * and touches no file.
 */
#include "core/audio_lyrics/sidecar.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace kal::core::audio_lyrics::sidecar {

namespace fs = std::filesystem;
namespace text = platform::text;

// "song.flac" gives "song.lrc" and "a.b.mp3" gives "a.b.lrc"; replace_extension adds the dot
// itself.
fs::path sidecar_path(const fs::path& audio) {
  fs::path out = audio;
  out.replace_extension("lrc");
  return out;
}

std::optional<std::string> read_sidecar(const fs::path& audio) {
  const fs::path path = sidecar_path(audio);
  std::error_code ec;
  // Checked before opening, since opening a FIFO could block. The error_code overload reports
  // trouble without throwing.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > max_sidecar_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested again because the file may have grown since file_size.
  if (in.bad() || body.size() > max_sidecar_bytes) return std::nullopt;
  if (!text::is_valid_utf8(body)) return std::nullopt;
  if (text::trim(body).empty()) return std::nullopt;
  return body;
}

bool has_synced_timestamps(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (const std::size_t n = text::leading_white_space(line)) line.remove_prefix(n);
    // "[01:23.45] text" counts, while a tag line such as "[ar:Name]" does not, as a letter follows
    // the bracket.
    if (line.size() >= 2 && line[0] == '[' && line[1] >= '0' && line[1] <= '9') return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kal::core::audio_lyrics::sidecar
