/*
 * Saves radio stations and records recently played ones, both turning a station's favicon into a
 * local file through one replaceable fetch. Saving checks the switch, then reads the row back so
 * the caller gets what is stored. Recording does not check the switch, and stops without an event
 * at the first repository failure.
 */
#include "service/radio/radio_service.hpp"

#include <mutex>

#include "core/radio/directory.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/url.hpp"
#include "repository/radio/radio_repository.hpp"
#include "service/radio/radio_logo.hpp"

namespace kal::service::radio {

using repository::radio::RadioRepository;

std::atomic<bool> ENABLED{false};

namespace {

std::mutex logo_mutex;
// Guarded by logo_mutex; while it is empty, logo falls back to fetch_logo.
LogoFetch installed_logo;

}  // namespace

void set_logo_fetch(LogoFetch fetch) {
  std::lock_guard lock(logo_mutex);
  installed_logo = std::move(fetch);
}

std::optional<std::string> logo(const std::string& favicon) {
  LogoFetch fetch;
  {
    // The function is copied under the lock and called after it, so a slow fetch does not block
    // other callers, and installing another one cannot destroy the one being run.
    std::lock_guard lock(logo_mutex);
    fetch = installed_logo;
  }
  return fetch ? fetch(favicon) : fetch_logo(favicon);
}

Result<entity::radio::RadioView> add(platform::db::Pool& pool, std::int64_t profile,
                                     const entity::radio::RadioResult& station) {
  if (!ENABLED.load()) return fail(disabled_text);
  const auto id = RadioRepository::add(pool, profile, station);
  if (!id) return fail(id.error().message);
  auto row = RadioRepository::find_one(pool, *id);
  if (!row) return fail(row.error().message);
  if (!*row) return fail(not_found_text);
  if (!(*row)->logo_path && station.favicon) {
    if (const std::optional<std::string> path = logo(*station.favicon)) {
      // The station is already saved here, so a logo that cannot be stored still answers success,
      // with the row as read before.
      if (!RadioRepository::set_logo(pool, *id, *path)) return std::move(**row);
      row = RadioRepository::find_one(pool, *id);
      if (!row) return fail(row.error().message);
      if (!*row) return fail(not_found_text);
    }
  }
  return std::move(**row);
}

void record_recent_station(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool,
                           std::int64_t profile, const entity::radio::RadioResult& station) {
  if (station.uuid)
    (void)core::radio::directory::api("/json/url/" + platform::http::encode_segment(*station.uuid), {});
  const std::optional<std::string> logo_path = station.favicon ? logo(*station.favicon) : std::nullopt;
  if (!RadioRepository::record_recent(*pool, profile, station, logo_path)) return;
  if (!RadioRepository::trim_recent(*pool, profile, kept_recent)) return;
  helper::event::send_event(emit, "radios-recent-updated", std::to_string(profile));
}

}  // namespace kal::service::radio
