#pragma once
// The program's own avatar files: "<uuid v4>.jpg" in the folder "avatars" of
// the application data directory. Blocking; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kal::helper::profil::avatar_helper {

// app_data_dir() / "avatars" (relative to the working directory when no data
// directory is known). Not created here.
std::filesystem::path avatars_dir();

// Creates the folder and its missing parents with mode 0700 and narrows an
// existing folder to 0700. Error: the system's text.
std::optional<std::string> prepare_avatars_dir(const std::filesystem::path& dir);

// True for a name the import makes: 36 characters of a lower-case hyphenated
// UUID, then ".jpg".
bool is_avatar_name(std::string_view name) noexcept;

// True when `avatar` names one of the program's avatar files: the path names
// the avatars folder component by component with no ".." component, its
// folder made canonical (one containment helper) is the avatars folder
// itself, and the entry there is a regular file (not a link) of an avatar's
// name. The text comes from the page.
bool is_ours(std::string_view avatar);

// Deletes the file at `avatar` when is_ours holds for it. Anything else, and
// any failure, is ignored silently.
void remove_if_ours(const std::optional<std::string>& avatar);

}  // namespace kal::helper::profil::avatar_helper
