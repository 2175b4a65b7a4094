#pragma once
// The report of one artist check run for the user interface.
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/rule_view.hpp"

namespace kal::service::library::artist_split {

struct CheckReport {
  std::optional<repository::library::ArtistCheckRun> run;
  std::vector<RuleView> split;    // the run's "split" rules, by name under NOCASE
  std::vector<RuleView> whole;    // the run's "whole" rules
  std::vector<RuleView> unknown;  // every "unknown" rule, whatever its run
  std::uint64_t run_unknown = 0;  // the run's own "unknown" rules
  // Portrait of each name and part shown, under its trimmed lower-case form.
  std::map<std::string, std::string> images;
};

// The run asked for, or the latest one (finished or not) when none is given.
// An id that matches no run gives no run and empty run lists. A failed read
// of the run or the rules fails with the database's text; a failed portrait
// read leaves `images` empty. Blocking; reads only.
Result<CheckReport> report(platform::db::Executor ex, std::optional<std::int64_t> run_id);

// {"id", "started_at", "finished_at", "checked", "error"} in this order.
void to_json(nlohmann::ordered_json& json, const repository::library::ArtistCheckRun& run);
// {"run", "split", "whole", "unknown", "run_unknown", "images"} in this order.
void to_json(nlohmann::ordered_json& json, const CheckReport& report);

}  // namespace kal::service::library::artist_split
