#pragma once
// Bodies of the artist-split commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "service/library/artist_split/report.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// True when the name holds an ambiguous separator (comma, slash, "&", "+",
// " x ", " and ", " et ") between two non-empty pieces. Never fails.
bool artist_is_doubtful(const std::string& name);

// Stores the user's decision for the name and relinks its tracks before
// answering (set_rule). Blocking.
Result<void> artist_rule_set(const state::AppState& state, const std::string& name,
                             const std::string& decision, const std::vector<std::string>& parts);

// The report of that run, or of the latest one. Blocking; reads only.
Result<service::library::artist_split::CheckReport> artist_check_report(const state::AppState& state,
                                                                        std::optional<std::int64_t> run_id);

}  // namespace kal::commands::library
