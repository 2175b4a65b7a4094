#pragma once
// Artist and composer portraits from the catalogue: one artist's or
// composer's picture searched, fetched through the gate and stored in the
// portraits folder, and the batch of every artist and composer not searched
// yet under PORTRAIT_FETCH, with "artist-image-progress",
// "artist-image-ready", "composer-image-ready" and "artist-image-complete".
// Blocking (run on the blocking pool).
#include <filesystem>
#include <string>
#include <string_view>

#include "helper/library/image_fetch.hpp"
#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "service/artwork/fetch_batch.hpp"

namespace kal::service::artwork {

// "artist_" + the id without its "-" + ".jpg".
std::string artist_file_name(std::string_view artist_id);

// What one portrait search came to; `text` is the error, or the stored path.
struct PortraitFetch {
  enum class Kind { search_error, none, fetch_failed, store_failed, stored };
  Kind kind = Kind::none;
  std::string text;
};

// The artist search for `name`, the picture through the gate, stored under
// the artist's file name in `folder`. Touches no database.
PortraitFetch fetch_artist_portrait(helper::library::DeezerClient& client,
                                    const std::filesystem::path& folder, std::string_view artist_id,
                                    std::string_view name, const StepTimer& timer = {});

// deezer_portrait for the composer (a failed picture fetch is an error
// text, "téléchargement"), stored under composer::photo_file. Touches no
// database.
PortraitFetch fetch_composer_portrait(helper::library::DeezerClient& client,
                                      const std::filesystem::path& folder, std::string_view name);

// The batch. Errors: "deja_en_cours", "DB error reset: {}", "DB error: {}",
// "HTTP client error: {}"; failures of single items are counted instead.
Result<ImageFetchSummary> fetch_all_artist_images(platform::db::Executor ex, bool force,
                                                  const BatchSetup& setup);

}  // namespace kal::service::artwork
