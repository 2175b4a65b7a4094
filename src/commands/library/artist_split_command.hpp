#pragma once
// Bodies of the artist-split commands.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "service/library/artist_split/check.hpp"
#include "service/library/artist_split/report.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::library {

// Set while a background artist check runs; only its task clears it.
extern std::atomic<bool> artist_check_active;

// The timing and hooks of the check runs the commands start (tests).
void set_artist_check_options(service::library::artist_split::CheckOptions options);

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

// Starts the background check of every doubtful local credit and answers at
// once; "busy" while one runs. Its progress and end come as the events
// "artist-check-progress" and "artist-check-done" (the import emitter).
Result<void> artist_check_start(const state::AppState& state, platform::shell::App& app);

// Whether a background check runs.
bool artist_check_running();

// Checks the one name, unchanged, in a run of its own and gives the run id;
// "not_doubtful" without writing anything for a name without separator.
// Blocking.
Result<std::int64_t> artist_check_name(const state::AppState& state, const std::string& name);

}  // namespace kal::commands::library
