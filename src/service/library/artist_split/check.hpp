#pragma once
// A check run over doubtful artist credits: each name decided from its tags
// or the online catalogue and stored as a rule tagged with the run, then the
// rule cache reloaded and the split names' tracks relinked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/library/artist_split/verdict.hpp"

namespace kal::service::library::artist_split {

struct CheckProgress {
  std::string name;
  std::size_t done = 0;
  std::size_t total = 0;
  std::optional<std::string> decision;  // after a decision only
  std::vector<std::string> parts;
};

using CheckCallback = std::function<void(const CheckProgress&)>;

struct CheckOptions {
  LookupTiming timing;
  // Called before each name is decided (tests).
  std::function<void(const std::string&)> on_name;
};

// The doubtful pieces of the local credits that no "whole" or "split" rule
// settles, one per trimmed lower-case key (the first met), sorted by their
// lower-case form. Error: the database's text. Blocking.
Result<std::vector<std::string>> candidates(platform::db::Executor ex);

// Creates a run row, decides the names in turn (three failed decisions in a
// row end the loop), stores each verdict, finishes the row, reloads the rule
// cache and relinks the split names. Gives the run id. Errors: the
// database's text; a failed store leaves the row unfinished. Blocking.
Result<std::int64_t> check(platform::db::Pool& pool, const std::vector<std::string>& names,
                           const CheckCallback& progress, const CheckOptions& options = {});

}  // namespace kal::service::library::artist_split
