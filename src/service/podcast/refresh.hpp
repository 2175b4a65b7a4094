#pragma once
// Bringing shows up to date with their feeds: a conditional fetch, the
// channel and items stored, new items counted and downloaded for shows that
// ask, the cover fetched again for a new image. Blocking; run on the
// blocking pool.
#include <cstdint>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// The number of new episodes. Errors: the switch's text, "podcast inconnu",
// the fetch's and the parser's texts, the database's text.
Result<std::uint64_t> refresh_one(platform::db::Pool& pool, std::int64_t podcast_id);
// Every profile's shows, least recently checked first, each failure logged
// "[podcasts] {url} : {text}"; stops before the next show once podcasts are
// switched off. Error: the switch's text.
Result<std::uint64_t> refresh_all(platform::db::Pool& pool);
// Starts up to `limit` downloads of the show's new episodes; logged only.
void auto_download(platform::db::Pool& pool, std::int64_t podcast_id, std::uint64_t limit);

}  // namespace kal::service::podcast
