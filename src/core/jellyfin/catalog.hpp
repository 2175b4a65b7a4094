#pragma once
// Jellyfin audio items read into `RemoteSong` records (pure), and the listing
// of a whole music folder (catalog_listing.cpp).
#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/subsonic/catalog.hpp"
#include "core/subsonic/lyrics.hpp"
#include "core/subsonic/remote_song.hpp"
#include "platform/result.hpp"

namespace kal::core::jellyfin::client {
struct Server;
}

namespace kal::core::jellyfin::catalog {

using subsonic::catalog::Progress;
using subsonic::catalog::RemoteSong;

// One item; none for a non-object or an item whose "Id" is not a string
// that stays non-empty once trimmed. The item's type is not looked at.
std::optional<RemoteSong> parse_song(const nlohmann::ordered_json& item);

// The songs of an array of items, in order, lazily: each `next` reads items
// until one gives a song. Anything but an array (null too) gives none.
class ItemSongs {
 public:
  explicit ItemSongs(const nlohmann::ordered_json* items) noexcept;
  std::optional<RemoteSong> next();

 private:
  const nlohmann::ordered_json* items_;
  std::size_t at_ = 0;
};

// Every song of an array of items.
std::vector<RemoteSong> songs_of(const nlohmann::ordered_json* items);

// Songs a listing keeps at most: past them it fails "liste du serveur trop longue".
inline constexpr std::size_t max_listed_songs = 1'000'000;

// Every song of music folder `folder` of the server's user: recursive
// "Audio" pages of 500 by name. The next StartIndex counts the page's items,
// read or not; paging goes on while a page is full and "TotalRecordCount",
// when the answer gives one, is larger. The first failed request fails the
// whole listing. Blocking, one request after the other.
Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress);

// Whether a listing asks for another page after one of `items` entries,
// `next_start` being the start index after it and `total` the answer's
// "TotalRecordCount" when it gives a non-negative integer.
bool more_pages(std::size_t items, std::size_t next_start, const std::optional<std::uint64_t>& total) noexcept;

// The lyrics document of "/Audio/{id}/Lyrics": LRC lines at "Start" / 10000
// ms (a negative time reads as 0) when "/Metadata/IsSynced" is true, else
// the entries' "Text" lines; none when no text holds more than white space.
std::optional<subsonic::lyrics::Lyrics> parse_lyrics(const nlohmann::ordered_json& document);

}  // namespace kal::core::jellyfin::catalog
