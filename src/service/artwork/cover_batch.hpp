#pragma once
// The batch album-cover fetch of one library under COVER_FETCH: every album
// without a cover searched on the catalogue by artist and title, its picture
// fetched through the gate, stored and recorded, with "album-cover-progress",
// "album-cover-ready" and "album-cover-complete". Blocking for the whole run
// (run on the blocking pool).
#include <cstdint>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "service/artwork/fetch_batch.hpp"

namespace kal::service::artwork {

// Errors: "deja_en_cours", "DB error: {}", "HTTP client error: {}"; failures
// of single albums are counted in `errors` instead.
Result<ImageFetchSummary> fetch_all_album_covers(platform::db::Executor ex, std::int64_t library_id,
                                                 const BatchSetup& setup);

}  // namespace kal::service::artwork
