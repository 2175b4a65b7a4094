#include "service/playlist/smart_port.hpp"

#include "helper/task/replaceable.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::service::playlist {
namespace {

helper::task::Replaceable<SmartPort>& installed() {
  static auto* port =
      new helper::task::Replaceable<SmartPort>(inert_smart_port());  // read by tasks still running at exit
  return *port;
}

// A member of the wrong type is left unset without rejecting the block: {"limit": {"count": "5",
// "desc": true}} gives no count but desc true. A count of 5.0 is no integer and is ignored too.
std::optional<SmartLimit> read_limit(std::string_view rules) {
  auto parsed = platform::json::parse(rules);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto block = parsed->find("limit");
  if (block == parsed->end() || !block->is_object()) return std::nullopt;
  SmartLimit limit;
  if (const auto count = block->find("count"); count != block->end() && count->is_number_integer())
    limit.count = count->get<std::int64_t>();
  if (const auto sort = block->find("sort"); sort != block->end() && sort->is_string())
    limit.sort = sort->get<std::string>();
  if (const auto desc = block->find("desc"); desc != block->end() && desc->is_boolean())
    limit.desc = desc->get<bool>();
  return limit;
}

}  // namespace

SmartPort inert_smart_port() {
  SmartPort port;
  port.check = [](std::string_view rules) -> Result<void> {
    if (auto parsed = platform::json::parse(rules); !parsed) return fail(std::move(parsed.error()));
    return {};
  };
  port.limit = read_limit;
  port.evaluate =
      [](platform::db::Pool&, std::string_view, std::optional<std::int64_t>, std::int64_t,
         std::optional<std::int64_t>) -> Result<std::vector<mapper::playlist::PlaylistTrackView>> {
    // An empty success, so listing a smart playlist works without the engine, whereas count below
    // reports an error.
    return std::vector<mapper::playlist::PlaylistTrackView>{};
  };
  port.count = [](platform::db::Pool&, std::string_view,
                  std::optional<std::int64_t>) -> Result<std::int64_t> {
    return fail("Comptage : moteur de règles absent");
  };
  return port;
}

void install_smart_port(SmartPort port) {
  // An empty std::function throws when called, so the gaps are filled before the port is published
  // and callers need no test.
  SmartPort inert = inert_smart_port();
  if (!port.check) port.check = std::move(inert.check);
  if (!port.limit) port.limit = std::move(inert.limit);
  if (!port.evaluate) port.evaluate = std::move(inert.evaluate);
  if (!port.count) port.count = std::move(inert.count);
  installed().replace(std::move(port));
}

// Hold the returned pointer for the whole use; it keeps that port alive across a later install.
std::shared_ptr<const SmartPort> smart_port() {
  return installed().get();
}

}  // namespace kal::service::playlist
