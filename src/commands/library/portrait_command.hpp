#pragma once
// Bodies of the portrait commands: one artist's or composer's picture, and
// the batch of every artist and composer not searched yet. Blocking (run on
// the blocking pool).
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "service/artwork/fetch_batch.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::library {

// The stored picture, or the one fetched now; null when the artist was
// searched without result, or the search or the fetch failed. Errors: "DB
// error: {}", "HTTP client error: {}", the store's, "Failed to update artist
// image: {}".
Result<std::optional<std::string>> fetch_artist_image(state::AppState& state, const std::string& artist_id,
                                                      const std::string& artist_name);

// The composer's known picture, or the one fetched now; null after a search
// without result (recorded) or a failed one (logged). Errors: "HTTP client
// error: {}", the store's, the database's.
Result<std::optional<std::string>> fetch_composer_image(state::AppState& state, const std::string& name);

// The batch; `force` searches again those searched without result.
Result<service::artwork::ImageFetchSummary> fetch_all_artist_images(state::AppState& state,
                                                                    platform::shell::App& app, bool force);

}  // namespace kal::commands::library
