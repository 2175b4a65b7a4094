#pragma once
// A requested tag change as the page sends it. Every key may be missing; a
// missing key and a null mean the same. Number fields arrive as text.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::core::tag_edit {

// One target picture: an existing one by `id`, else a new one from `path`.
struct ImageSlotPayload {
  std::optional<std::string> id;
  std::optional<std::string> path;
  std::uint8_t picture_type = 0;  // required
  std::optional<std::string> description;
};

struct TagEditPayload {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> comment;
  std::optional<std::string> composer;
  std::optional<std::string> track_number;
  std::optional<std::string> total_tracks;
  std::optional<std::string> disc_number;
  std::optional<std::string> total_discs;
  std::optional<std::vector<ImageSlotPayload>> images;
  std::optional<ImageSlotPayload> cover;
};

// One file's change of a batch with a change per file.
struct TagEditItem {
  std::string path;
  TagEditPayload edit;
};

Result<ImageSlotPayload> read_json(const platform::json::Json& value, std::type_identity<ImageSlotPayload>);
Result<TagEditPayload> read_json(const platform::json::Json& value, std::type_identity<TagEditPayload>);
Result<TagEditItem> read_json(const platform::json::Json& value, std::type_identity<TagEditItem>);

}  // namespace kal::core::tag_edit
