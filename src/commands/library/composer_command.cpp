/*
 * Serves the composer queries of the service under the commands' error prefixes, and builds the
 * configuration by which names are split. That configuration joins the fixed placeholder names
 * with the rules of one snapshot, so it stays consistent in itself.
 */
#include "commands/library/composer_command.hpp"

#include <algorithm>
#include <utility>

#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/composer/composer.hpp"

namespace kal::commands::library {

namespace composer = service::library::composer;
using platform::json::Json;

Json composer_split_config() {
  Json junk = Json::array();
  for (std::string_view name : composer::JUNK_NAMES) junk.push_back(name);
  // Keep this pointer until the end: `entries` holds addresses of the snapshot's own elements, not
  // copies.
  const auto rules = service::library::artist_split::rules();
  std::vector<const service::library::artist_split::RuleMap::value_type*> entries;
  entries.reserve(rules->size());
  for (const auto& entry : *rules) entries.push_back(&entry);
  // Sorted here so the answer does not depend on the map's own order. The comparison is by bytes,
  // not by alphabet: "Z" (0x5A) comes before "a" (0x61).
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Json by_key = Json::object();
  for (const auto* entry : entries) by_key[entry->first] = entry->second;
  return Json{{"junk", std::move(junk)}, {"rules", std::move(by_key)}};
}

Result<std::vector<composer::ComposerView>> get_composers(const state::AppState& state,
                                                          std::int64_t library_id) {
  auto list = composer::list(state.pool, library_id);
  if (!list) return fail("get_composers: " + list.error().text());
  return std::move(*list);
}

Result<std::vector<mapper::library::TrackListView>> get_tracks_by_composer(const state::AppState& state,
                                                                           std::int64_t library_id,
                                                                           const std::string& name) {
  auto tracks = composer::tracks(state.pool, library_id, name);
  if (!tracks) return fail("get_tracks_by_composer: " + tracks.error().text());
  return std::move(*tracks);
}

}  // namespace kal::commands::library
