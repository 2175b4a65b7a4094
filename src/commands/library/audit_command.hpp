#pragma once
// Body of the library tag audit command.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// One group of findings as the page shows it.
struct AuditGroupView {
  std::string kind;
  std::string severity;     // "essential", "incomplete", "coherence", "duplicate", "blocked"
  std::uint64_t count = 0;  // the number of paths
  std::vector<std::string> paths;
  std::vector<std::string> samples;
};

struct AuditReport {
  std::uint64_t scanned = 0;  // files read
  std::vector<AuditGroupView> groups;
};

// Keys in field order.
void to_json(nlohmann::ordered_json& json, const AuditGroupView& group);
void to_json(nlohmann::ordered_json& json, const AuditReport& report);

// Audits the cached tags of the library's available files (one read, then
// the audit on its own job of the blocking pool). Only reads. Errors:
// "Lecture de la bibliothèque : " + database error; "Analyse de la
// bibliothèque : " + what ended the job. Blocking.
Result<AuditReport> audit_library(const state::AppState& state, std::int64_t library_id);

}  // namespace kal::commands::library
