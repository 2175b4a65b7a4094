/*
 * Builds the path of an episode from its show, date, title, address and type. The titles go
 * through tag_pattern::component and are cut to a number of code points; the file name is then
 * also cut to a byte limit that leaves room for everything appended to it. Nothing here looks for
 * an existing file, so episodes with the same show, date, title and extension share a path unless
 * the caller passes different suffixes.
 */
#include "core/podcast/episode_path.hpp"

#include <array>
#include <string>

#include "core/podcast/download.hpp"
#include "core/tag_pattern/sanitize.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::download {
namespace {

constexpr std::size_t folder_chars = 60;
constexpr std::size_t name_chars = 110;
constexpr std::string_view partial_suffix = ".part";

void trim_dots_and_spaces(std::string& text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

// At most `chars` code points, then trailing dots and spaces removed.
std::string fit(std::string text, std::size_t chars) {
  // Counts code points, not bytes, so an accented letter stored in two bytes uses one unit of the
  // limit and is never split.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) platform::text::next_code_point(text, pos);
  text.resize(pos);
  // The cut itself can leave a dot or space at the end, so trimming has to come after it.
  trim_dots_and_spaces(text);
  return text;
}

// At most `bytes` bytes, cut on a character boundary, then trailing dots
// and spaces removed.
void fit_bytes(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back to the start of a
  // character: limiting "é" to 1 byte gives an empty text. Reading text[cut] stays in range
  // because the text is longer than the limit.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  trim_dots_and_spaces(text);
}

std::string_view extension_of(std::string_view audio_url, std::optional<std::string_view> mime_type) {
  static constexpr std::array<std::string_view, 9> known = {"mp3",  "m4a",  "aac", "ogg", "oga",
                                                            "opus", "flac", "wav", "mp4"};
  // The query and fragment go first, so "a.mp3?f=b.ogg" counts as mp3.
  std::string path = platform::text::ascii_lower(audio_url.substr(0, audio_url.find_first_of("?#")));
  std::string_view name = path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    // Returns the entry of the static table, not `ext`, which views the local `path` and would
    // dangle after the return.
    for (const std::string_view k : known)
      if (ext == k) return k;
  }
  if (!mime_type) return "mp3";
  const std::string mime = platform::text::ascii_lower(*mime_type);
  struct Mapping {
    std::string_view mime;
    std::string_view ext;
  };
  static constexpr std::array<Mapping, 12> mappings = {{{"audio/mp4", "m4a"},
                                                        {"audio/m4a", "m4a"},
                                                        {"audio/x-m4a", "m4a"},
                                                        {"audio/aac", "aac"},
                                                        {"audio/aacp", "aac"},
                                                        {"audio/ogg", "ogg"},
                                                        {"application/ogg", "ogg"},
                                                        {"audio/wav", "wav"},
                                                        {"audio/x-wav", "wav"},
                                                        {"audio/opus", "opus"},
                                                        {"audio/flac", "flac"},
                                                        {"audio/x-flac", "flac"}}};
  // The type is used only when the address has no known extension. A type absent from the table,
  // such as "audio/mpeg", ends as mp3.
  for (const Mapping& m : mappings)
    if (mime == m.mime) return m.ext;
  return "mp3";
}

}  // namespace

std::filesystem::path episode_path(std::string_view show_title, std::optional<std::string_view> published,
                                   std::string_view episode_title, std::string_view audio_url,
                                   std::optional<std::string_view> mime_type,
                                   std::optional<std::string_view> suffix) {
  std::string folder = fit(tag_pattern::component(show_title), folder_chars);
  // A title made only of dots and spaces can be trimmed to nothing, and the episode would then
  // land directly in the episodes folder.
  if (folder.empty()) folder = "Podcast";

  std::string prefix;
  // The first 10 bytes serve as the date without being parsed. The test on the eleventh byte
  // refuses a value whose cut would fall inside a multi-byte character.
  if (published && published->size() >= 10 &&
      (published->size() == 10 || (static_cast<unsigned char>((*published)[10]) & 0xC0) != 0x80))
    prefix = std::string(published->substr(0, 10)) + ' ';

  const std::string_view ext = extension_of(audio_url, mime_type);
  // The prefix counts toward the 110 characters, so a dated episode keeps less of its title.
  std::string name = fit(tag_pattern::component(prefix + std::string(episode_title)), name_chars);
  const std::string tail = suffix ? " (" + std::string(*suffix) + ")" : std::string();
  // Room for ".part" is reserved too, because the partial file has the longer name. With suffix
  // "2" and mp3 this is 4 + 1 + 3 + 5 = 13 bytes.
  const std::size_t around = tail.size() + 1 + ext.size() + partial_suffix.size();
  // The comparison avoids an unsigned subtraction below zero when a very long suffix takes up all
  // the room.
  fit_bytes(name, tag_pattern::max_component_bytes > around ? tag_pattern::max_component_bytes - around : 0);

  // Added after both cuts, so a long title cannot push out the suffix that tells two episodes
  // apart.
  name += tail;
  name += '.';
  name += ext;
  return episodes_dir() / folder / name;
}

}  // namespace kal::core::podcast::download
