// Delivery of the listen queue: batches of the oldest rows per profile and
// service, one delivery per service at a time in the whole process.
#include <nlohmann/json.hpp>

#include <array>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "service/scrobble/scrobble_secret.hpp"
#include "service/scrobble/scrobble_service.hpp"

namespace kal::service::scrobble_service {
namespace lastfm = core::scrobble::lastfm;
namespace listenbrainz = core::scrobble::listenbrainz;
using listenbrainz::SendError;
using repository::scrobble::ScrobbleRepository;

std::atomic<bool> FLUSHING_LISTENBRAINZ{false};
std::atomic<bool> FLUSHING_LASTFM{false};

namespace {

constexpr std::array<std::string_view, 2> services = {"listenbrainz", "lastfm"};
// Rounds of one delivery: each past the first follows a flush skipped meanwhile.
constexpr int max_rounds = 64;
// Batches of one flush_service; far above any queue a day of outage leaves.
constexpr int max_batches = 100'000;

// Set by a flush that found the service busy: the running delivery passes
// over every queue once more before it lets go.
std::atomic<bool> SKIPPED_LISTENBRAINZ{false};
std::atomic<bool> SKIPPED_LASTFM{false};
std::atomic<std::size_t> spawned{0};
std::atomic<std::size_t> running{0};

// Rows delivered (or dropped) whose deletion failed: never sent again, and
// deleted before anything else is sent.
std::mutex settled_mutex;
std::set<std::int64_t> settled_rows;

using Row = std::pair<std::int64_t, Listen>;

struct Target {
  std::string_view service;
  std::string token;                             // revealed
  std::optional<lastfm::Credentials> lastfm;     // Last.fm only
};

struct BatchOutcome {
  std::vector<std::int64_t> settled;  // delivered or dropped: to delete
  std::size_t dropped = 0;
  std::string reject_message;
  std::optional<std::string> retry;  // why the rest was put off
};

std::optional<SendError> send_batch(const Target& target, std::span<const Row> rows) {
  if (target.service == "lastfm") {
    lastfm::Params params{lastfm::p("method", "track.scrobble"), lastfm::p("sk", target.token)};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (auto& pair : lastfm::track_params(rows[i].second, i)) params.push_back(std::move(pair));
    }
    auto answer = lastfm::call(*target.lastfm, std::move(params));
    if (!answer) return lastfm::outcome(answer.error());
    return std::nullopt;
  }
  std::vector<Listen> listens;
  listens.reserve(rows.size());
  for (const Row& row : rows) listens.push_back(row.second);
  auto sent = listenbrainz::submit(target.token, listenbrainz::payload(listens.size() == 1 ? "single" : "import", listens));
  if (auto* error = std::get_if<SendError>(&sent)) return std::move(*error);
  return std::nullopt;
}

// Sends `rows`; a rejected batch of several is sent again as two halves, so
// only a listen refused on its own is dropped. Stops at the first Retry.
void deliver(const Target& target, std::span<const Row> rows, BatchOutcome& out) {
  if (out.retry || rows.empty()) return;
  auto failed = send_batch(target, rows);
  if (!failed) {
    for (const Row& row : rows) out.settled.push_back(row.first);
    return;
  }
  if (failed->kind == SendError::Kind::Retry) {
    out.retry = std::move(failed->message);
    return;
  }
  if (rows.size() == 1) {
    out.settled.push_back(rows.front().first);
    ++out.dropped;
    out.reject_message = std::move(failed->message);
    return;
  }
  const std::size_t half = rows.size() / 2;
  deliver(target, rows.first(half), out);
  deliver(target, rows.subspan(half), out);
}

// Deletes the rows left by a failed deletion; false while that still fails.
bool delete_settled(platform::db::Pool& pool) {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(settled_mutex);
    ids.assign(settled_rows.begin(), settled_rows.end());
  }
  if (ids.empty()) return true;
  if (!ScrobbleRepository::delete_listens(pool, ids)) return false;
  std::lock_guard lock(settled_mutex);
  for (std::int64_t id : ids) settled_rows.erase(id);
  return true;
}

bool is_settled(std::int64_t id) {
  std::lock_guard lock(settled_mutex);
  return settled_rows.contains(id);
}

// The stored forms of an account read in the clear, protected now that they
// worked; the row keeps them unless it changed meanwhile.
void protect_clear_values(platform::db::Pool& pool, std::int64_t profile, const ScrobbleAccount& stored,
                          const ScrobbleAccount& revealed) {
  bool clear_token = !scrobble_secret::is_protected(stored.token);
  bool clear_secret = stored.api_secret && !scrobble_secret::is_protected(*stored.api_secret);
  if (!clear_token && !clear_secret) return;
  std::string token = stored.token;
  std::optional<std::string> secret = stored.api_secret;
  if (clear_token) {
    auto p = scrobble_secret::protect({profile, stored.service, "token"}, revealed.token);
    if (!p) return;
    token = std::move(*p);
  }
  if (clear_secret) {
    auto p = scrobble_secret::protect({profile, stored.service, "api_secret"}, *revealed.api_secret);
    if (!p) {
      if (clear_token) scrobble_secret::forget(token);
      return;
    }
    secret = std::move(*p);
  }
  auto replaced = ScrobbleRepository::replace_stored(pool, profile, stored.service, stored.token, token, secret);
  if (!replaced || !*replaced) {
    if (clear_token) scrobble_secret::forget(token);
    if (clear_secret) scrobble_secret::forget(*secret);
  }
}

std::atomic<bool>& busy_flag(std::string_view service) {
  return service == "lastfm" ? FLUSHING_LASTFM : FLUSHING_LISTENBRAINZ;
}
std::atomic<bool>& skipped_mark(std::string_view service) {
  return service == "lastfm" ? SKIPPED_LASTFM : SKIPPED_LISTENBRAINZ;
}

// One service for `profile` under its busy flag. A flush that finds the flag
// set marks the service and leaves; the holder, once its queues are empty,
// consumes the mark and passes over every profile with queued listens. The
// mark is read after the flag is released (and set before the flag is read
// again), so one of the two always sees the other.
void deliver_service(const Pool& pool, std::int64_t profile, std::string_view service) {
  std::atomic<bool>& flag = busy_flag(service);
  std::atomic<bool>& mark = skipped_mark(service);
  for (int tries = 0; flag.exchange(true); ++tries) {
    mark.store(true);
    if (flag.load() || tries >= max_rounds) return;
  }
  std::vector<std::int64_t> todo{profile};
  for (int round = 0; round < max_rounds; ++round) {
    bool drained = true;
    for (std::int64_t p : todo) {
      if (!flush_service(pool, p, service)) {
        drained = false;
        break;
      }
    }
    if (drained && mark.exchange(false)) {
      todo = ScrobbleRepository::profiles_with_pending(*pool).value_or(std::vector<std::int64_t>{});
      continue;
    }
    flag.store(false);
    if (!drained || !mark.load()) return;
    if (flag.exchange(true)) return;  // the new holder sees the mark when it ends
    todo.clear();
  }
  flag.store(false);
}

}  // namespace

bool flush_service(const Pool& pool, std::int64_t profile, std::string_view service) {
  if (!delete_settled(*pool)) return false;
  auto account = ScrobbleRepository::find_account(*pool, profile, service);
  if (!account || !*account) return true;
  const ScrobbleAccount& stored = **account;
  ScrobbleAccount revealed = stored;
  auto token = scrobble_secret::reveal({profile, service, "token"}, stored.token);
  if (!token) {
    log::warn("🎧 {} : identifiants indisponibles, les écoutes attendent ({})", service, token.error());
    return true;
  }
  revealed.token = std::move(*token);
  Target target{service, revealed.token, std::nullopt};
  if (service == "lastfm") {
    if (stored.api_secret) {
      auto secret = scrobble_secret::reveal({profile, service, "api_secret"}, *stored.api_secret);
      if (!secret) {
        log::warn("🎧 {} : identifiants indisponibles, les écoutes attendent ({})", service, secret.error());
        return true;
      }
      revealed.api_secret = std::move(*secret);
    }
    target.lastfm = lastfm_credentials(revealed);
    if (!target.lastfm) {
      log::warn("🎧 Last.fm : aucune clé d'API, les écoutes attendent");
      return true;
    }
  }
  const std::int64_t limit = service == "lastfm" ? 50 : 1000;
  bool drained = true, delivered = false;
  for (int batch = 0; batch < max_batches; ++batch) {
    auto rows = ScrobbleRepository::find_pending(*pool, profile, service, limit);
    if (!rows) break;
    std::erase_if(*rows, [](const Row& row) { return is_settled(row.first); });
    if (rows->empty()) break;
    BatchOutcome out;
    deliver(target, *rows, out);
    if (out.dropped > 0) {
      log::warn("🎧 {} a refusé {} écoute(s), écartées : {}", service, out.dropped, out.reject_message);
    }
    if (!out.settled.empty()) {
      delivered = true;
      if (auto deleted = ScrobbleRepository::delete_listens(*pool, out.settled); !deleted) {
        log::warn("🎧 {} : {} écoute(s) traitée(s) mais non effacée(s), jamais renvoyées : {}", service,
                  out.settled.size(), deleted.error().text());
        std::lock_guard lock(settled_mutex);
        settled_rows.insert(out.settled.begin(), out.settled.end());
        drained = false;
        break;
      }
    }
    if (out.retry) {
      log::info("🎧 {} : envoi remis à plus tard ({})", service, *out.retry);
      drained = false;
      break;
    }
  }
  if (delivered) protect_clear_values(*pool, profile, stored, revealed);
  return drained;
}

void flush(const Pool& pool, std::int64_t profile) {
  for (std::string_view service : services) deliver_service(pool, profile, service);
}

void flush_all(const Pool& pool) {
  auto profiles = ScrobbleRepository::profiles_with_pending(*pool);
  if (!profiles) return;
  for (std::int64_t profile : *profiles) flush(pool, profile);
}

void spawn_flush(const Pool& pool, std::int64_t profile) {
  spawned.fetch_add(1);
  running.fetch_add(1);
  platform::runtime::spawn_blocking([pool, profile] {
    flush(pool, profile);
    running.fetch_sub(1);
  });
}

std::size_t flushes_spawned() { return spawned.load(); }
std::size_t flushes_running() { return running.load(); }

}  // namespace kal::service::scrobble_service
