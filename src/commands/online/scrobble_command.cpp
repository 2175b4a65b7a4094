#include "commands/online/scrobble_command.hpp"

#include "service/scrobble/scrobble_service.hpp"

namespace kal::commands::online::scrobble_command {

void scrobble_listen(state::AppState& state, std::int64_t profil_id, std::string path, std::int64_t listened_at) {
  service::scrobble_service::listen(state.pool, profil_id, path, listened_at);
}

}  // namespace kal::commands::online::scrobble_command
