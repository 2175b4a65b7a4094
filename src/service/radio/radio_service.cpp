#include "service/radio/radio_service.hpp"

namespace kal::service::radio {

std::atomic<bool> ENABLED{false};

void record_recent_station(helper::event::Emitter, std::shared_ptr<platform::db::Pool>, std::int64_t,
                           const entity::radio::RadioResult&) {}

}  // namespace kal::service::radio
