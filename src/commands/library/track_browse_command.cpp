/*
 * Answers track lists as ready JSON text, by album, artist, folder or path. The plain lists share
 * one helper that turns rows or an error into the answer. The paginated list instead runs its page
 * and its count as two background tasks, which report through a shared, locked state while the
 * caller waits for both, or for the first failure.
 */
#include "commands/library/track_browse_command.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/runtime/runtime.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::commands::library {

using mapper::library::PaginatedTracks;
using mapper::library::TrackListView;
using repository::library::LibraryTrackRepository;

namespace {

// The same prefix goes before a database error and a failure to write the JSON, so a caller sees
// one kind of message for both.
Result<handler::JsonText> answer(std::string_view failure,
                                 platform::db::DbResult<std::vector<TrackListView>> rows) {
  if (!rows) return fail(std::string(failure) + rows.error().text());
  auto text = mapper::library::track_list_json(*rows);
  if (!text) return fail(std::string(failure) + text.error());
  return handler::JsonText{std::move(*text)};
}

// The page and the count, each run on its own pooled connection; shared
// with the tasks so that an abandoned statement may still finish into it.
struct PageAndCount {
  std::mutex mutex;
  std::condition_variable changed;
  // Empty until its task has finished; a filled one holds either the rows or the error.
  std::optional<platform::db::DbResult<std::vector<TrackListView>>> page;
  std::optional<platform::db::DbResult<std::int64_t>> count;

  // True at the first failure, without waiting for the other statement, or once both results are
  // in. Call it with the mutex held.
  bool settled() const {
    return (page && !*page) || (count && !*count) || (page && count);
  }
};

}  // namespace

Result<handler::JsonText> get_tracks_by_album(const state::AppState& state, std::int64_t library_id,
                                              const std::string& library_album_id) {
  return answer("Failed to get album tracks: ",
                LibraryTrackRepository::find_all_tracks_album_by_library_id(state.pool, library_id, library_album_id));
}

Result<handler::JsonText> get_tracks_by_artist(const state::AppState& state, std::int64_t library_id,
                                               const std::string& artist_id) {
  return answer("Failed to get artist tracks: ",
                LibraryTrackRepository::find_tracks_by_artist_id(state.pool, library_id, artist_id));
}

Result<handler::JsonText> get_tracks_by_artist_paginated(const state::AppState& state, std::int64_t library_id,
                                                         const std::string& artist_id,
                                                         std::optional<std::int64_t> limit,
                                                         std::optional<std::int64_t> offset) {
  constexpr std::string_view failure = "Failed to get artist tracks: ";
  auto both = std::make_shared<PageAndCount>();
  // Everything is captured by value, since this task may outlive the call when the page fails
  // first.
  platform::runtime::spawn_blocking([both, pool = state.pool, library_id, artist_id] {
    // The statement runs before the lock is taken, so the two tasks do not hold each other up.
    auto count = LibraryTrackRepository::count_tracks_by_artist_id(pool, library_id, artist_id);
    std::lock_guard lock(both->mutex);
    both->count = std::move(count);
    both->changed.notify_all();
  });
  // An absent limit gives 20 tracks and an absent offset starts at the first one.
  platform::runtime::spawn_blocking([both, pool = state.pool, library_id, artist_id, limit = limit.value_or(20),
                                     offset = offset.value_or(0)] {
    auto page = LibraryTrackRepository::find_tracks_view_by_artist_id_paginated(pool, library_id, artist_id, limit,
                                                                               offset);
    std::lock_guard lock(both->mutex);
    both->page = std::move(page);
    both->changed.notify_all();
  });
  std::unique_lock lock(both->mutex);
  // The condition is tested before sleeping, so a task that finished earlier is not missed.
  both->changed.wait(lock, [&] { return both->settled(); });
  // When both have failed, the error of the page is the one answered.
  if (both->page && !*both->page) return fail(std::string(failure) + both->page->error().text());
  // The count is filled here: with no failed page, settled() can only have been true through a
  // failed count or through both results.
  if (!*both->count) return fail(std::string(failure) + both->count->error().text());
  // Both results are present and good at this point, and the rows are moved out while the lock is
  // still held.
  const PaginatedTracks result{std::move(**both->page), **both->count};
  // Writing the JSON needs only the local result, so the lock is not kept for it.
  lock.unlock();
  auto text = mapper::library::paginated_tracks_json(result);
  if (!text) return fail(std::string(failure) + text.error());
  return handler::JsonText{std::move(*text)};
}

Result<handler::JsonText> get_tracks_by_dir(const state::AppState& state, std::int64_t library_id,
                                            const std::string& dir_id) {
  return answer("Failed to get tracks by dir: ",
                LibraryTrackRepository::find_tracks_by_dir_id(state.pool, library_id, dir_id));
}

// Selects by path within the library, where the call above selects by folder id.
Result<handler::JsonText> get_tracks_under_path(const state::AppState& state, std::int64_t library_id,
                                                const std::string& path) {
  return answer("Failed to get tracks under path: ",
                LibraryTrackRepository::find_tracks_under_path(state.pool, library_id, path));
}

}  // namespace kal::commands::library
