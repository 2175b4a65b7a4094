#pragma once
// Compact JSON text of the audio records: an AudioFile for command results,
// AudioTags alone as the text stored with a library track. Never fails: a
// text that is not UTF-8 has its bad bytes replaced by U+FFFD.
#include <string>

#include "entity/audio/audio_file.hpp"

namespace kal::entity::audio {

std::string to_json_text(const AttachedImage& image);
std::string to_json_text(const AudioTags& tags);
std::string to_json_text(const AudioFile& file);

}  // namespace kal::entity::audio
