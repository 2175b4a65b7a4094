/*
 * Lists the songs of one music folder through blocking server calls, in two ways. The main path
 * walks search pages and keeps the entries `songs_of` accepts; if that ends with no song, the same
 * folder is walked by album, first gathering the album ids, then asking for the songs of each.
 * Both paging loops work alike: the raw entry count of a page moves the offset and decides when to
 * stop. A failed request returns at once and drops the songs gathered so far.
 */
#include <string>
#include <utility>

#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client.hpp"
#include "platform/json/json.hpp"

namespace kal::core::subsonic::catalog {
namespace {

using Json = nlohmann::ordered_json;

// Both the size asked for and the test for the last page, so the two must stay the same number.
constexpr std::size_t page_size = 500;

// The value at `first`/`second` of an answer, or null.
const Json* at(const Json& answer, const char* first, const char* second) {
  // The returned pointer aims into `answer` and is valid only while that answer lives.
  const auto outer = answer.find(first);
  if (outer == answer.end() || !outer->is_object()) return nullptr;
  const auto inner = outer->find(second);
  return inner == outer->end() ? nullptr : &*inner;
}

std::size_t entries(const Json* list) { return list != nullptr && list->is_array() ? list->size() : 0; }

void append(std::vector<RemoteSong>& songs, std::vector<RemoteSong> more) {
  if (songs.empty()) {
    songs = std::move(more);
    return;
  }
  songs.insert(songs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress) {
  std::vector<RemoteSong> songs;
  std::size_t offset = 0;
  for (;;) {
    const std::pair<std::string, std::string> params[] = {
        {"query", ""},           {"artistCount", "0"},
        {"albumCount", "0"},     {"songCount", std::to_string(page_size)},
        {"songOffset", std::to_string(offset)}, {"musicFolderId", std::string(folder)}};
    auto answer = server.call("search3", params);
    if (!answer) return fail(std::move(answer.error()));
    const Json* list = at(*answer, "searchResult3", "song");
    // Counted before `songs_of` drops anything. 1200 entries are read at offsets 0, 500 and 1000,
    // and the 200 of the third page end the loop; with exactly 1000, an empty third page ends it.
    const std::size_t read = entries(list);
    append(songs, songs_of(list));
    if (progress) progress(songs.size());
    if (read < page_size) break;
    offset += read;
  }
  if (!songs.empty()) return songs;
  return songs_by_album(server, folder, progress);
}

Result<std::vector<RemoteSong>> songs_by_album(const client::Server& server, std::string_view folder,
                                               const Progress& progress) {
  // The ids are complete before the first album is opened, so no progress call comes while the
  // album pages are being read.
  std::vector<std::string> albums;
  std::size_t offset = 0;
  for (;;) {
    const std::pair<std::string, std::string> params[] = {{"type", "alphabeticalByName"},
                                                          {"size", std::to_string(page_size)},
                                                          {"offset", std::to_string(offset)},
                                                          {"musicFolderId", std::string(folder)}};
    auto answer = server.call("getAlbumList2", params);
    if (!answer) return fail(std::move(answer.error()));
    const Json* list = at(*answer, "albumList2", "album");
    const std::size_t read = entries(list);
    for (std::size_t i = 0; i < read; ++i) {
      const Json& element = (*list)[i];
      if (!element.is_object()) continue;
      const auto id = element.find("id");
      if (id == element.end()) continue;
      if (auto text = client::id_of(*id)) albums.push_back(std::move(*text));
    }
    if (read < page_size) break;
    offset += read;
  }
  std::vector<RemoteSong> songs;
  for (const std::string& album : albums) {
    const std::pair<std::string, std::string> params[] = {{"id", album}};
    auto answer = server.call("getAlbum", params);
    if (!answer) return fail(std::move(answer.error()));
    append(songs, songs_of(at(*answer, "album", "song")));
    if (progress) progress(songs.size());
  }
  return songs;
}

}  // namespace kal::core::subsonic::catalog
