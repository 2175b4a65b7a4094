/*
 * Builds the JSON summary of a connected account in a fresh object, dropping whatever the output
 * value held before.
 */
#include "entity/scrobble/scrobble.hpp"

namespace kal::entity::scrobble {

void to_json(platform::json::Json& json, const ScrobbleStatus& status) {
  json = platform::json::Json::object();
  json["user_name"] = status.user_name;
  json["now_playing"] = status.now_playing;
  json["pending"] = status.pending;
  json["own_key"] = status.own_key;
}

}  // namespace kal::entity::scrobble
