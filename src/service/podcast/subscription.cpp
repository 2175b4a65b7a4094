/*
 * Follows a feed for a profile and keeps its cover. subscribe normalises the address, looks for an
 * existing row, and only when there is none fetches, resolves and inserts; the cover comes last,
 * because its file name needs the show's id. fetch_feed hands back the parsed feed with its
 * validators, which are stored with the show. resolve_addresses and fetch_cover work from their
 * arguments alone, so they serve a show that already exists as well.
 */
#include "service/podcast/subscription.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include "core/podcast/fetch.hpp"
#include "helper/library/image_fetch.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/http/url.hpp"
#include "platform/log/log.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;

namespace {

constexpr std::chrono::seconds cover_time{15};

// Formats whose loaders are not among the trusted ones the thumbnailer
// decodes with later: refused before any header is read.
constexpr std::array<std::string_view, 6> refused_signatures = {
    "DDS ", "#?RADIANCE", "#?RGBE", std::string_view("\x76\x2f\x31\x01", 4), "qoif", "farbfeld"};

// Compares raw leading bytes. Data shorter than a signature, even empty data, does not match it
// and is left to the picture check that follows.
bool refused_format(const std::vector<std::uint8_t>& bytes) {
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (auto signature : refused_signatures)
    if (head.starts_with(signature)) return true;
  return false;
}

void resolve_in_place(std::optional<std::string>& address, const std::string& base) {
  if (address) *address = platform::http::resolve(base, *address);
}

}  // namespace

// Works in place. The audio address is a plain string and is resolved directly, while the optional
// addresses stay empty where the feed gave none.
void resolve_addresses(core::podcast::Feed& feed, const std::string& feed_url) {
  resolve_in_place(feed.image_url, feed_url);
  for (auto& item : feed.episodes) {
    item.audio_url = platform::http::resolve(feed_url, item.audio_url);
    resolve_in_place(item.image_url, feed_url);
    resolve_in_place(item.chapters_url, feed_url);
  }
}

Result<FetchedFeed> fetch_feed(const std::string& address) {
  auto fetched = core::podcast::fetch::fetch(address, std::nullopt, std::nullopt);
  if (!fetched) return fail(std::move(fetched.error()));
  // Points into `fetched`, so the validators can be moved out of it at the end; null means the
  // answer carried no new body.
  auto* modified = std::get_if<core::podcast::Fetched::Modified>(&fetched->value);
  if (modified == nullptr) return fail("flux vide");
  auto feed = core::podcast::feed::parse(modified->body);
  if (!feed) return fail(std::move(feed.error()));
  return FetchedFeed{std::move(*feed), std::move(modified->etag), std::move(modified->last_modified)};
}

Result<std::int64_t> subscribe(platform::db::Pool& pool, const std::string& url, std::int64_t profil_id) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  auto address = core::podcast::fetch::normalize_url(url);
  if (!address) return fail(std::move(address.error()));
  auto known = PodcastRepository::find_id_by_url(pool, profil_id, *address);
  if (!known) return fail(known.error().text());
  // An address already followed returns here, before the feed is fetched; neither its episodes nor
  // its cover are renewed.
  if (*known) return **known;
  auto fetched = fetch_feed(*address);
  if (!fetched) return fail(std::move(fetched.error()));
  auto* feed = &fetched->feed;
  resolve_addresses(*feed, *address);
  auto id = PodcastRepository::insert(pool, profil_id, *address, *feed, fetched->etag, fetched->last_modified);
  if (!id) {
    // A subscription beside this one stored the show first.
    if (id.error().is_constraint()) {
      // Looks up the row that won, so both callers get the same id. If this read fails or finds
      // nothing, the insert's own error text is returned.
      auto again = PodcastRepository::find_id_by_url(pool, profil_id, *address);
      if (again && *again) return **again;
    }
    return fail(id.error().text());
  }
  log::info("🎙️  Abonné à « {} » ({} épisodes)", feed->title, feed->episodes.size());
  // A cover failure does not reach the caller: the show is already stored and its id is returned
  // either way.
  if (feed->image_url) fetch_cover(pool, *id, *feed->image_url);
  return *id;
}

void fetch_cover(platform::db::Pool& pool, std::int64_t podcast_id, const std::string& image_url) {
  // Log lines use this redacted form, while the download gets the full address.
  const std::string shown = platform::curl::redact_url(image_url);
  std::optional<std::vector<std::uint8_t>> bytes;
  {
    // The inner block ends the deadline with the download, so checking and saving the picture do
    // not run under it.
    platform::curl::DeadlineScope deadline(std::chrono::steady_clock::now() + cover_time);
    bytes = helper::library::image_fetch::download(platform::curl::CLIENT(), image_url);
  }
  if (!bytes) {
    log::warn("[podcasts] pochette injoignable : {}", shown);
    return;
  }
  // The signature test stands first so that refused bytes never reach check_picture.
  if (refused_format(*bytes) || !helper::library::check_picture(*bytes)) {
    log::warn("[podcasts] pochette illisible : {}", shown);
    return;
  }
  auto stored = helper::library::save_artist_image(covers_dir(), std::to_string(podcast_id) + ".jpg", *bytes);
  if (!stored) {
    log::warn("[podcasts] pochette non enregistrée : {}", stored.error());
    return;
  }
  (void)PodcastRepository::set_cover(pool, podcast_id, *stored);
}

// The task owns its arguments: a share of the pool and its own copy of the address. `url` is moved
// out only after subscribe, which reads it by reference, has returned.
std::pair<Result<std::int64_t>, std::string> import_feed_task(std::shared_ptr<platform::db::Pool> pool,
                                                              std::string url, std::int64_t profil_id) {
  auto result = subscribe(*pool, url, profil_id);
  return {std::move(result), std::move(url)};
}

}  // namespace kal::service::podcast
