/*
 * Gives each batch its own flag pair, shared program-wide.
 */
#include "service/artwork/fetch_flags.hpp"

namespace kal::service::artwork {

helper::task::TaskFlags COVER_FETCH;
helper::task::TaskFlags PORTRAIT_FETCH;

}  // namespace kal::service::artwork
