/*
 * Reduces a stored rule to its displayed fields and writes them as JSON, where ordered_json keeps
 * the keys in the order they are assigned.
 */
#include "service/library/artist_split/rule_view.hpp"

#include "platform/json/json.hpp"
#include "repository/library/artist_split_repository.hpp"

namespace kal::service::library::artist_split {

RuleView view(const repository::library::ArtistSplitRule& rule) {
  return RuleView{rule.name, rule.parts_list(), rule.source};
}

void to_json(nlohmann::ordered_json& json, const RuleView& rule) {
  json = nlohmann::ordered_json::object();
  json["name"] = rule.name;
  json["parts"] = rule.parts;
  json["source"] = rule.source;
}

}  // namespace kal::service::library::artist_split
