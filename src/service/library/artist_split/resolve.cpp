/*
 * Turns an artist credit into a list of distinct artist names and extracts the tag values that can
 * replace that credit. resolve picks one source of names, the tag or the cut credit with its rules
 * applied, and then removes duplicates from either. The two extractors produce its tag_artists
 * argument, from tag pairs already in memory or from the JSON stored with a track.
 */
#include "service/library/artist_split/resolve.hpp"

#include <unordered_set>

#include "helper/string/normalize.hpp"
#include "platform/json/text.hpp"
#include "repository/library/artist_split_repository.hpp"

namespace kal::service::library::artist_split {

namespace {

using repository::library::rule_key;

constexpr std::string_view artists_tag = "ARTISTS";

}  // namespace

std::vector<std::string> resolve(std::string_view credit, const std::vector<std::string>& tag_artists,
                                 const RuleMap& rules) {
  std::vector<std::string> names;
  // A single tag value does not override the credit; with one or none the credit is cut instead.
  if (tag_artists.size() >= 2) {
    names = tag_artists;
  } else {
    for (std::string& name : helper::string::split_artists(credit)) {
      if (auto rule = rules.find(rule_key(name)); rule != rules.end())
        names.insert(names.end(), rule->second.begin(), rule->second.end());
      else
        names.push_back(std::move(name));
    }
  }

  std::vector<std::string> out;
  out.reserve(names.size());
  std::unordered_set<std::string> seen;
  // Runs after the rules because their names can repeat others. If the cut gives "A" and "B" and
  // the rule for "B" gives "C" and "a", the names A, C, a end as A, C.
  for (std::string& name : names)
    if (seen.insert(rule_key(name)).second) out.push_back(std::move(name));
  return out;
}

std::vector<std::string> artists_of_custom_tags(
    const std::vector<std::pair<std::string, std::string>>& custom_tags) {
  std::vector<std::string> out;
  for (const auto& [name, value] : custom_tags)
    if (name == artists_tag) out.push_back(value);
  return out;
}

std::vector<std::string> tag_of_row(const repository::library::ArtistRelinkRow& row) {
  if (!row.tags) return {};
  auto parsed = platform::json::parse(*row.tags);
  if (!parsed || !parsed->is_object()) return {};
  const auto list = parsed->find("custom_tags");
  if (list == parsed->end() || !list->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& pair : *list) {
    // One malformed element discards the values collected before it too, so a damaged list never
    // gives a partial answer.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return {};
    if (pair[0].get_ref<const std::string&>() == artists_tag) out.push_back(pair[1].get<std::string>());
  }
  return out;
}

}  // namespace kal::service::library::artist_split
