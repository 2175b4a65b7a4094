#pragma once
// The file of a downloaded episode: episodes_dir() / show folder / "date
// title.ext", every name fit for the file systems of the desktop.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kal::core::podcast::download {

// The show folder is the show title made safe, at most 60 characters
// ("Podcast" when nothing is left); the file is the first ten bytes of
// `published` and a space, then the episode title, at most 110 characters,
// cut further so that it with " (suffix)", the extension and ".part" holds
// in 255 bytes. The extension comes from the address, else from the MIME
// type, else "mp3". Pure; never fails.
std::filesystem::path episode_path(std::string_view show_title, std::optional<std::string_view> published,
                                   std::string_view episode_title, std::string_view audio_url,
                                   std::optional<std::string_view> mime_type,
                                   std::optional<std::string_view> suffix);

}  // namespace kal::core::podcast::download
