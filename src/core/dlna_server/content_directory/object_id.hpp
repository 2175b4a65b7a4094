#pragma once
// ContentDirectory container ids: the path from the root spelled out, parsed
// again on every request. Folder paths travel as unpadded base64url of their
// bytes, so a name that is not UTF-8 comes back as it is on disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::dlna_server {

struct ObjectId {
  enum class Kind { Root, Library, Artists, Artist, Albums, Album, Folders, Folder };
  Kind kind = Kind::Root;
  std::int64_t library = 0;
  std::string key;  // the artist id, album id or decoded folder path
  bool operator==(const ObjectId&) const = default;
};

// "", "0", "0/lib/L", "0/lib/L/artists[/A]", "0/lib/L/albums[/B]",
// "0/lib/L/folders[/E]"; none for any other text, item ids included.
std::optional<ObjectId> parse_object_id(std::string_view id);

// The path's bytes as base64url without padding.
std::string encode_path(std::string_view path);
// Strict inverse of encode_path: no padding, zero trailing bits, no NUL
// byte; the bytes need not be UTF-8.
std::optional<std::string> decode_path(std::string_view encoded);

}  // namespace kal::core::dlna_server
