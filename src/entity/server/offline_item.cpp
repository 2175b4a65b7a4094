/*
 * Builds the JSON of one offline track in a fresh object, dropping whatever the output value held
 * before.
 */
#include "entity/server/offline_item.hpp"

#include "platform/json/json.hpp"

namespace kal::entity::server {

void to_json(nlohmann::ordered_json& json, const OfflineItem& item) {
  json = nlohmann::ordered_json::object();
  json["path"] = item.path;
  json["server_id"] = item.server_id;
  json["ready"] = item.ready;
  json["size"] = item.size;
}

}  // namespace kal::entity::server
