#pragma once
// The container writers `apply` hands a file to: the path is canonical, a
// regular file, and its format checked by detect_writable. Blocking.
#include <filesystem>

#include "core/audio_metadata/injector/inject_error.hpp"
#include "core/audio_metadata/injector/tag_edit.hpp"

namespace kal::core::audio_metadata::injector {

namespace mp3_container {
// The leading ID3v2 tag rewritten to its size when it fits, else the file
// rebuilt with a fresh tag; a trailing ID3v1 tag follows the new tag.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);
}  // namespace mp3_container

namespace dsf_container {
// The ID3v2 tag at the metadata pointer, in place or appended after the audio.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);
}  // namespace dsf_container

namespace dff_container {
// The first "ID3 " chunk of the form, in place or rebuilt; without one, a new
// chunk at the end of the form. Bytes past the form end stay past it.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);
}  // namespace dff_container

namespace flac_container {
// The metadata blocks rebuilt with the edited comment and pictures, written
// over the old ones when they fit before the audio, else the file rebuilt.
// An undecodable Vorbis comment is refused; nothing else is dropped.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);
}  // namespace flac_container

namespace mp4_container {
// The "ilst" of moov/udta/meta edited; "moov" written over itself and the
// "free"/"skip" atoms after it when it fits, else the file rebuilt with the
// chunk offsets behind it shifted. Fragmented files are Unsupported.
InjectResult<void> apply(const std::filesystem::path& path, const TagEdit& edit);
}  // namespace mp4_container

}  // namespace kal::core::audio_metadata::injector
