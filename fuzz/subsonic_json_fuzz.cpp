// The Subsonic client's readers over any answer body: the envelope, the song
// entries of search3 and getAlbum, the probe answer and the folders.
// Properties: an envelope either unwraps to an object with status "ok" or
// gives a non-empty failure text; every song has a non-empty id and a title,
// no empty optional text, a lower-case suffix; a song's debug text holds no
// raw line break and its fingerprint is 32 hex digits; every folder has an
// id and a name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client_text.hpp"
#include "platform/json/text.hpp"

namespace client = kal::core::subsonic::client;
namespace catalog = kal::core::subsonic::catalog;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_text(const std::optional<std::string>& text) { check(!text || !text->empty()); }

void check_songs(const nlohmann::ordered_json* list) {
  for (const auto& song : catalog::songs_of(list)) {
    check(!song.id.empty());
    check(!song.title.empty());
    for (const auto* text : {&song.album_id, &song.artist, &song.album, &song.album_artist, &song.genre,
                             &song.suffix, &song.cover_art, &song.server_path})
      check_text(*text);
    if (song.suffix)
      for (char c : *song.suffix) check(!(c >= 'A' && c <= 'Z'));
    check(!song.year || *song.year > 0);
    check(!song.duration || *song.duration > 0);
    const std::string debug = catalog::debug_text(song);
    check(debug.find('\n') == std::string::npos && debug.find('\r') == std::string::npos);
    check(debug.find('\0') == std::string::npos);
    check(song.fingerprint().size() == 32);
  }
}

const nlohmann::ordered_json* at(const nlohmann::ordered_json& value, const char* first, const char* second) {
  if (!value.is_object()) return nullptr;
  const auto outer = value.find(first);
  if (outer == value.end() || !outer->is_object()) return nullptr;
  const auto inner = outer->find(second);
  return inner == outer->end() ? nullptr : &*inner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view none[] = {""};
  auto parsed = kal::platform::json::parse(input, std::span<const std::string_view>(none, 0));
  if (!parsed) return 0;
  check_songs(&*parsed);
  auto inner = client::unwrap_response(*parsed);
  if (!inner) {
    check(!inner.error().empty());
    return 0;
  }
  check(inner->is_object());
  const auto status = inner->find("status");
  check(status != inner->end() && *status == "ok");
  check_songs(at(*inner, "searchResult3", "song"));
  check_songs(at(*inner, "album", "song"));
  check_songs(at(*inner, "playlist", "entry"));
  const client::ServerInfo info = client::parse_info(*inner);
  check_text(info.server_type);
  check_text(info.server_version);
  check(info.extensions.empty());
  for (const auto& folder : client::parse_folders(*inner)) check(!folder.id.empty() && !folder.name.empty());
  return 0;
}
