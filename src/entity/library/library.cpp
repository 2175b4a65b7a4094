/*
 * Writes a library as a JSON object and reads the creation payload back from one, leaving key and
 * type checks to RecordReader.
 */
#include "entity/library/library.hpp"

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

namespace kal::entity::library {

void to_json(nlohmann::ordered_json& json, const Library& l) {
  json = nlohmann::ordered_json::object();
  json["id"] = l.id;
  json["profil_id"] = l.profil_id;
  json["name"] = l.name;
  json["description"] = l.description;
  json["cover"] = l.cover;
  json["position"] = l.position;
  json["total_tracks"] = l.total_tracks;
  json["total_albums"] = l.total_albums;
  json["total_artists"] = l.total_artists;
  json["is_default"] = l.is_default;
  json["created_at"] = l.created_at;
  json["updated_at"] = l.updated_at;
  json["server_id"] = l.server_id;
  json["server_name"] = l.server_name;
}

// The unnamed type_identity argument carries no data: it picks the overload by result type, which
// a return type alone cannot do.
Result<LibraryCreate> read_json(const nlohmann::ordered_json& json, std::type_identity<LibraryCreate>) {
  LibraryCreate p;
  platform::json::RecordReader r(json, "struct LibraryCreate");
  r.field("profil_id", p.profil_id).field("name", p.name).field("description", p.description);
  // Errors surface only here, so `p` must not be used before finish has returned it.
  return r.finish(std::move(p));
}

}  // namespace kal::entity::library
