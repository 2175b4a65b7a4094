#include "commands/library/track_list_command.hpp"

#include <algorithm>

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using mapper::library::LetterOffset;
using mapper::library::TrackListView;
using mapper::library::TrackListWriter;
using repository::library::LibraryTrackRepository;
using repository::library::TrackFilters;

namespace {

TrackFilters filters_of(const std::optional<std::string>& filter, std::optional<bool> missing_cover,
                        const std::optional<std::string>& quality, std::optional<bool> favorites,
                        const std::optional<std::string>& genre) {
  return TrackFilters{filter, missing_cover.value_or(false), quality, favorites.value_or(false), genre};
}

}  // namespace

Result<handler::JsonText> get_tracks(const state::AppState& state, std::int64_t library_id) {
  // The text is sized once from the first row and the track count: growing
  // a text of tens of megabytes by doubling copies it again and again.
  const auto count = LibraryTrackRepository::count_tracks_of_library(state.pool, library_id);
  const std::size_t expected = count ? static_cast<std::size_t>(std::max<std::int64_t>(*count, 1)) : 1;
  TrackListWriter writer;
  std::optional<std::string> write_error;
  std::size_t first_row = 0;
  auto r = LibraryTrackRepository::for_each_track_of_library(*state.pool, library_id, [&](const TrackListView& v) {
    auto pushed = writer.push(v);
    if (!pushed) {
      write_error = std::move(pushed.error());
      return false;
    }
    if (writer.rows() == 1) {
      first_row = writer.size();
      writer.reserve(first_row * expected + expected * first_row / 4 + 64);
    }
    return true;
  });
  if (!r) return fail("Failed to get tracks: " + r.error().text());
  if (write_error) return fail("Failed to get tracks: " + *write_error);
  return handler::JsonText{writer.finish()};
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
