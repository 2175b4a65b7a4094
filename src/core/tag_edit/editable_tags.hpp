#pragma once
// The tag record's twelve editable fields, as the editor reads them.
#include "entity/audio/audio_file.hpp"
#include "mapper/tags/tag_views.hpp"

namespace kal::core::tag_edit {

// The twelve fields of the record; every other tag dropped. Never fails.
mapper::tags::EditableTags to_editable(entity::audio::AudioTags tags);

}  // namespace kal::core::tag_edit
