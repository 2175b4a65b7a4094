#pragma once
// Matching local tracks against an online album: the comparison key of a
// title. Pure; any thread; never fails.
#include <string>
#include <string_view>

namespace kal::core::metadata_source::matching {

// The title key: each character in Unicode lower case, the accented Latin-1
// letters folded to their base letter (à–å, ç, è–ë, ì–ï, ñ, ò–ö, ù–ü, ý, ÿ;
// not æ, ø, ß), letters and numbers kept, every run of other characters one
// space, none at either end ("Café Déjà-vu" → "cafe deja vu"). The empty
// text when it holds no letter or number. Ill-formed bytes count as U+FFFD.
std::string normalize(std::string_view text);

}  // namespace kal::core::metadata_source::matching
