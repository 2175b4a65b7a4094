#include "commands/playlist/sidebar_command.hpp"

#include <algorithm>
#include <utility>

#include "platform/json/json.hpp"

namespace kal::commands::playlist {

namespace {

constexpr std::size_t mosaic_size = 4;

}  // namespace

void to_json(nlohmann::ordered_json& json, const CollectionCovers& c) {
  json = nlohmann::ordered_json::object();
  json["key"] = c.key;
  json["covers"] = nlohmann::ordered_json::array();
  for (const auto& cover : c.covers) json["covers"].push_back(cover);
}

std::vector<std::string> distinct(std::vector<std::string> covers) {
  std::vector<std::string> out;
  out.reserve(std::min(covers.size(), mosaic_size));
  for (std::string& cover : covers) {
    if (std::find(out.begin(), out.end(), cover) != out.end()) continue;
    out.push_back(std::move(cover));
    if (out.size() == mosaic_size) break;
  }
  return out;
}

}  // namespace kal::commands::playlist
