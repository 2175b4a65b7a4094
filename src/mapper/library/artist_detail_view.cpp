/*
 * Passes both the row reading and the JSON writing of an artist page to the ArtistListView
 * functions.
 */
#include "mapper/library/artist_detail_view.hpp"

#include "platform/json/json.hpp"

namespace kal::mapper::library {

platform::db::DbResult<ArtistDetailView> artist_detail_view_from_row(const platform::db::Row& row) {
  auto list = artist_list_view_from_row(row);
  if (!list) return platform::db::fail(std::move(list.error()));
  return ArtistDetailView{std::move(*list)};
}

void to_json(nlohmann::ordered_json& json, const ArtistDetailView& artist) {
  // The cast selects the base overload; without it this function would call itself forever.
  to_json(json, static_cast<const ArtistListView&>(artist));
}

}  // namespace kal::mapper::library
