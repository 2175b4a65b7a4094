#pragma once
// The list keys of a track row (sort_artist, sort_album, title_lower,
// artist_lower, album_lower, composer, composer_lower, and the kal_fold forms
// title_folded, artist_folded, album_folded and composer_folded): derived
// from the row's title, artist, album and tags, written by every save of
// those, read by the track lists and the searches. One place for how they
// are made. (The keys of the cache entry's artist credit, credit_lower and
// credit_folded, are copies of the entry's own, kept by triggers.)
#include <array>
#include <string_view>

namespace kal::repository::library {

// The key columns, in the order of the expressions below.
inline constexpr std::string_view LIST_KEY_COLUMNS =
    "sort_artist, sort_album, title_lower, artist_lower, album_lower, composer, composer_lower, "
    "title_folded, "
    "artist_folded, album_folded, composer_folded";

// The keys of a new row whose artist id is bound as ?5, album id as ?6, title
// as ?7 and tags as ?11 (the insert's parameters).
inline constexpr std::string_view LIST_KEY_VALUES =
    "(SELECT name FROM artists WHERE id = ?5), (SELECT title FROM library_albums WHERE id = ?6), "
    "kal_lower(?7), "
    "kal_lower((SELECT name FROM artists WHERE id = ?5)), kal_lower((SELECT title FROM library_albums WHERE "
    "id = ?6)), "
    "CASE WHEN json_valid(?11) THEN json_extract(?11, '$.composer') END, "
    "kal_lower(CASE WHEN json_valid(?11) THEN json_extract(?11, '$.composer') END), kal_fold(?7), "
    "kal_fold((SELECT name FROM artists WHERE id = ?5)), kal_fold((SELECT title FROM library_albums WHERE id "
    "= ?6)), "
    "kal_fold(CASE WHEN json_valid(?11) THEN json_extract(?11, '$.composer') END)";

// Each key column with the expression that recomputes it from the stored
// row of library_tracks.
struct ListKey {
  std::string_view column;
  std::string_view from_row;
};
inline constexpr std::array<ListKey, 11> LIST_KEYS = {{
    {"sort_artist", "(SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id)"},
    {"sort_album", "(SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id)"},
    {"title_lower", "kal_lower(title)"},
    {"artist_lower", "kal_lower((SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id))"},
    {"album_lower",
     "kal_lower((SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id))"},
    {"composer", "CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END"},
    {"composer_lower", "kal_lower(CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END)"},
    {"title_folded", "kal_fold(title)"},
    {"artist_folded", "kal_fold((SELECT a.name FROM artists a WHERE a.id = library_tracks.artist_id))"},
    {"album_folded",
     "kal_fold((SELECT la.title FROM library_albums la WHERE la.id = library_tracks.library_album_id))"},
    {"composer_folded", "kal_fold(CASE WHEN json_valid(tags) THEN json_extract(tags, '$.composer') END)"},
}};

}  // namespace kal::repository::library
