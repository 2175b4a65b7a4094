#pragma once
// Body of the image cache cleaning command. Blocking (run on the blocking
// pool).
#include "platform/result.hpp"
#include "service/artwork/image_cache_clean.hpp"
#include "state/app_state.hpp"

namespace kal::commands::library {

// The covers folder cleaned against the database's references. Errors: "DB
// error: {}", "Aucune image référencée : nettoyage annulé par prudence".
Result<service::artwork::BilanNettoyage> clean_image_cache(state::AppState& state);

}  // namespace kal::commands::library
