/*
 * Finds, stores and records covers one album at a time. Each album passes through fetch_picture,
 * which searches, downloads and checks, then through keep, which writes the file, updates the row
 * and tells the page; the outcome lands in the summary. The task token taken at the start lives
 * until the function returns and is looked at before each album. Once the loop has been entered
 * the run ends through detail::finish, even after a cancel, while the earlier returns send no
 * event.
 */
#include "service/artwork/cover_batch.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "helper/library/image_fetch.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/log/log.hpp"
#include "repository/artwork/image_repository.hpp"
#include "repository/library/library_album_repository.hpp"
#include "service/artwork/fetch_flags.hpp"

namespace kal::service::artwork {
namespace lib = helper::library;
using helper::event::send_event;
using repository::artwork::ImageRepository;
using Sorted = nlohmann::json;  // event payloads with their keys in alphabetical order

namespace {

enum class Outcome { none, found, failed };

// An album's picture after the search, the download and the gate.
struct Fetched {
  Outcome outcome = Outcome::none;  // none: no usable picture; failed: see error
  std::string error;                // the search's error text (logged); empty for a refused picture
  std::vector<std::uint8_t> bytes;  // when a picture passed the gate
  bool unreachable = false;         // failed for want of a connection
};

// The artist name only sharpens the search: when it cannot be read or is absent, the title is
// searched alone. Artist "Air" with title "Moon Safari" searches "Air Moon Safari".
Fetched fetch_picture(platform::db::Executor ex, lib::DeezerClient& client, const BatchSetup& setup,
                      const entity::library::LibraryAlbum& album) {
  auto artist = ImageRepository::artist_name(ex, album.artist_id);
  std::string text = album.title;
  if (artist && *artist) text = **artist + " " + album.title;
  auto address = detail::timed(setup.timer, "search", [&] {
    return lib::search_first(client, lib::album_search_url(client.base, text), lib::album_picture_keys);
  });
  if (!address) {
    // The tag is read here because the next line moves the text away.
    const bool offline = detail::unreachable(address.error());
    return {Outcome::failed, std::move(address.error()), {}, offline};
  }
  // No match gives the default Fetched with outcome none, which the batch counts neither as found
  // nor as an error.
  if (!*address) return {};
  auto bytes = detail::timed(setup.timer, "download",
                             [&] { return lib::image_fetch::get_bytes(client.http, **address); });
  // A failed download passes on no text, so keep neither logs it nor takes the quota pause; only
  // the unreachable flag survives.
  if (!bytes) return {Outcome::failed, {}, {}, bytes.error().kind == platform::curl::Failure::unreachable};
  if (!detail::timed(setup.timer, "gate", [&] { return lib::check_picture(*bytes); }))
    return {Outcome::failed, {}, {}};
  return {Outcome::found, {}, std::move(*bytes)};
}

// Stores and records a fetched picture, telling the page.
Outcome keep(platform::db::Executor ex, const BatchSetup& setup, const helper::task::TaskToken& token,
             const entity::library::LibraryAlbum& album, Fetched fetched) {
  if (!fetched.error.empty()) {
    log::warn("[pochettes] '{}' : {}", album.title, fetched.error);
    // This pause comes on top of the one after each item: with the default pacing a quota error
    // costs 5000 + 500 = 5500 ms before the next album, unless a cancel cuts it short.
    if (fetched.error.find("Quota") != std::string::npos)
      detail::pause(setup, token, setup.pacing.after_quota);
  }
  if (fetched.outcome != Outcome::found) return fetched.outcome;
  // The file is stored before the row is updated, since the row needs the stored path, and the
  // event goes last so that the page hears only of a cover that is both stored and recorded.
  auto stored =
      detail::timed(setup.timer, "store", [&] { return lib::thumbnail_saver(setup.folder, fetched.bytes); });
  if (!stored) return Outcome::failed;
  auto updated = detail::timed(setup.timer, "update", [&] {
    return repository::library::LibraryAlbumRepository::update_cover_url_by_id(ex, album.id, *stored);
  });
  if (!updated) {
    // The page is told only of covers the library has.
    log::warn("[pochettes] '{}' : Failed to update album cover: {}", album.title, updated.error().text());
    return Outcome::failed;
  }
  send_event(setup.emit, "album-cover-ready",
             detail::event_text(Sorted{{"album_id", album.id}, {"cover_url", *stored}}));
  return Outcome::found;
}

}  // namespace

Result<ImageFetchSummary> fetch_all_album_covers(platform::db::Executor ex, std::int64_t library_id,
                                                 const BatchSetup& setup) {
  // Taken before the database is read, so a second call during a run ends here without any work.
  auto token = helper::task::TaskToken::start(COVER_FETCH);
  if (!token) return fail(std::string(helper::task::busy_code));
  auto albums = ImageRepository::albums_without_cover(ex, library_id);
  if (!albums) return fail("DB error: " + albums.error().text());
  const auto total = albums->size();
  ImageFetchSummary summary;
  // With nothing to do there is no client, no call to listed and no event.
  if (total == 0) return summary;
  auto client = lib::client_deezer(setup.deezer_base, setup.timeout_seconds);
  if (!client) return fail(std::move(client.error()));
  if (setup.listed) setup.listed();

  for (std::size_t i = 0; i < total; ++i) {
    const auto& album = (*albums)[i];
    if (token->is_cancelled()) break;
    // Sent before the search and counted from 1: the first of three albums reads current 1, total
    // 3.
    send_event(setup.emit, "album-cover-progress",
               detail::event_text(Sorted{{"current", i + 1}, {"name", album.title}, {"total", total}}));
    Fetched fetched = fetch_picture(ex, *client, setup, album);
    // Copied out because fetched is moved into keep below.
    const bool offline = fetched.unreachable;
    switch (keep(ex, setup, *token, album, std::move(fetched))) {
      case Outcome::found:
        ++summary.found;
        break;
      case Outcome::failed:
        ++summary.errors;
        // Raised only beside errors, so unreachable never exceeds errors.
        summary.unreachable += offline ? 1 : 0;
        break;
      case Outcome::none:
        break;
    }
    // Runs whatever the outcome, and after the last album too.
    detail::pause(setup, *token, setup.pacing.after_item);
  }
  detail::finish(setup, *token, "album-cover-complete", summary, total);
  return summary;
}

}  // namespace kal::service::artwork
