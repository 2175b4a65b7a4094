#pragma once
// A feed shown before subscribing: fetched and parsed once, nothing stored.
#include <string>

#include "entity/podcast/podcast.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// The most episodes a preview shows.
inline constexpr std::size_t preview_episodes = 8;

// The channel of the feed at `url` (normalised as a subscription does) with
// its item count and its newest episodes (undated after the dated, document
// order among equals). Errors: the switch's text, the normaliser's, the
// fetch's, "flux vide" for a 304, the parser's. No database, no file, no log.
// Blocking.
Result<entity::podcast::PodcastPreview> preview(const std::string& url);

}  // namespace kal::service::podcast
