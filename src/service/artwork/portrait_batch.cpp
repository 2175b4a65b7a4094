/*
 * Fetches portraits for artists and composers and records them, artists first, then composers. The
 * two fetch functions only search and store, and report through PortraitFetch; the batch alone
 * writes rows, sends events and counts. Both loops share one token, one summary, one progress
 * counter and one complete event. The errors that come before the loops end the call, while a
 * failure on a single item is counted and the run goes on.
 */
#include "service/artwork/portrait_batch.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "helper/library/thumbnail_helper.hpp"
#include "platform/log/log.hpp"
#include "repository/artwork/image_repository.hpp"
#include "repository/library/artist_repository.hpp"
#include "service/artwork/fetch_flags.hpp"
#include "service/library/composer/composer_photo.hpp"
#include "service/library/composer/composer_without_photo.hpp"

namespace kal::service::artwork {
namespace lib = helper::library;
namespace composer = library::composer;
using helper::event::send_event;
using repository::artwork::ImageRepository;
using repository::library::ArtistRepository;
using Sorted = nlohmann::json;
using Kind = PortraitFetch::Kind;

namespace {

// On success the text is the stored path and on failure the error, so callers must look at kind
// before using it.
PortraitFetch store(const std::filesystem::path& folder, std::string_view file,
                    std::span<const std::uint8_t> bytes, const StepTimer& timer) {
  auto stored = detail::timed(timer, "store", [&] { return lib::save_artist_image(folder, file, bytes); });
  if (!stored) return {Kind::store_failed, std::move(stored.error())};
  return {Kind::stored, std::move(*stored)};
}

// The match is case-sensitive and may fall anywhere in the text.
bool quota(const std::string& error) {
  return error.find("Quota") != std::string::npos;
}

}  // namespace

// The id "3f-2a" gives "artist_3f2a.jpg".
std::string artist_file_name(std::string_view artist_id) {
  std::string name = "artist_";
  for (const char c : artist_id)
    if (c != '-') name.push_back(c);
  return name + ".jpg";
}

PortraitFetch fetch_artist_portrait(lib::DeezerClient& client, const std::filesystem::path& folder,
                                    std::string_view artist_id, std::string_view name,
                                    const StepTimer& timer) {
  auto address = detail::timed(timer, "search", [&] {
    return lib::search_first(client, lib::artist_search_url(client.base, name), lib::artist_picture_keys);
  });
  if (!address) return {Kind::search_error, std::move(address.error())};
  if (!*address) return {Kind::none, {}};
  auto bytes =
      detail::timed(timer, "download", [&] { return lib::image_fetch::get_bytes(client.http, **address); });
  // PortraitFetch has no field for the failure's kind, so it travels as a tag in the text, where
  // detail::unreachable reads it back for the summary.
  if (!bytes)
    return {Kind::fetch_failed,
            platform::curl::tagged(std::move(bytes.error().text), bytes.error().kind, lib::deezer_service)};
  if (auto ok = detail::timed(timer, "gate", [&] { return lib::check_picture(*bytes); }); !ok)
    return {Kind::fetch_failed, std::move(ok.error())};
  return store(folder, artist_file_name(artist_id), *bytes, timer);
}

// deezer_portrait searches and downloads in one call, so a failure of either comes back as
// search_error. The empty timer leaves the store step unmeasured.
PortraitFetch fetch_composer_portrait(lib::DeezerClient& client, const std::filesystem::path& folder,
                                      std::string_view name) {
  auto picture = lib::deezer_portrait(client, name);
  if (!picture) return {Kind::search_error, std::move(picture.error())};
  if (!*picture) return {Kind::none, {}};
  return store(folder, composer::photo_file(name), **picture, {});
}

Result<ImageFetchSummary> fetch_all_artist_images(platform::db::Executor ex, bool force,
                                                  const BatchSetup& setup) {
  auto token = helper::task::TaskToken::start(PORTRAIT_FETCH);
  if (!token) return fail(std::string(helper::task::busy_code));
  // The resets must come before the two lists are read, so that their effect shows in what this
  // run finds to do. Either one failing ends the call before any search.
  if (force) {
    if (auto reset = ImageRepository::reset_empty_artist_images(ex); !reset)
      return fail("DB error reset: " + reset.error().text());
    if (auto reset = ImageRepository::reset_empty_composer_images(ex); !reset)
      return fail("DB error reset: " + reset.error().text());
  }
  auto artists = ImageRepository::find_without_image(ex);
  if (!artists) return fail("DB error: " + artists.error().text());
  auto composers = composer::without_photo(ex);
  if (!composers) return fail("DB error: " + composers.error().text());
  // Both lists count towards one total: with 3 artists and 2 composers, the first composer is
  // shown as 4 of 5.
  const std::size_t total = artists->size() + composers->size();
  ImageFetchSummary summary;
  if (total == 0) return summary;
  auto client = lib::client_deezer(setup.deezer_base, setup.timeout_seconds);
  if (!client) return fail(std::move(client.error()));
  if (setup.listed) setup.listed();

  std::size_t current = 0;
  // Each call advances current, so it must run exactly once per item, in either loop.
  auto progress = [&](const std::string& name) {
    send_event(setup.emit, "artist-image-progress",
               detail::event_text(Sorted{{"current", ++current}, {"name", name}, {"total", total}}));
  };
  for (const auto& artist : *artists) {
    if (token->is_cancelled()) break;
    progress(artist.name);
    auto got = fetch_artist_portrait(*client, setup.folder, artist.id, artist.name, setup.timer);
    switch (got.kind) {
      case Kind::search_error:
        ++summary.errors;
        summary.unreachable += detail::unreachable(got.text) ? 1 : 0;
        log::warn("[portraits] '{}' : {}", artist.name, got.text);
        // Added to the pause after each item, so that the catalogue gets a longer rest once its
        // quota is hit.
        if (quota(got.text)) detail::pause(setup, *token, setup.pacing.after_quota);
        break;
      // An empty image value records that the search found nothing. A failed write is ignored, and
      // the item counts neither as found nor as an error.
      case Kind::none:
        (void)ArtistRepository::update_image_url(ex, artist.id, "");
        break;
      // Counted without a log line. A tagged download error can still raise unreachable here.
      case Kind::fetch_failed:
      case Kind::store_failed:
        ++summary.errors;
        summary.unreachable += detail::unreachable(got.text) ? 1 : 0;
        break;
      case Kind::stored:
        // An artist counts as found, and the page is told, only once the row holds the path. The
        // break inside leaves the switch alone, so the pause below still runs.
        if (auto updated = ArtistRepository::update_image_url(ex, artist.id, got.text); !updated) {
          ++summary.errors;
          log::warn("[portraits] '{}' : Failed to update artist image: {}", artist.name,
                    updated.error().text());
          break;
        }
        ++summary.found;
        send_event(setup.emit, "artist-image-ready",
                   detail::event_text(Sorted{{"artist_id", artist.id}, {"image_url", got.text}}));
        break;
    }
    detail::pause(setup, *token, setup.pacing.after_item);
  }
  // A cancel that ended the artist loop also stops this one at its first check, before any
  // progress event.
  for (const std::string& name : *composers) {
    if (token->is_cancelled()) break;
    progress(name);
    auto got = fetch_composer_portrait(*client, setup.folder, name);
    switch (got.kind) {
      case Kind::search_error:
      case Kind::fetch_failed:
        ++summary.errors;
        summary.unreachable += detail::unreachable(got.text) ? 1 : 0;
        log::warn("[portraits] compositeur '{}' : {}", name, got.text);
        if (quota(got.text)) detail::pause(setup, *token, setup.pacing.after_quota);
        break;
      case Kind::none:
        (void)composer::save_photo(ex, name, "");
        break;
      // The picture had already arrived, so this failure leaves unreachable alone.
      case Kind::store_failed:
        ++summary.errors;
        break;
      case Kind::stored:
        // As for artists, the row is written before the item is counted and announced.
        if (auto saved = composer::save_photo(ex, name, got.text); !saved) {
          ++summary.errors;
          log::warn("[portraits] compositeur '{}' : {}", name, saved.error().text());
          break;
        }
        ++summary.found;
        send_event(setup.emit, "composer-image-ready",
                   detail::event_text(Sorted{{"image_url", got.text}, {"name", name}}));
        break;
    }
    detail::pause(setup, *token, setup.pacing.after_item);
  }
  // Closes the run for both loops and sets cancelled in the summary, so it must come before the
  // return.
  detail::finish(setup, *token, "artist-image-complete", summary, total);
  return summary;
}

}  // namespace kal::service::artwork
