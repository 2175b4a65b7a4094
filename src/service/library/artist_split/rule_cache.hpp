#pragma once
// The process-wide cache of artist-split rules: an immutable map from a
// credit's key (trimmed, full lower case) to the names its rule gives, read
// as shared snapshots and replaced whole by reload_rules.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/executor.hpp"

namespace kal::service::library::artist_split {

// A "split" rule's parts, or the stored name of a "whole" rule.
using RuleMap = std::unordered_map<std::string, std::vector<std::string>>;
// Never null; stays valid and unchanged after later reloads.
using RuleSnapshot = std::shared_ptr<const RuleMap>;

// The cached map, or a new empty one before the first reload. Takes the
// read lock only to copy the reference. Any thread; never fails.
RuleSnapshot rules();

// Reads every rule and puts a new map in place: "whole" rules map to their
// name, "split" rules with at least two parts to their parts, other rows are
// left out. A failed read installs an empty map; nothing is reported.
// Blocking (one statement); the write lock is held only for the swap.
void reload_rules(platform::db::Executor ex);

}  // namespace kal::service::library::artist_split
