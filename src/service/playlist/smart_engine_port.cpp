/*
 * Binds the four functions of SmartPort to the smart-playlist engine. Each one parses the rules
 * text afresh and captures nothing, so no state passes between calls; the text must be readable
 * every time, even after a successful check.
 */
#include "service/playlist/smart_engine_port.hpp"

#include <utility>

#include "core/smart_playlist/engine.hpp"
#include "core/smart_playlist/rules.hpp"

namespace kal::service::playlist {

namespace sp = core::smart_playlist;

SmartPort engine_smart_port() {
  SmartPort port;
  port.check = [](std::string_view rules) -> Result<void> {
    if (auto parsed = sp::smart_rules::from_json(rules); !parsed) return fail(std::move(parsed.error()));
    return {};
  };
  port.limit = [](std::string_view rules) -> std::optional<SmartLimit> {
    auto parsed = sp::smart_rules::from_json(rules);
    // Unreadable rules and rules without a limit give the same answer; only check tells them
    // apart.
    if (!parsed || !parsed->limit) return std::nullopt;
    return SmartLimit{parsed->limit->count, parsed->limit->sort, parsed->limit->desc};
  };
  port.evaluate =
      [](platform::db::Pool& pool, std::string_view rules, std::optional<std::int64_t> count,
         std::int64_t playlist_id,
         std::optional<std::int64_t> source) -> Result<std::vector<mapper::playlist::PlaylistTrackView>> {
    auto parsed = sp::smart_rules::from_json(rules);
    if (!parsed) return fail(std::move(parsed.error()));
    // A given count wins: 10 replaces a stored 50 and keeps its sort, while rules without a limit
    // get a fresh block holding just the count.
    if (count) {
      if (!parsed->limit) parsed->limit.emplace();
      parsed->limit->count = *count;
    }
    auto rows = sp::engine::evaluate(pool, *parsed, playlist_id, source);
    if (!rows) return fail(std::move(rows.error()));
    // These rows have no stored playlist item, hence item id 0. As sort_index is 0 throughout, the
    // order lives in the vector alone.
    for (auto& row : *rows) {
      row.playlist_id = playlist_id;
      row.playlist_item_id = 0;
      row.sort_index = 0;
    }
    return std::move(*rows);
  };
  port.count = [](platform::db::Pool& pool, std::string_view rules,
                  std::optional<std::int64_t> source) -> Result<std::int64_t> {
    auto parsed = sp::smart_rules::from_json(rules);
    if (!parsed) return fail(std::move(parsed.error()));
    return sp::engine::count(pool, *parsed, source);
  };
  return port;
}

}  // namespace kal::service::playlist
