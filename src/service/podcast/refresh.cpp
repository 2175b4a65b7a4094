/*
 * Updates stored shows from their feeds, one at a time. refresh_one sends the stored validators
 * with the fetch; an unchanged feed ends there with only its check recorded, while a changed one
 * is parsed and stored, then followed by downloads and perhaps a new cover. refresh_all runs it
 * over the listed shows and sums the new episodes, so a failing show costs a warning and not the
 * whole pass.
 */
#include "service/podcast/refresh.hpp"

#include "core/podcast/fetch.hpp"
#include "platform/log/log.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/subscription.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;

Result<std::uint64_t> refresh_one(platform::db::Pool& pool, std::int64_t podcast_id) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  auto state = PodcastRepository::feed_state(pool, podcast_id);
  if (!state) return fail(state.error().text());
  if (!*state) return fail("podcast inconnu");
  const auto& s = **state;
  auto fetched = core::podcast::fetch::fetch(s.feed_url, s.etag, s.last_modified);
  if (!fetched) return fail(std::move(fetched.error()));
  const auto* modified = fetched->modified();
  if (modified == nullptr) {
    if (auto r = PodcastRepository::mark_checked(pool, podcast_id); !r) return fail(r.error().text());
    return 0;
  }
  auto feed = core::podcast::feed::parse(modified->body);
  if (!feed) return fail(std::move(feed.error()));
  // Must come before the update and the image comparison below, so that absolute addresses are
  // what gets stored and compared.
  resolve_addresses(*feed, s.feed_url);
  auto count = PodcastRepository::update(pool, podcast_id, *feed, modified->etag, modified->last_modified);
  if (!count) return fail(count.error().text());
  // The number of new items is also the cap: 2 new episodes start at most 2 downloads.
  if (*count > 0) auto_download(pool, podcast_id, *count);
  // `s` was read before the update, so it still holds the previous image address. A show with no
  // recorded cover gets another attempt even when the address is unchanged.
  if (feed->image_url && (!s.cover_path || !s.image_url || *s.image_url != *feed->image_url))
    fetch_cover(pool, podcast_id, *feed->image_url);
  return *count;
}

Result<std::uint64_t> refresh_all(platform::db::Pool& pool) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  auto states = PodcastRepository::all_feed_states(pool);
  if (!states) return 0;
  std::uint64_t total = 0;
  for (const auto& s : *states) {
    // Without this check the remaining shows would each fail inside refresh_one and log a warning.
    if (!ENABLED.load()) break;
    auto count = refresh_one(pool, s.id);
    if (count)
      total += *count;
    else
      log::warn("[podcasts] {} : {}", s.feed_url, count.error());
  }
  return total;
}

void auto_download(platform::db::Pool& pool, std::int64_t podcast_id, std::uint64_t limit) {
  auto ids = PodcastRepository::auto_download_candidates(pool, podcast_id, static_cast<std::int64_t>(limit));
  if (!ids) return;
  for (std::int64_t id : *ids) {
    if (auto started = download_episode(pool, id); started)
      log::info("🎙️  Téléchargement automatique de l'épisode {}", id);
    else
      log::warn("🎙️  Téléchargement automatique impossible ({}) : {}", id, started.error());
  }
}

}  // namespace kal::service::podcast
