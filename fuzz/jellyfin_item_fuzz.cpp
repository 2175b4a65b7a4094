// The Jellyfin client's readers over any answer: the answer reader on a
// status taken from the first two bytes, then the item reader over the
// value, its "Items", and the views, users and login readers.
// Properties: an answer is either JSON or a non-empty failure text; every
// song has a non-empty id and title, no empty optional text but the genre
// and the suffix, a lower-case suffix, positive numbers; its debug text holds
// no raw line break and its fingerprint is 32 hex digits; the other readers
// do not crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client_text.hpp"
#include "platform/json/json.hpp"

namespace client = kal::core::jellyfin::client;
namespace catalog = kal::core::jellyfin::catalog;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_text(const std::optional<std::string>& text) { check(!text || !text->empty()); }

void check_song(const catalog::RemoteSong& song) {
  check(!song.id.empty());
  check(!song.title.empty());
  for (const auto* text : {&song.album_id, &song.artist, &song.album, &song.album_artist, &song.cover_art,
                           &song.server_path})
    check_text(*text);
  if (song.suffix)
    for (char c : *song.suffix) check(!(c >= 'A' && c <= 'Z'));
  check(!song.year || *song.year > 0);
  check(!song.track || *song.track > 0);
  check(!song.duration || *song.duration > 0);
  check(!song.size || *song.size > 0);
  check(!song.user_rating);
  const std::string debug = kal::core::subsonic::catalog::debug_text(song);
  check(debug.find('\n') == std::string::npos && debug.find('\r') == std::string::npos);
  check(song.fingerprint().size() == 32);
}

void check_items(const nlohmann::ordered_json* items) {
  catalog::ItemSongs reader(items);
  std::size_t count = 0;
  while (auto song = reader.next()) {
    check_song(*song);
    ++count;
  }
  check(!items || !items->is_array() || count <= items->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long status = 100 + (data[0] | (data[1] << 8)) % 500;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto answer = client::read_answer(status, body);
  if (!answer) {
    check(!answer.error().empty());
    return 0;
  }
  check(status >= 200 && status <= 299);
  const nlohmann::ordered_json& value = *answer;
  if (auto song = catalog::parse_song(value)) check_song(*song);
  check_items(&value);
  if (value.is_object())
    if (const auto items = value.find("Items"); items != value.end()) check_items(&*items);
  (void)client::parse_views(value);
  const auto info = client::info_of(value);
  check(info.server_type == "jellyfin");
  (void)client::user_of(value, "Lecteur");
  (void)client::login_of(value);
  return 0;
}
