/*
 * Answers the track list commands from the repository, either as finished JSON text or, for the
 * letter index, as plain values. get_tracks() collects a whole library row by row and writes it in
 * a second step, while the paginated form gets its page in one call. The page and the letter index
 * build their filters through the same helper, so equal arguments describe the same list.
 */
#include "commands/library/track_list_command.hpp"

#include <algorithm>

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using mapper::library::LetterOffset;
using mapper::library::TrackListRowRef;
using mapper::library::TrackListRows;
using repository::library::LibraryTrackRepository;
using repository::library::TrackFilters;

namespace {

// Absent switches mean false, so with no arguments given nothing is filtered: {nullopt, false,
// nullopt, false, nullopt}.
TrackFilters filters_of(const std::optional<std::string>& filter, std::optional<bool> missing_cover,
                        const std::optional<std::string>& quality, std::optional<bool> favorites,
                        const std::optional<std::string>& genre) {
  // Filled by position, so the order here has to follow the fields of TrackFilters; filter,
  // quality and genre share one type, and a swap of two would still compile.
  return TrackFilters{filter, missing_cover.value_or(false), quality, favorites.value_or(false), genre};
}

}  // namespace

Result<handler::JsonText> get_tracks(const state::AppState& state, std::int64_t library_id) {
  // The rows are kept as their JSON values while they are read in the track
  // rows' order, then written once into the answer in the list's order.
  TrackListRows rows;
  std::optional<std::string> write_error;
  // A row that cannot be kept sets its error aside in write_error and answers false, because the
  // callback can only return a bool.
  auto order = LibraryTrackRepository::read_tracks_of_library(*state.pool, library_id, [&](const TrackListRowRef& v) {
    auto kept = rows.keep(v);
    if (kept) return true;
    write_error = std::move(kept.error());
    return false;
  });
  if (!order) return fail("Failed to get tracks: " + order.error().text());
  // Tested before the write, so that an answer is never built from rows of which one could not be
  // kept.
  if (write_error) return fail("Failed to get tracks: " + *write_error);
  auto text = rows.write(*order);
  if (!text) return fail("Failed to get tracks: " + text.error());
  return handler::JsonText{std::move(*text)};
}

Result<handler::JsonText> get_tracks_paginated(const state::AppState& state, std::int64_t library_id,
                                               std::int64_t offset, std::int64_t limit,
                                               const std::optional<std::string>& sort_by,
                                               const std::optional<std::string>& sort_dir,
                                               const std::optional<std::string>& filter,
                                               std::optional<bool> missing_cover,
                                               const std::optional<std::string>& quality,
                                               std::optional<bool> favorites,
                                               const std::optional<std::string>& genre) {
  // Offset, limit and sort go on exactly as received; no default or range is applied here.
  auto page = LibraryTrackRepository::find_tracks_paginated(*state.pool, library_id, offset, limit, sort_by, sort_dir,
                                                            filters_of(filter, missing_cover, quality, favorites, genre));
  if (!page) return fail("Failed to get tracks: " + page.error().text());
  auto text = mapper::library::paginated_tracks_json(*page);
  if (!text) return fail("Failed to get tracks: " + text.error());
  return handler::JsonText{std::move(*text)};
}

Result<std::vector<LetterOffset>> get_track_letter_offsets(
    const state::AppState& state, std::int64_t library_id, const std::optional<std::string>& sort_dir,
    const std::optional<std::string>& filter, std::optional<bool> missing_cover,
    const std::optional<std::string>& quality, std::optional<bool> favorites,
    const std::optional<std::string>& genre) {
  auto index = LibraryTrackRepository::find_title_letter_offsets(
      state.pool, library_id, sort_dir, filters_of(filter, missing_cover, quality, favorites, genre));
  if (!index) return fail("Failed to get letter offsets: " + index.error().text());
  return std::move(*index);
}

}  // namespace kal::commands::library
