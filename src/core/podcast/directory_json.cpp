/*
 * Converts between the directory's JSON and DirectoryResult. parse_apple and chart_ids pick the
 * useful parts out of a response and skip elements that do not fit instead of failing, so a
 * malformed response yields an empty or shorter list. parse_apple_one reads a single show and
 * serves both searches and chart lookups. The small helpers country_code, json_i64 and dedup hold
 * the rules the requests and parsers share.
 */
#include "core/podcast/directory.hpp"

#include <limits>
#include <set>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast {

using Json = platform::json::Json;

void to_json(nlohmann::ordered_json& json, const DirectoryResult& hit) {
  // An ordered_json object keeps insertion order, so the assignments below also fix the order of
  // the written keys.
  json = nlohmann::ordered_json::object();
  json["title"] = hit.title;
  json["author"] = hit.author;
  json["feed_url"] = hit.feed_url;
  json["image_url"] = hit.image_url;
  json["genre"] = hit.genre;
  json["episode_count"] = hit.episode_count;
  json["released_at"] = hit.released_at;
  json["source"] = hit.source;
}

namespace directory {
namespace {

using platform::json::member;

// The trimmed string member, none when missing, not a string or blank.
std::optional<std::string> text_member(const Json& item, const char* name) {
  const Json* value = member(item, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view points into `item`, so it is copied into a string before it is returned.
  const std::string_view trimmed = platform::text::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string country_code(std::string_view country) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Callers can rely on exactly two capital letters: "fr" gives "FR", while "", "fra" and "f1"
  // give "US". apple_top puts the code into a URL path without encoding it.
  if (country.size() != 2 || !letter(country[0]) || !letter(country[1])) return "US";
  std::string code(country);
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

std::optional<DirectoryResult> parse_apple_one(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  DirectoryResult hit;
  // Title and feed address are the required members; without either the element is dropped. The
  // rest may stay empty.
  auto title = text_member(item, "collectionName");
  if (!title) return std::nullopt;
  auto feed = text_member(item, "feedUrl");
  if (!feed) return std::nullopt;
  hit.title = std::move(*title);
  hit.feed_url = std::move(*feed);
  hit.author = text_member(item, "artistName");
  hit.image_url = text_member(item, "artworkUrl600");
  // The smaller artwork is read only when the larger one is missing or blank.
  if (!hit.image_url) hit.image_url = text_member(item, "artworkUrl100");
  hit.genre = text_member(item, "primaryGenreName");
  hit.episode_count = json_i64(member(item, "trackCount"));
  hit.released_at = text_member(item, "releaseDate");
  return hit;
}

Results parse_apple(const Json& response) {
  const Json* results = member(response, "results");
  if (results == nullptr || !results->is_array()) return {};
  Results hits;
  for (const Json& item : *results)
    if (auto hit = parse_apple_one(item)) hits.push_back(std::move(*hit));
  return dedup(std::move(hits));
}

std::vector<std::string> chart_ids(const Json& chart) {
  const Json* entries = member(member(&chart, "feed"), "entry");
  if (entries == nullptr || !entries->is_array()) return {};
  std::vector<std::string> ids;
  for (const Json& entry : *entries) {
    const Json* id = member(member(member(&entry, "id"), "attributes"), "im:id");
    // An entry without a string id is passed over and the ones after it move up, so a position in
    // the list is not always the chart rank.
    if (id != nullptr && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

Results dedup(Results list) {
  std::set<std::string> seen;
  Results kept;
  kept.reserve(list.size());
  for (auto& hit : list)
    if (seen.insert(hit.feed_url).second) kept.push_back(std::move(hit));
  return kept;
}

std::optional<std::int64_t> json_i64(const Json* value) {
  // This is true for signed and unsigned integers but not for floats, so 12 is accepted and 12.0
  // is not.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // The largest value let through is 9223372036854775807; one more gives none instead of
    // wrapping to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

}  // namespace directory
}  // namespace kal::core::podcast
