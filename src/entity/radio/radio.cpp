/*
 * Writes saved stations, recent stations, heard titles and directory results as JSON, and reads
 * results and their stream variants back. Saved and recent stations share station_keys and then
 * add their own keys, while a result has its own layout. or_null keeps the key of an absent
 * optional in the output.
 */
#include "entity/radio/radio.hpp"

#include "platform/json/record.hpp"

namespace kal::entity::radio {

namespace {

// Tests presence, not content: a bitrate of 0 is written as 0 and an empty text as "", and only an
// unset optional gives null.
template <class T>
platform::json::Json or_null(const std::optional<T>& value) {
  return value ? platform::json::Json(*value) : platform::json::Json();
}

}  // namespace

namespace {

// The keys a saved and a recent station share, in order.
template <class Station>
void station_keys(platform::json::Json& json, const Station& s) {
  // Starts a fresh object and drops what `json` held, so callers must add their own keys after
  // station_keys, not before.
  json = platform::json::Json::object();
  json["id"] = s.id;
  json["uuid"] = or_null(s.uuid);
  json["name"] = s.name;
  json["stream_url"] = s.stream_url;
  json["homepage"] = or_null(s.homepage);
  json["favicon_url"] = or_null(s.favicon_url);
  json["logo_path"] = or_null(s.logo_path);
  json["country_code"] = or_null(s.country_code);
  // One joined text here, whereas a RadioResult writes its tags as an array.
  json["tags"] = s.tags;
  json["codec"] = or_null(s.codec);
  json["bitrate"] = or_null(s.bitrate);
  json["reduced_quality"] = s.reduced_quality;
}

}  // namespace

void to_json(platform::json::Json& json, const RadioView& s) {
  station_keys(json, s);
  json["position"] = s.position;
  json["last_played_at"] = or_null(s.last_played_at);
  json["created_at"] = s.created_at;
}

void to_json(platform::json::Json& json, const RadioRecent& s) {
  station_keys(json, s);
  json["played_at"] = s.played_at;
}

void to_json(platform::json::Json& json, const RadioTitle& t) {
  json = platform::json::Json::object();
  json["id"] = t.id;
  json["station"] = t.station;
  json["stream_url"] = t.stream_url;
  json["title"] = t.title;
  json["played_at"] = t.played_at;
  json["logo_path"] = or_null(t.logo_path);
}

void to_json(platform::json::Json& json, const StreamVariant& variant) {
  json = platform::json::Json::object();
  json["stream_url"] = variant.stream_url;
  json["codec"] = or_null(variant.codec);
  json["bitrate"] = or_null(variant.bitrate);
  json["reduced_quality"] = variant.reduced_quality;
}

void to_json(platform::json::Json& json, const RadioResult& station) {
  json = platform::json::Json::object();
  json["uuid"] = or_null(station.uuid);
  json["name"] = station.name;
  json["stream_url"] = station.stream_url;
  json["homepage"] = or_null(station.homepage);
  // The key is "favicon" here but "favicon_url" for saved and recent stations, so the two layouts
  // are not interchangeable.
  json["favicon"] = or_null(station.favicon);
  json["country_code"] = or_null(station.country_code);
  json["tags"] = station.tags;
  json["codec"] = or_null(station.codec);
  json["bitrate"] = or_null(station.bitrate);
  json["reduced_quality"] = station.reduced_quality;
  // Begins as an explicit array so that a station without variants writes []; a default Json would
  // stay null if nothing were pushed.
  platform::json::Json variants = platform::json::Json::array();
  for (const StreamVariant& v : station.variants) variants.push_back(v);
  json["variants"] = std::move(variants);
}

// The unnamed tag argument selects the overload, since C++ cannot overload on the return type
// alone.
Result<StreamVariant> read_json(const platform::json::Json& json, std::type_identity<StreamVariant>) {
  StreamVariant v;
  platform::json::RecordReader r(json, "struct StreamVariant");
  // The fields are not checked one by one; finish answers either the filled variant or the error.
  r.field("stream_url", v.stream_url)
      .field("codec", v.codec)
      .field("bitrate", v.bitrate)
      .field("reduced_quality", v.reduced_quality);
  return r.finish(std::move(v));
}

Result<RadioResult> read_json(const platform::json::Json& json, std::type_identity<RadioResult>) {
  RadioResult s;
  platform::json::RecordReader r(json, "struct RadioResult");
  // The calls follow the field order, which is also the order of the array form, so a new field
  // needs the same place in both. "variants" goes through field_or_default, so a station without
  // that key still reads, with an empty list.
  r.field("uuid", s.uuid)
      .field("name", s.name)
      .field("stream_url", s.stream_url)
      .field("homepage", s.homepage)
      .field("favicon", s.favicon)
      .field("country_code", s.country_code)
      .field("tags", s.tags)
      .field("codec", s.codec)
      .field("bitrate", s.bitrate)
      .field("reduced_quality", s.reduced_quality)
      .field_or_default("variants", s.variants);
  return r.finish(std::move(s));
}

}  // namespace kal::entity::radio
