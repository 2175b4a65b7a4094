/*
 * Fetches the songs under one server folder page by page and gathers them in one list. Each page's
 * JSON goes through ItemSongs, then more_pages decides from the raw item count, the next start and
 * the reported total whether to ask again. A failed page fails the whole call, so a partial list
 * is never returned.
 */
#include <string>
#include <utility>

#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client.hpp"
#include "platform/http/url.hpp"
#include "platform/json/json.hpp"

namespace kal::core::jellyfin::catalog {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t page_size = 500;

// An absent, non-integer or negative total becomes nullopt, which keeps an unknown total distinct
// from a total of 0.
std::optional<std::uint64_t> total_of(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto total = answer.find("TotalRecordCount");
  if (total == answer.end() || !total->is_number_integer()) return std::nullopt;
  if (total->is_number_unsigned()) return total->get<std::uint64_t>();
  const auto value = total->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress) {
  const std::string path = "/Users/" + platform::http::encode_segment(server.user_id) + "/Items";
  std::vector<RemoteSong> songs;
  std::size_t start = 0;
  for (;;) {
    const std::pair<std::string, std::string> query[] = {
        {"ParentId", std::string(folder)},
        {"IncludeItemTypes", "Audio"},
        {"Recursive", "true"},
        {"Fields", "MediaSources,Path,Genres,ProductionYear,ParentIndexNumber,IndexNumber,UserData,AlbumArtists,Artists"},
        {"StartIndex", std::to_string(start)},
        {"Limit", std::to_string(page_size)},
        {"SortBy", "SortName"}};
    auto answer = server.get(path, query);
    if (!answer) return fail(std::move(answer.error()));
    const Json* items = nullptr;
    if (answer->is_object())
      if (const auto it = answer->find("Items"); it != answer->end() && it->is_array()) items = &*it;
    const std::size_t read = items != nullptr ? items->size() : 0;
    ItemSongs reader(items);
    while (auto song = reader.next()) {
      // Tested before the push, so the list never grows past max_listed_songs: one song too many
      // fails the call instead of being cut off.
      if (songs.size() >= max_listed_songs) return fail("liste du serveur trop longue");
      songs.push_back(std::move(*song));
    }
    if (progress) progress(songs.size());
    // Advances by the items read, not by the songs kept, because StartIndex counts server items: a
    // page of 500 items that gave 480 songs still moves the start from 0 to 500.
    start += read;
    if (!more_pages(read, start, total_of(*answer))) break;
    // A server that ignores StartIndex would be asked for ever.
    if (start >= max_listed_songs) return fail("liste du serveur trop longue");
  }
  return songs;
}

}  // namespace kal::core::jellyfin::catalog
