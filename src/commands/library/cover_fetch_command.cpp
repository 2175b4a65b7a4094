/*
 * Finds, downloads and stores album covers. The functions for one album take the same path: get
 * the bytes, store them in the covers folder, then record the stored path on the album. Each step
 * runs only if the one before succeeded, so an album is not pointed at a picture that was not
 * stored. The library batch only gets its set-up here and runs in the artwork service. The pacing
 * is the one state kept between calls, behind a mutex.
 */
#include "commands/library/cover_fetch_command.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "commands/library/import_command.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/log/log.hpp"
#include "repository/library/library_album_repository.hpp"
#include "service/artwork/cover_batch.hpp"
#include "service/online/service_roots.hpp"

namespace kal::commands::library {
namespace lib = helper::library;
namespace artwork = service::artwork;
using repository::library::LibraryAlbumRepository;

namespace {

// Guards pacing_value; both accessors copy the value while holding it.
std::mutex pacing_lock;
artwork::Pacing pacing_value;

// The automatic search for one album uses the shorter limit; the candidate list and the download
// of a picked cover use the longer one.
constexpr std::uint64_t single_timeout = 3;
constexpr std::uint64_t list_timeout = 5;
constexpr std::int64_t default_limit = 12;

namespace curl = platform::curl;

// Puts the failure's kind and the service into the error text itself, where read_tag can find them
// again.
std::string tagged(std::string text, curl::Failure kind) {
  return curl::tagged(std::move(text), kind, lib::deezer_service);
}

// Errors travel as text, so the kind is read back from the tag. A text without a tag counts as not
// unreachable.
bool unreachable(std::string_view error) {
  const auto tag = curl::read_tag(error);
  return tag && tag->kind == curl::Failure::unreachable;
}

}  // namespace

void set_fetch_pacing(artwork::Pacing pacing) {
  std::lock_guard hold(pacing_lock);
  pacing_value = pacing;
}

artwork::Pacing fetch_pacing() {
  std::lock_guard hold(pacing_lock);
  return pacing_value;
}

// Asked for again at each call; nothing is kept here between requests.
std::string deezer_base(state::AppState& state) {
  return service::online::read_service_roots(*state.pool).deezer;
}

// The pacing is copied in, so a later set_fetch_pacing does not reach a batch already set up.
artwork::BatchSetup batch_setup(state::AppState& state, platform::shell::App& app,
                                std::filesystem::path folder) {
  artwork::BatchSetup setup;
  setup.emit = import_emitter(app);
  setup.deezer_base = deezer_base(state);
  setup.folder = std::move(folder);
  setup.pacing = fetch_pacing();
  return setup;
}

Result<std::vector<lib::DeezerCoverResult>> search_deezer_covers(state::AppState& state,
                                                                 const std::string& query,
                                                                 std::optional<std::int64_t> limit) {
  auto client = lib::picture_client(list_timeout);
  if (!client) return fail("HTTP error: " + client.error());
  // Only an absent limit becomes 12; a given one is passed on unchanged.
  auto response = client->get(lib::candidates_url(deezer_base(state), query, limit.value_or(default_limit)));
  if (!response) return fail(tagged("Deezer API error: " + response.error().text, response.error().kind));
  // The body is parsed before the status is looked at, so the status only decides how a parse
  // failure is tagged: broken JSON under 200 is bad_answer, an HTML page under 503 is
  // status_failure.
  auto candidates = lib::cover_candidates(response->body);
  if (!candidates) {
    // A body that is no JSON under an error status is the service's refusal.
    const bool ok = response->status >= 200 && response->status <= 299;
    return fail(tagged("JSON parse error: " + candidates.error(),
                       ok ? curl::Failure::bad_answer : curl::status_failure));
  }
  return candidates;
}

Result<std::optional<std::string>> fetch_album_cover(state::AppState& state, const std::string& album_id,
                                                     const std::string& album_title,
                                                     const std::optional<std::string>& artist_name) {
  auto client = lib::client_deezer(deezer_base(state), single_timeout);
  if (!client) return fail(std::move(client.error()));
  // The artist goes in front of the title; without one, the title is searched alone.
  const std::string text = artist_name ? *artist_name + " " + album_title : album_title;
  auto address =
      lib::search_first(*client, lib::album_search_url(client->base, text), lib::album_picture_keys);
  // Three outcomes follow: an error, a success without any address, and an address. The outer test
  // is for the error, the later `!*address` for the empty success.
  if (!address) {
    // Logged in every error case, because a refused or unreadable answer reaches the caller only
    // as null.
    log::warn("[pochettes] '{}' : {}", album_title, address.error());
    // No answer came: that is no "not found".
    if (unreachable(address.error())) return fail(std::move(address.error()));
    return std::optional<std::string>();
  }
  if (!*address) return std::optional<std::string>();
  auto picture = lib::image_fetch::fetch_picture(client->http, **address);
  if (!picture) {
    // The same division as for the search, but this error is a struct, so its kind is compared
    // directly and the tag is added only on the way out.
    if (picture.error().kind == curl::Failure::unreachable)
      return fail(tagged(std::move(picture.error().text), curl::Failure::unreachable));
    return std::optional<std::string>();
  }
  auto stored = lib::thumbnail_saver(lib::covers_root(), *picture);
  if (!stored) return fail(std::move(stored.error()));
  // If this update fails, the picture is already in the store and the caller gets an error instead
  // of its path.
  if (auto updated = LibraryAlbumRepository::update_cover_url_by_id(*state.pool, album_id, *stored); !updated)
    return fail("Failed to update album cover: " + updated.error().text());
  return std::optional<std::string>(std::move(*stored));
}

// Unlike fetch_album_cover, this has no null answer: a download that fails for whatever reason is
// an error.
Result<std::string> apply_deezer_cover(state::AppState& state, const std::string& album_id,
                                       const std::string& cover_url) {
  auto client = lib::picture_client(list_timeout);
  if (!client) return fail("HTTP error: " + client.error());
  auto picture = lib::image_fetch::fetch_picture(*client, cover_url);
  if (!picture)
    return fail(
        tagged((picture.error().while_reading ? "Read error: " : "Download error: ") + picture.error().text,
               picture.error().kind));
  auto stored = lib::thumbnail_saver(lib::covers_root(), *picture);
  if (!stored) return fail("Save error: " + stored.error());
  if (auto updated = LibraryAlbumRepository::update_cover_url_by_id(*state.pool, album_id, *stored); !updated)
    return fail("DB error: " + updated.error().text());
  return std::move(*stored);
}

Result<std::string> set_album_cover(state::AppState& state, const std::string& album_id,
                                    const std::string& image_path) {
  // Called for its error code alone. It follows links, so a link whose target is gone is reported
  // as not found, while a directory gets past this point and is turned away by the read.
  std::error_code ec;
  (void)std::filesystem::status(image_path, ec);
  if (ec) return fail(std::string("Image file not found"));
  auto bytes = helper::files::read_regular_file_bounded(image_path, lib::max_cover_file_bytes);
  if (!bytes) return fail("Failed to read image: " + bytes.error());
  // A refused picture shares the prefix of a failed read, and nothing has been stored or recorded
  // yet.
  if (auto ok = lib::check_picture(*bytes); !ok) return fail("Failed to read image: " + ok.error());
  auto stored = lib::thumbnail_saver(lib::covers_root(), *bytes);
  if (!stored) return fail("Failed to save cover: " + stored.error());
  if (auto updated = LibraryAlbumRepository::update_cover_url_by_id(*state.pool, album_id, *stored); !updated)
    return fail("Failed to update DB: " + updated.error().text());
  return std::move(*stored);
}

Result<artwork::ImageFetchSummary> fetch_all_album_covers(state::AppState& state, platform::shell::App& app,
                                                          std::int64_t library_id) {
  // The service's result, summary or error, is passed on without a prefix.
  return artwork::fetch_all_album_covers(*state.pool, library_id,
                                         batch_setup(state, app, lib::covers_root()));
}

}  // namespace kal::commands::library
