#pragma once
// The folder that stands for a track's album: the folder holding the file,
// or its parent when that folder is a disc folder ("CD1", "Disc 2", …).
// Pure text work on the path as given; '/' and '\' both separate.
#include <string>
#include <string_view>
#include <utility>

namespace kal::service::library::album_folder {

// Splits at the last separator: (head, name); no separator gives ("", path).
std::pair<std::string_view, std::string_view> split_path(std::string_view path);

// True when a folder name is a disc folder.
bool is_disc_folder(std::string_view name);

std::string album_root(std::string_view path);

}  // namespace kal::service::library::album_folder
