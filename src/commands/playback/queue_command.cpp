/*
 * Runs the play queue commands of one profile against the database pool. Changes go through
 * `write`, which makes sure of the state row and then makes a single repository call inside the
 * same write transaction. Reading takes a different route: get_queue loads the whole view, fills
 * the gaps of its entries from the library, stores the entries that changed and returns the
 * completed view. The only state held here is a hook behind a mutex, which get_queue runs between
 * its repair and the write-back.
 */
#include "commands/playback/queue_command.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/db/transaction.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/queue/queue_state_repository.hpp"
#include "repository/queue/queue_track_repository.hpp"

namespace kal::commands::playback {

namespace db = platform::db;
using entity::queue::QueueStateView;
using entity::queue::QueueTrack;
using repository::queue::QueueStateRepository;
using repository::queue::QueueTrackRepository;

namespace {

// Guards before_write_back, which set_before_write_back replaces and get_queue copies, possibly on
// different threads.
std::mutex hook_mutex;
std::function<void()> before_write_back;

// One write: the state row made sure of, then `body`, in one transaction.
template <class F>
Result<void> write(const state::AppState& state, std::int64_t profil_id, F&& body) {
  // An error of ensure_row is returned before `body` runs, so a body can count on the step for the
  // state row having succeeded.
  auto r = db::with_write_transaction(*state.pool, [&](db::Transaction& tx) -> db::DbResult<void> {
    if (auto made = QueueStateRepository::ensure_row(tx, profil_id); !made) return made;
    return body(tx);
  });
  if (!r) return fail(r.error().text());
  return {};
}

// A cover under "/images/" counts as missing. The cover step of repair_tracks repeats this test,
// so a change to one must be made in the other as well.
bool needs_repair(const QueueTrack& t) {
  return !t.cover || t.cover->starts_with("/images/") || !t.artist || !t.duration;
}

// The last component of `path`; none for a root or a path ending in "..".
std::optional<std::string> file_name(const std::string& path) {
  // "/m/a.mp3" gives "a.mp3"; "/m/" and "/" have an empty last component and give none, as does
  // "/m/..". The native form is converted because the result is compared with a title held in a
  // std::string.
  const std::filesystem::path p(path);
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "..") return std::nullopt;
  return platform::text::to_utf8_lossy(name.native());
}

}  // namespace

namespace queue_command {

// Gathers the paths that need work, looks them up in a single call and then fills the entries in
// place. It stores nothing itself: the caller writes back the entries named in `changed`.
bool repair_tracks(db::Executor ex, std::vector<QueueTrack>& tracks, std::vector<std::size_t>& changed) {
  std::vector<std::string> paths;
  for (const QueueTrack& t : tracks)
    if (needs_repair(t)) paths.push_back(t.path);
  // A queue with nothing to complete costs no library lookup.
  if (paths.empty()) return false;
  const auto entries = repository::library::LibraryTrackRepository::find_entries_by_paths(ex, std::nullopt, paths);
  // Goes over every entry, not just the gathered ones. The rows are found by path, so a path
  // queued twice has both of its entries completed from the same row.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    QueueTrack& t = tracks[i];
    const auto it = entries.find(t.path);
    if (it == entries.end()) continue;
    const auto& entry = it->second;
    bool touched = false;
    // A title gives way only when it is a placeholder: empty, "Inconnu" or the bare file name. For
    // "/m/01.mp3" a title "01.mp3" is replaced by the library's, while "Live" stays. A path
    // without a file name gives none, which equals no title.
    if (entry.title && *entry.title != t.title &&
        (t.title.empty() || t.title == "Inconnu" || file_name(t.path) == t.title)) {
      t.title = *entry.title;
      touched = true;
    }
    if (!t.artist && entry.artist) {
      t.artist = entry.artist;
      touched = true;
    }
    if (!t.duration && entry.duration) {
      t.duration = entry.duration;
      touched = true;
    }
    if ((!t.cover || t.cover->starts_with("/images/")) && entry.thumbnail_path) {
      t.cover = entry.thumbnail_path;
      touched = true;
    }
    // Pushed once per entry however many fields changed, so the indexes are ascending and without
    // repeats.
    if (touched) changed.push_back(i);
  }
  // Tests the whole vector, so `changed` must come in empty for the answer to be about this call.
  return !changed.empty();
}

void set_before_write_back(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  before_write_back = std::move(hook);
}

}  // namespace queue_command

Result<QueueStateView> get_queue(const state::AppState& state, std::int64_t profil_id) {
  auto view = QueueStateRepository::get_queue(*state.pool, profil_id);
  if (!view) return fail("Failed to get queue state : " + view.error().text());
  std::vector<std::size_t> changed;
  if (queue_command::repair_tracks(*state.pool, view->tracks, changed)) {
    std::function<void()> hook;
    {
      // The hook is copied under the lock and called after its release. Calling it with the lock
      // held would deadlock a hook that calls set_before_write_back, as std::mutex is not
      // recursive.
      std::lock_guard lock(hook_mutex);
      hook = before_write_back;
    }
    if (hook) hook();
    std::vector<QueueTrack> repaired;
    repaired.reserve(changed.size());
    for (std::size_t i : changed) repaired.push_back(view->tracks[i]);
    // A failed write-back is only logged: the caller still gets the completed view, and the next
    // read can try the repair again.
    if (auto r = QueueTrackRepository::update_details(*state.pool, profil_id, repaired); !r)
      std::fprintf(stderr, "[file] réparation non enregistrée : %s\n", r.error().text().c_str());
  }
  return std::move(*view);
}

Result<void> replace_queue_tracks(const state::AppState& state, std::int64_t profil_id,
                                  const std::vector<QueueTrack>& payload) {
  return write(state, profil_id,
               [&](db::Transaction& tx) { return QueueTrackRepository::replace_all(tx, profil_id, payload); });
}

Result<void> add_queue_track(const state::AppState& state, std::int64_t profil_id, const QueueTrack& payload) {
  return write(state, profil_id,
               [&](db::Transaction& tx) { return QueueTrackRepository::add_track(tx, profil_id, payload); });
}

Result<void> remove_queue_track(const state::AppState& state, std::int64_t profil_id, const std::string& queue_id) {
  return write(state, profil_id,
               [&](db::Transaction& tx) { return QueueTrackRepository::remove_track(tx, profil_id, queue_id); });
}

Result<void> clear_queue(const state::AppState& state, std::int64_t profil_id) {
  return write(state, profil_id, [&](db::Transaction& tx) { return QueueStateRepository::clear_queue(tx, profil_id); });
}

Result<void> update_queue_state_index(const state::AppState& state, std::int64_t profil_id,
                                      std::int32_t current_index) {
  // The index is passed on as given; no range check against the queue's length happens here.
  return write(state, profil_id, [&](db::Transaction& tx) {
    return QueueStateRepository::set_current_index(tx, profil_id, current_index);
  });
}

Result<void> update_queue_state_repeat_mode(const state::AppState& state, std::int64_t profil_id,
                                            const std::string& repeat_mode) {
  return write(state, profil_id,
               [&](db::Transaction& tx) { return QueueStateRepository::set_repeat_mode(tx, profil_id, repeat_mode); });
}

Result<void> update_queue_state_shuffled(const state::AppState& state, std::int64_t profil_id, bool is_shuffled) {
  return write(state, profil_id,
               [&](db::Transaction& tx) { return QueueStateRepository::set_shuffled(tx, profil_id, is_shuffled); });
}

}  // namespace kal::commands::playback
