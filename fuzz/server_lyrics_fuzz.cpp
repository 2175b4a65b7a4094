// The readers of server lyrics over any JSON: the Subsonic "getLyrics"
// answer, the OpenSubsonic structured lyrics and Jellyfin's lyrics document.
// Properties: lyrics hold exactly one text, not empty; every synced line
// begins with a well-formed time tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/jellyfin/catalog.hpp"
#include "core/subsonic/lyrics.hpp"
#include "platform/json/json.hpp"

namespace lyrics = kal::core::subsonic::lyrics;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// "[" digits (2 or more) ":" 2 digits "." 2 digits "]".
void check_tag(std::string_view line) {
  check(line.size() >= 10 && line[0] == '[');
  std::size_t i = 1;
  while (i < line.size() && digit(line[i])) ++i;
  check(i >= 3 && i + 7 <= line.size());
  check(line[i] == ':' && digit(line[i + 1]) && digit(line[i + 2]) && line[i + 1] < '6');
  check(line[i + 3] == '.' && digit(line[i + 4]) && digit(line[i + 5]) && line[i + 6] == ']');
}

void check_lyrics(const std::optional<lyrics::Lyrics>& found) {
  if (!found) return;
  check(found->plain.has_value() != found->synced.has_value());
  if (found->plain) check(!found->plain->empty());
  if (!found->synced) return;
  std::string_view rest = *found->synced;
  for (;;) {
    const auto end = rest.find('\n');
    check_tag(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  check_lyrics(lyrics::parse_plain(value));
  check_lyrics(lyrics::parse_structured(value));
  check_lyrics(kal::core::jellyfin::catalog::parse_lyrics(value));
  return 0;
}
