#pragma once
// The SMB share named by a GVFS mount directory.
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::remount {

// "server=nas,share=Music" → "music": the rest of the first comma-separated
// piece that begins with "share=", ASCII letters in lower case; nothing when
// no piece does. `mount_name` is the directory name without "smb-share:".
std::optional<std::string> share_of(std::string_view mount_name);

}  // namespace kal::core::remount
