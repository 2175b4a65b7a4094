#pragma once
// Bodies of the album cover commands: the candidate list of the catalogue,
// one album's cover searched, picked or taken from a file, and the batch of
// a library. Every picture passes the gate (20 MiB, a decodable picture of
// at most 40 Mpx) before the store. Blocking (run on the blocking pool).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "helper/library/image_fetch.hpp"
#include "platform/result.hpp"
#include "service/artwork/fetch_batch.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::library {

// The pauses of both batches (the defaults unless a test sets others).
void set_fetch_pacing(service::artwork::Pacing pacing);
service::artwork::Pacing fetch_pacing();

// The candidates for `query`, `limit` of them (12 when absent). Errors:
// "HTTP error: {}", "Deezer API error: {}", "JSON parse error: {}"; the last
// two end with their failure tag (platform/curl/failure.hpp; refused for a
// body that is no JSON under a status outside 2xx).
Result<std::vector<helper::library::DeezerCoverResult>> search_deezer_covers(
    state::AppState& state, const std::string& query, std::optional<std::int64_t> limit);

// The first usable cover of "{artist} {title}" (or the title) stored and
// recorded; null when none was found or the catalogue's answer was refused or
// unreadable. Errors: "HTTP client error: {}", the search's or the download's
// text tagged unreachable when no answer came, the store's, "Failed to
// update album cover: {}".
Result<std::optional<std::string>> fetch_album_cover(state::AppState& state, const std::string& album_id,
                                                     const std::string& album_title,
                                                     const std::optional<std::string>& artist_name);

// The picture at `cover_url` stored and recorded. Errors: "HTTP error: {}",
// "Download error: {}" (also a status outside 2xx or a refused picture),
// "Read error: {}" (both with their failure tag), "Save error: {}", "DB
// error: {}".
Result<std::string> apply_deezer_cover(state::AppState& state, const std::string& album_id,
                                       const std::string& cover_url);

// The picture file stored and recorded. Errors: "Image file not found",
// "Failed to read image: {}" (also not a regular file, too large or refused),
// "Failed to save cover: {}", "Failed to update DB: {}".
Result<std::string> set_album_cover(state::AppState& state, const std::string& album_id,
                                    const std::string& image_path);

// The batch over the library's albums without a cover.
Result<service::artwork::ImageFetchSummary> fetch_all_album_covers(state::AppState& state,
                                                                   platform::shell::App& app,
                                                                   std::int64_t library_id);

// The catalogue's base address from the settings.
std::string deezer_base(state::AppState& state);

// A batch's set-up: the import commands' emitter, the base address, the
// folder it stores into and the pacing.
service::artwork::BatchSetup batch_setup(state::AppState& state, platform::shell::App& app,
                                         std::filesystem::path folder);

}  // namespace kal::commands::library
