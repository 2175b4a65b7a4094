#pragma once
// Whether the tag writer can write a file. Synchronous, any thread.
#include <string>

namespace kal::commands::tags {

// True when detect_writable finds a writer for the path (MP3, DSF, DFF,
// FLAC, MP4). Never fails: a file that is missing or unreadable is false.
bool can_write_tags(const std::string& path);

}  // namespace kal::commands::tags
