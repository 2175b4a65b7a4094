#pragma once
// Bodies of the play queue commands. Blocking (statements on the pool). Each
// write first gives an existing profile its state row, in the write's own
// transaction; errors are the database layer's texts unchanged, except
// get_queue's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entity/queue/queue_track.hpp"
#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playback {

// The profile's queue, its entries completed from the library; what was
// completed is written back to the entries still stored as they were read.
// Error: "Failed to get queue state : " + database error.
Result<entity::queue::QueueStateView> get_queue(const state::AppState& state, std::int64_t profil_id);

Result<void> replace_queue_tracks(const state::AppState& state, std::int64_t profil_id,
                                  const std::vector<entity::queue::QueueTrack>& payload);
Result<void> add_queue_track(const state::AppState& state, std::int64_t profil_id,
                             const entity::queue::QueueTrack& payload);
Result<void> remove_queue_track(const state::AppState& state, std::int64_t profil_id, const std::string& queue_id);
Result<void> clear_queue(const state::AppState& state, std::int64_t profil_id);
Result<void> update_queue_state_index(const state::AppState& state, std::int64_t profil_id,
                                      std::int32_t current_index);
Result<void> update_queue_state_repeat_mode(const state::AppState& state, std::int64_t profil_id,
                                            const std::string& repeat_mode);
Result<void> update_queue_state_shuffled(const state::AppState& state, std::int64_t profil_id, bool is_shuffled);

namespace queue_command {

// Fills missing titles, artists, durations and covers of `tracks` from the
// library files of their paths; `changed` receives the index of every entry
// that changed. Answers whether any did. Lookup failures leave entries as
// they are.
bool repair_tracks(platform::db::Executor ex, std::vector<entity::queue::QueueTrack>& tracks,
                   std::vector<std::size_t>& changed);

// Called by get_queue between its repair and the write-back (tests only).
void set_before_write_back(std::function<void()> hook);

}  // namespace queue_command

}  // namespace kal::commands::playback
