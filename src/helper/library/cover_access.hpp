#pragma once
// Which files the cover readers may hand to the page: pictures in the covers
// folder or in a library folder. Blocking (reads the first bytes); any thread.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kal::helper::library {

// The canonical file when `path` names an existing file inside the covers
// folder or a library folder (symbolic links and ".." resolved) whose first
// bytes are those of a picture we decode. Missing, outside and not a picture
// are one answer, so that the page learns nothing of files it may not read.
std::optional<std::filesystem::path> readable_picture(std::string_view path);

}  // namespace kal::helper::library
