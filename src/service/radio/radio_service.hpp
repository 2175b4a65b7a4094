#pragma once
// The radio feature's switch and what playback asks of the rest of the
// radio: recording a station among the profile's recent ones.
#include <atomic>
#include <cstdint>
#include <memory>

#include "entity/radio/radio.hpp"
#include "helper/event/emitter.hpp"

namespace kal::platform::db {
class Pool;
}

namespace kal::service::radio {

inline constexpr const char* disabled_text = "radios désactivées dans les réglages";

// The radio feature is on: false at start, then the "radios" setting (start-up
// task 8) and set_radios_enabled. Any thread.
extern std::atomic<bool> ENABLED;

// Records `station` among the recent stations of `profile`; nothing yet (the
// recent stations come with the station directory). Blocking; never fails.
void record_recent_station(helper::event::Emitter emit, std::shared_ptr<platform::db::Pool> pool,
                           std::int64_t profile, const entity::radio::RadioResult& station);

}  // namespace kal::service::radio
