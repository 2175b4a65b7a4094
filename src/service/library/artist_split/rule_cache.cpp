/*
 * Keeps the artist-split rules in one process-wide map that readers share without copying it.
 * reload_rules builds a complete new map from the database and swaps the pointer, while rules
 * hands out the current pointer, so a reader keeps a consistent map for as long as it holds its
 * snapshot.
 */
#include "service/library/artist_split/rule_cache.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "repository/library/artist_split_repository.hpp"

namespace kal::service::library::artist_split {

namespace {

using repository::library::ArtistSplitRepository;
using repository::library::ArtistSplitRule;

struct Cache {
  std::shared_mutex lock;
  RuleSnapshot map;  // null until the first reload
};

Cache& cache() {
  static Cache instance;
  return instance;
}

RuleMap build(const std::vector<ArtistSplitRule>& rows) {
  RuleMap map;
  for (const ArtistSplitRule& rule : rows) {
    if (rule.decision == "whole") {
      map.insert_or_assign(repository::library::rule_key(rule.name), std::vector<std::string>{rule.name});
    } else if (rule.decision == "split") {
      auto parts = rule.parts_list();
      // Fewer than two parts would not split anything, so the credit gets no entry and is treated
      // as having no rule.
      if (parts.size() < 2) continue;
      map.insert_or_assign(repository::library::rule_key(rule.name), std::move(parts));
    }
  }
  return map;
}

}  // namespace

RuleSnapshot rules() {
  Cache& c = cache();
  {
    std::shared_lock read(c.lock);
    if (c.map) return c.map;
  }
  return std::make_shared<const RuleMap>();
}

void reload_rules(platform::db::Executor ex) {
  auto rows = ArtistSplitRepository::find_all(ex);
  // Query and build finish before the lock is taken, so readers never wait for the database.
  RuleSnapshot fresh = std::make_shared<const RuleMap>(rows ? build(*rows) : RuleMap{});
  Cache& c = cache();
  {
    std::unique_lock write(c.lock);
    c.map.swap(fresh);
  }
  // `fresh` now holds the previous map, freed here (outside the lock) when no
  // snapshot still shares it.
}

}  // namespace kal::service::library::artist_split
