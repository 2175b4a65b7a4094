#pragma once
// What the radio directory's records say of themselves.
#include "entity/radio/radio.hpp"

namespace kal::core::radio::directory {

// `station` with reduced_quality recomputed from its codec: true exactly
// when the codec, in ASCII lower case, holds "aac+", "aacp" or "he-aac".
entity::radio::RadioResult with_quality(entity::radio::RadioResult station);

}  // namespace kal::core::radio::directory
