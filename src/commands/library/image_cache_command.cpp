/*
 * Runs the image cache cleaning on the state's pool and the covers folder, passing its outcome on
 * unchanged.
 */
#include "commands/library/image_cache_command.hpp"

#include "helper/library/image_fetch.hpp"

namespace kal::commands::library {

Result<service::artwork::BilanNettoyage> clean_image_cache(state::AppState& state) {
  return service::artwork::clean_image_cache(*state.pool, helper::library::covers_root());
}

}  // namespace kal::commands::library
