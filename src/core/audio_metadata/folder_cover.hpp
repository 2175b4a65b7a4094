#pragma once
// Cover image files beside the music: the lookup in a folder and the reading
// of one picture file. Blocking file-system calls; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "entity/audio/audio_file.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_metadata {

// Picture files larger than this are skipped with a warning.
inline constexpr std::uint64_t max_picture_file_bytes = 64ull * 1024 * 1024;

// The cover file of a folder: the first of cover, folder, Cover, Folder, front
// × jpg, jpeg, png, webp, avif whose name is listed exactly; failing that, the
// first listed name equal to one of them ignoring ASCII case, in the same
// order. The entry may be of any kind. None when the folder cannot be listed.
std::optional<std::filesystem::path> find_folder_cover(const std::filesystem::path& folder);

// A front-cover picture from an image file. The MIME type comes from the
// extension in lower case (jpg, jpeg, png, webp, avif; else "image/unknown");
// `make_data_url` adds its data URL. Fails with the system's I/O text, also
// for a file above max_picture_file_bytes (logged as a warning).
Result<entity::audio::AttachedImage> visual_file_reader(const std::filesystem::path& image, bool make_data_url);

}  // namespace kal::core::audio_metadata
