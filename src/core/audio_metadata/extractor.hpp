#pragma once
// DSF and DSDIFF files to AudioFile records, without the decoding library:
// headers and tags only, the audio data is never read. Blocking; any thread,
// each call on its own file handles.
#include <filesystem>

#include "entity/audio/audio_file.hpp"
#include "entity/audio/extract_error.hpp"

namespace kal::core::audio_metadata {

// Largest DSF ID3v2 tag read; a larger one is skipped with a warning.
inline constexpr std::uint64_t max_dsf_tag_bytes = 64ull * 1024 * 1024;

// The record of a .dsf or .dff file (extension in any case). A file without
// picture gets its folder's cover file (find_folder_cover) unless
// `folder_cover` is false, one without title its file stem.
entity::audio::ExtractResult<entity::audio::AudioFile> extract(const std::filesystem::path& path,
                                                               bool folder_cover = true);

}  // namespace kal::core::audio_metadata
