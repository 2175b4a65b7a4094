#pragma once
// The radio feature's switch, the saving of a station and what playback asks
// of the rest of the radio: the click at the directory and the recording of
// a station among the profile's recent ones.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "entity/radio/radio.hpp"
#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::service::radio {

inline constexpr const char* disabled_text = "radios désactivées dans les réglages";
inline constexpr const char* not_found_text = "radio introuvable";
// Recent stations kept per profile.
inline constexpr std::int64_t kept_recent = 30;

// The radio feature is on: false at start, then the "radios" setting (start-up
// task 8) and set_radios_enabled. Any thread.
extern std::atomic<bool> ENABLED;

// The local file of the logo at `favicon`, or nothing: fetch_logo, or the
// fetch a test installs. Blocking.
using LogoFetch = std::function<std::optional<std::string>(const std::string& favicon)>;
void set_logo_fetch(LogoFetch fetch);
std::optional<std::string> logo(const std::string& favicon);

// Saves `station` for `profile` (an address already saved keeps its row,
// gaining at most a missing logo) and answers the stored row. Errors: the
// switch off, "radio introuvable", the database's text. Blocking.
Result<entity::radio::RadioView> add(platform::db::Pool& pool, std::int64_t profile,
                                     const entity::radio::RadioResult& station);

// A click at the directory for a station with a uuid, its logo, then the
// station at the top of the recent list (30 kept) and "radios-recent-updated"
// with the profile id. Failures end it quietly. Blocking; never fails.
void record_recent_station(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool,
                           std::int64_t profile, const entity::radio::RadioResult& station);

}  // namespace kal::service::radio
