/*
 * Writes genre cards and genre mixes as JSON objects, each key spelled like its field.
 */
#include "mapper/library/genre_view.hpp"

#include "platform/json/json.hpp"

namespace kal::mapper::library {

void to_json(nlohmann::ordered_json& json, const GenreView& g) {
  json = nlohmann::ordered_json::object();
  json["name"] = g.name;
  json["total_albums"] = g.total_albums;
  json["total_tracks"] = g.total_tracks;
  // The string vectors convert to arrays element by element, so a genre without covers gives []
  // and not null.
  json["covers"] = g.covers;
  json["top_artists"] = g.top_artists;
  json["last_played_at"] = g.last_played_at;
}

void to_json(nlohmann::ordered_json& json, const GenreMix& m) {
  json = nlohmann::ordered_json::object();
  json["nom"] = m.nom;
  json["titres"] = m.titres;
  json["artistes"] = m.artistes;
}

}  // namespace kal::mapper::library
