#pragma once
// A library: a named collection of music of one profile, local or mirroring
// a media-server folder.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/result.hpp"

namespace kal::entity::library {

struct Library {
  std::int64_t id = 0;
  std::int64_t profil_id = 0;
  std::string name;  // unique within the profile
  std::optional<std::string> description;
  std::optional<std::string> cover;
  std::int64_t position = 0;
  std::int64_t total_tracks = 0;   // stored counter (triggers)
  std::int64_t total_albums = 0;   // stored counter (triggers)
  std::int64_t total_artists = 0;  // counted live by the reading statements
  bool is_default = false;
  std::string created_at;                 // as stored: "YYYY-MM-DD HH:MM:SS"
  std::optional<std::string> updated_at;  // same form
  std::optional<std::int64_t> server_id;  // media-server account of a remote library
  std::optional<std::string> server_name;
};

// The 14 keys in field order, all present; none is null.
void to_json(nlohmann::ordered_json& json, const Library& library);

// The payload of create_library: {"profil_id", "name", "description"?}.
struct LibraryCreate {
  std::int64_t profil_id = 0;
  std::string name;
  std::optional<std::string> description;
};

// The payload reader: required keys, types checked, other keys ignored.
Result<LibraryCreate> read_json(const nlohmann::ordered_json& json, std::type_identity<LibraryCreate>);

}  // namespace kal::entity::library
