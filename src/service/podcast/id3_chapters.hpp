#pragma once
// The chapters of a downloaded episode's ID3v2 tag.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/podcast/chapters.hpp"

namespace kal::service::podcast {

// The tag's CHAP frames as tidied chapters without links: none when the
// file, its read or its tag fails (a declared tag over 64 MiB is not read),
// an empty list when the file does not start with "ID3". A file still
// downloading is read through its growing-file reader, which waits for the
// bytes. Blocking; run it on the blocking pool.
std::optional<std::vector<core::podcast::Chapter>> id3_chapters(const std::filesystem::path& path);

}  // namespace kal::service::podcast
