#pragma once
// A stored artist-split rule as the user interface shows it.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kal::repository::library {
struct ArtistSplitRule;
}

namespace kal::service::library::artist_split {

struct RuleView {
  std::string name;
  std::vector<std::string> parts;  // empty when the rule has no readable parts
  std::string source;
};

// The rule's name, parts_list and source; the decision is left out.
RuleView view(const repository::library::ArtistSplitRule& rule);

// {"name", "parts", "source"} in this order.
void to_json(nlohmann::ordered_json& json, const RuleView& rule);

}  // namespace kal::service::library::artist_split
