#include "commands/library/tag_key_command.hpp"

#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using repository::library::LibraryTrackRepository;

Result<std::vector<mapper::library::TagColumnCandidate>> get_library_tag_keys(const state::AppState& state,
                                                                              std::int64_t library_id) {
  mapper::library::TagKeyCounter counter;
  auto r = LibraryTrackRepository::find_tags_json(state.pool, library_id,
                                                  [&](std::string_view tags) { counter.add(tags); });
  if (!r) return fail("Failed to read tags: " + r.error().text());
  return counter.candidates();
}

Result<std::vector<entity::library::TrackLocation>> get_track_locations(const state::AppState& state,
                                                                        const std::vector<std::string>& paths) {
  auto rows = LibraryTrackRepository::find_locations(state.pool, paths);
  if (!rows) return fail("Failed to locate tracks: " + rows.error().text());
  return std::move(*rows);
}

}  // namespace kal::commands::library
