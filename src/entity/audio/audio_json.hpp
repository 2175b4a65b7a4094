#pragma once
// JSON form of the audio records, for serialisation files that build a larger
// value. Keys in declaration order, every key written, absent values null,
// picture bytes never written. Code that only needs the text includes
// audio_json_text.hpp instead.
#include "entity/audio/audio_file.hpp"
#include "platform/json/json.hpp"

namespace kal::entity::audio {

void to_json(platform::json::Json& out, const AttachedImage& image);
void to_json(platform::json::Json& out, const AudioTags& tags);
void to_json(platform::json::Json& out, const AudioFile& file);

}  // namespace kal::entity::audio
