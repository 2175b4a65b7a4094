/*
 * Cuts the mount name at one comma per round until a piece names the share, so
 * "server=nas,share=Music" takes two rounds and yields "music".
 */
#include "core/remount/remount.hpp"

namespace kal::core::remount {

std::optional<std::string> share_of(std::string_view mount_name) {
  for (;;) {
    const std::size_t comma = mount_name.find(',');
    const std::string_view piece = mount_name.substr(0, comma);
    if (piece.starts_with("share=")) {
      std::string share(piece.substr(6));
      for (char& c : share) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return share;
    }
    // Must come before the cut below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (comma == std::string_view::npos) return std::nullopt;
    mount_name.remove_prefix(comma + 1);
  }
}

}  // namespace kal::core::remount
