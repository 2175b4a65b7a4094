#pragma once
// Bodies of the composer commands.
#include <cstdint>
#include <string>
#include <vector>

#include "mapper/library/track_list_view.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "service/library/composer/composer_list.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// {"junk": the 14 placeholders in order, "rules": each rule of the current
// snapshot, key → names, in byte order of the keys}. Never fails.
platform::json::Json composer_split_config();

// The library's composers, in no defined order. Error: "get_composers: " +
// database error. Blocking.
Result<std::vector<service::library::composer::ComposerView>> get_composers(const state::AppState& state,
                                                                            std::int64_t library_id);

// The tracks of the composer with the key of `name`. Error:
// "get_tracks_by_composer: " + database error. Blocking.
Result<std::vector<mapper::library::TrackListView>> get_tracks_by_composer(const state::AppState& state,
                                                                           std::int64_t library_id,
                                                                           const std::string& name);

}  // namespace kal::commands::library
