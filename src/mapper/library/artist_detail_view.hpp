#pragma once
// The artist of an artist page: the fields of the list's artist, counted over
// every library.
#include <nlohmann/json_fwd.hpp>

#include "mapper/library/artist_list_view.hpp"

namespace kal::mapper::library {

struct ArtistDetailView : ArtistListView {};

// One result row by column name; every column must be there.
platform::db::DbResult<ArtistDetailView> artist_detail_view_from_row(const platform::db::Row& row);

// The 6 keys of ArtistListView, in its order.
void to_json(nlohmann::ordered_json& json, const ArtistDetailView& artist);

}  // namespace kal::mapper::library
