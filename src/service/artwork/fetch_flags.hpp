#pragma once
// The busy flag pairs of the two batch artwork fetches: each fetch sets,
// clears and polls its pair; cancel_task asks a running one to stop.
// Lock-free; any thread.
#include "helper/task/task_token.hpp"

namespace kal::service::artwork {

// The batch album-cover fetch ("album-covers").
extern helper::task::TaskFlags COVER_FETCH;
// The batch artist-portrait fetch ("artist-images").
extern helper::task::TaskFlags PORTRAIT_FETCH;

}  // namespace kal::service::artwork
