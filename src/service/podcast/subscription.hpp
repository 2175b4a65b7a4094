#pragma once
// Following a feed: the show stored with every episode, its paths and its
// cover; and the cover fetch the refresh shares. Blocking; run on the
// blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/podcast/feed.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// Relative enclosure and image addresses made absolute against the feed's
// address; guids stay as read.
void resolve_addresses(core::podcast::Feed& feed, const std::string& feed_url);

// A feed fetched without validators and parsed, with the validators of its answer.
struct FetchedFeed {
  core::podcast::Feed feed;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};
// The feed at the normalised `address`. Errors: the fetch's and the
// parser's texts, "flux vide" for a 304.
Result<FetchedFeed> fetch_feed(const std::string& address);

// The show's id: the one the profile already follows at the normalised
// address (also when a concurrent subscription stored it first), else the
// feed fetched, parsed and stored, then its cover. Errors: the switch's
// text, the fetch's and the parser's texts, "flux vide" for a 304, the
// database's text.
Result<std::int64_t> subscribe(platform::db::Pool& pool, const std::string& url, std::int64_t profil_id);

// The picture at `image_url` (15 s in all) through the picture gate, stored
// as covers/podcasts/full/{id}.jpg and recorded; every failure logged only.
void fetch_cover(platform::db::Pool& pool, std::int64_t podcast_id, const std::string& image_url);

// subscribe's outcome with the address as given (the OPML import).
std::pair<Result<std::int64_t>, std::string> import_feed_task(std::shared_ptr<platform::db::Pool> pool,
                                                              std::string url, std::int64_t profil_id);

}  // namespace kal::service::podcast
