#include "commands/library/artist_split_command.hpp"

#include "service/library/artist_split/atoms.hpp"
#include "service/library/artist_split/relink.hpp"

namespace kal::commands::library {

bool artist_is_doubtful(const std::string& name) {
  return service::library::artist_split::doubtful(name);
}

Result<void> artist_rule_set(const state::AppState& state, const std::string& name,
                             const std::string& decision, const std::vector<std::string>& parts) {
  return service::library::artist_split::set_rule(*state.pool, name, decision, parts);
}

Result<service::library::artist_split::CheckReport> artist_check_report(const state::AppState& state,
                                                                        std::optional<std::int64_t> run_id) {
  return service::library::artist_split::report(state.pool, run_id);
}

}  // namespace kal::commands::library
