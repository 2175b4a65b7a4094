// The commands that ask the network: discovery, browsing, the reachability check.
#include <boost/url/parse.hpp>

#include <condition_variable>
#include <mutex>

#include "commands/network/server_command.hpp"
#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client.hpp"
#include "core/network_player/interfaces.hpp"
#include "core/remote/remote.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/server/server_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::commands::network::server_command {

namespace client = core::dlna_client::client;
namespace interfaces = core::network_player::interfaces;
using core::network_player::Ipv4;
using core::remote::Probe;
using platform::json::Json;
using repository::server::ServerRepository;

namespace {

// The value stored under this key, with "uuid:" put in front, is the id that server_discover
// leaves out of its search.
constexpr std::string_view own_uuid_key = "dlna_uuid";
// How long past the ping limit the check waits for a ping that should have ended.
constexpr std::chrono::seconds straggler_margin{60};

// An indent of -1 keeps the text on one line. The replace handler puts U+FFFD in place of bytes
// that are not valid UTF-8; the default handler would throw, and folder titles come from a remote
// server.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::text::ascii_lower(a) == platform::text::ascii_lower(b);
}

// Loopback, or inside the subnet of one of this machine's LAN addresses.
bool on_local_subnet(Ipv4 ip) {
  if ((ip >> 24) == 127) return true;
  for (const auto& a : interfaces::lan_entries())
    if (a.netmask != 0 && (a.ip & a.netmask) == (ip & a.netmask)) return true;
  return false;
}

// Whether a found server may stand for a stored one: its description is
// http(s) on the very address that answered the search, and that address
// is on a local subnet. Any host of the LAN can claim a UDN.
bool answered_for_itself(const client::Found& found) {
  if (found.sender == 0 || !platform::text::is_visible_ascii(found.location)) return false;
  const auto url = boost::urls::parse_absolute_uri(found.location);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
  // A host name is refused even if it would resolve to the sender, since only a literal address
  // can be compared without a lookup.
  if (url->host_type() != boost::urls::host_type::ipv4) return false;
  const auto host = core::network_player::parse_ipv4(url->host());
  return host && *host == found.sender && on_local_subnet(found.sender);
}

// The pings' outcomes in the order they end.
struct Finished {
  // Guards probes. The struct is held by shared pointer, so a ping that ends after servers_check
  // has returned still has somewhere to write.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Probe> probes;
};

}  // namespace

handler::JsonText server_discover(const state::AppState& state) {
  std::optional<std::string> skip;
  // A failed read or an absent key leaves skip empty, and the search then runs without an
  // exclusion.
  if (auto own = repository::settings::SettingsRepository::get(*state.pool, own_uuid_key); own && *own)
    skip = "uuid:" + **own;
  std::string text = "[";
  for (const auto& found : client::discover(limits().search, std::move(skip))) {
    if (text.size() > 1) text += ',';
    text += client::to_json(found);
  }
  return {text + "]"};
}

Result<handler::JsonText> server_browse(const std::string& url, const std::string& object_id) {
  auto folders = client::Server{url}.folders(object_id);
  if (!folders) return fail(std::move(folders.error()));
  Json list = Json::array();
  for (const auto& f : *folders) {
    // Stays null when the server gave no count, which the caller can tell apart from a count of 0.
    Json children = nullptr;
    if (f.child_count) children = *f.child_count;
    list.push_back(Json{{"id", f.id}, {"name", f.title}, {"children", std::move(children)}});
  }
  return handler::JsonText{dumped(list)};
}

// Works in four steps: ping the enabled accounts in parallel, store ids learnt on the way, list
// who answered, then search the network for DLNA servers that did not. Pairs come in the order the
// pings ended, with timed-out accounts last. A failed database write ends the call with an error
// and drops the results gathered so far.
Result<std::vector<std::pair<std::int64_t, bool>>> servers_check(const state::AppState& state,
                                                                 std::int64_t profil_id) {
  auto accounts = ServerRepository::find_by_profile(*state.pool, profil_id);
  if (!accounts) return fail(db(accounts.error()));
  std::vector<entity::server::ServerView> kept;
  for (auto& account : *accounts)
    if (account.enabled) kept.push_back(std::move(account));

  const auto limit = limits().ping;
  auto finished = std::make_shared<Finished>();
  for (const auto& account : kept) {
    // Read here, before the task starts, so the task never touches the pool. A failed read is not
    // an error of the check: it goes to the probe as it is.
    auto restored = std::make_shared<Result<core::remote::Backend>>(saved_server(*state.pool, account.id));
    platform::runtime::spawn_blocking([finished, id = account.id, restored, limit] {
      // The unreachable answer is set before the try, so a throwing ping still pushes a result.
      // Without that push the wait below would run to its full timeout.
      Probe probe{id, false, std::nullopt};
      try {
        probe = core::remote::probe(id, *restored, limit);
      } catch (...) {
        // Unreachable, as any other failure of the ping.
      }
      std::lock_guard lock(finished->mutex);
      finished->probes.push_back(std::move(probe));
      finished->changed.notify_all();
    });
  }
  std::vector<Probe> probes;
  {
    std::unique_lock lock(finished->mutex);
    // With no enabled account the predicate is 0 == 0 and the wait ends at once.
    finished->changed.wait_for(lock, limit + straggler_margin, [&] { return finished->probes.size() == kept.size(); });
    // Copied under the lock, not moved: late pings may still push into the shared list, and what
    // they add is ignored.
    probes = finished->probes;
  }
  // A ping past every deadline counts as unreachable.
  for (const auto& account : kept) {
    if (std::ranges::none_of(probes, [&](const Probe& p) { return p.account == account.id; }))
      probes.push_back({account.id, false, std::nullopt});
  }

  const auto account_of = [&](std::int64_t id) {
    return std::ranges::find_if(kept, [id](const auto& a) { return a.id == id; });
  };
  for (const Probe& probe : probes) {
    if (!probe.unique_id) continue;
    const auto account = account_of(probe.account);
    // An id already stored is never overwritten. The copy in kept is not updated either, so an id
    // learnt now first serves the search in the next check.
    if (account == kept.end() || account->device_id) continue;
    if (auto r = ServerRepository::set_device_id(*state.pool, account->id, *probe.unique_id); !r)
      return fail(db(r.error()));
  }

  std::vector<std::pair<std::int64_t, bool>> pairs;
  for (const Probe& probe : probes) pairs.emplace_back(probe.account, probe.reachable);
  const auto reachable = [&](std::int64_t id) {
    return std::ranges::any_of(probes, [id](const Probe& p) { return p.account == id && p.reachable; });
  };
  // These pointers go into kept, which must not grow or shrink from here on. An account without a
  // stored id cannot be recognised in the search and stays out.
  std::vector<const entity::server::ServerView*> lost;
  for (const auto& account : kept)
    if (account.kind == "dlna" && account.device_id && !reachable(account.id)) lost.push_back(&account);
  if (lost.empty()) return pairs;

  std::vector<client::Found> found = client::discover(limits().search);
  // Filter before matching: find_if takes the first hit, so an unfit answer with the same id could
  // otherwise hide a fit one.
  std::erase_if(found, [](const client::Found& f) { return !answered_for_itself(f); });
  for (const auto* account : lost) {
    const auto match =
        std::ranges::find_if(found, [&](const client::Found& f) { return ascii_iequals(f.id, *account->device_id); });
    if (match == found.end()) continue;
    if (auto r = ServerRepository::set_url(*state.pool, account->id, match->location); !r)
      return fail(db(r.error()));
    log::info("📡 Serveur DLNA {} retrouvé à {}", account->id, match->location);
    // A server found again counts as reachable without a second ping.
    const auto pair = std::ranges::find_if(pairs, [&](const auto& p) { return p.first == account->id; });
    if (pair != pairs.end()) pair->second = true;
  }
  return pairs;
}

}  // namespace kal::commands::network::server_command
