/*
 * Answers three track lists, a mix, a genre and a span of years, as JSON text. Each command hands
 * its arguments unchecked to one repository query and passes the rows to a shared helper, which
 * does the error handling and the serialising.
 */
#include "commands/library/mix_command.hpp"

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using mapper::library::TrackListView;
using repository::library::LibraryTrackRepository;

namespace {

// Database and serialiser errors get the same prefix, so a failed query of get_tracks_by_genre
// reads "get_tracks_by_genre: " and then the cause. The rows are tested first, as only a
// successful result may be dereferenced.
Result<handler::JsonText> answer(std::string_view command, platform::db::DbResult<std::vector<TrackListView>> rows) {
  if (!rows) return fail(std::string(command) + ": " + rows.error().text());
  auto text = mapper::library::track_list_json(*rows);
  if (!text) return fail(std::string(command) + ": " + text.error());
  return handler::JsonText{std::move(*text)};
}

}  // namespace

Result<handler::JsonText> get_mix_tracks(const state::AppState& state, std::int64_t library_id,
                                         const std::string& kind, const std::optional<std::string>& genre,
                                         std::optional<std::int64_t> decennie, std::optional<std::int64_t> annee,
                                         std::int64_t limit) {
  // The name is given by hand and must match the command, since it's all that tells the callers'
  // errors apart.
  return answer("get_mix_tracks",
                LibraryTrackRepository::find_mix_tracks(*state.pool, library_id, kind, genre, decennie, annee, limit));
}

Result<handler::JsonText> get_tracks_by_genre(const state::AppState& state, std::int64_t library_id,
                                              const std::string& genre) {
  return answer("get_tracks_by_genre", LibraryTrackRepository::find_tracks_by_genre(state.pool, library_id, genre));
}

Result<handler::JsonText> get_tracks_by_years(const state::AppState& state, std::int64_t library_id,
                                              std::int64_t debut, std::int64_t fin) {
  return answer("get_tracks_by_years", LibraryTrackRepository::find_tracks_by_years(state.pool, library_id, debut, fin));
}

}  // namespace kal::commands::library
