/*
 * Turns a feed address into a short listing: the address is normalised, the feed fetched and
 * parsed, then its newest items copied out. Ordering works on pointers into the parsed feed, so
 * its episode list must stay in place until the copies are made. The channel texts are moved out,
 * the item texts copied.
 */
#include "service/podcast/preview.hpp"

#include <algorithm>

#include "core/podcast/fetch.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/subscription.hpp"

namespace kal::service::podcast {

using core::podcast::FeedEpisode;

Result<entity::podcast::PodcastPreview> preview(const std::string& url) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  auto address = core::podcast::fetch::normalize_url(url);
  if (!address) return fail(std::move(address.error()));
  auto fetched = fetch_feed(*address);
  if (!fetched) return fail(std::move(fetched.error()));
  auto* feed = &fetched->feed;

  std::vector<const FeedEpisode*> order;
  order.reserve(feed->episodes.size());
  for (const auto& item : feed->episodes) order.push_back(&item);
  // Two undated items compare as equal, which keeps the ordering valid and leaves them in feed
  // order: dates none, 5, 9 come out as 9, 5, none.
  std::stable_sort(order.begin(), order.end(), [](const FeedEpisode* a, const FeedEpisode* b) {
    if (!a->published_at || !b->published_at) return a->published_at.has_value() && !b->published_at;
    return *a->published_at > *b->published_at;
  });
  // The minimum keeps the resize from padding the list with null pointers: 3 items stay 3, 12
  // become 8.
  order.resize(std::min(order.size(), preview_episodes));

  entity::podcast::PodcastPreview shown;
  shown.title = std::move(feed->title);
  shown.author = std::move(feed->author);
  shown.description = std::move(feed->description);
  shown.image_url = std::move(feed->image_url);
  shown.link = std::move(feed->link);
  shown.episode_count = feed->episodes.size();
  for (const FeedEpisode* item : order)
    shown.episodes.push_back(
        {item->title, item->summary, repository::podcast::date(item->published_at), item->duration});
  return shown;
}

}  // namespace kal::service::podcast
