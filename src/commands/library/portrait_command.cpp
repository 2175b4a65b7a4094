/*
 * Answers a picture from the database when one is recorded, and otherwise searches for it, stores
 * it and records the outcome. A search without result is recorded as well, so later calls answer
 * null without going to the network. A search or download that failed records nothing, which
 * leaves the next call free to try again. The batch call hands the same portraits folder to the
 * artwork service.
 */
#include "commands/library/portrait_command.hpp"

#include <utility>

#include "commands/library/cover_fetch_command.hpp"
#include "helper/library/image_fetch.hpp"
#include "platform/log/log.hpp"
#include "repository/artwork/image_repository.hpp"
#include "repository/library/artist_repository.hpp"
#include "service/artwork/portrait_batch.hpp"
#include "service/library/composer/composer_photo.hpp"

namespace kal::commands::library {
namespace lib = helper::library;
namespace artwork = service::artwork;
namespace composer = service::library::composer;
using Kind = artwork::PortraitFetch::Kind;

namespace {

constexpr std::uint64_t single_timeout = 3;

}  // namespace

Result<std::optional<std::string>> fetch_artist_image(state::AppState& state, const std::string& artist_id,
                                                      const std::string& artist_name) {
  auto known = repository::artwork::ImageRepository::artist_image_url(*state.pool, artist_id);
  if (!known) return fail("DB error: " + known.error().text());
  // The inner optional is empty while nothing is recorded for the artist; only then does the code
  // go on to search.
  if (*known && **known) {
    // An empty text is the mark left by an earlier search without result, not a picture.
    if ((**known)->empty()) return std::optional<std::string>();
    return std::move(**known);
  }
  auto client = lib::client_deezer(deezer_base(state), single_timeout);
  if (!client) return fail(std::move(client.error()));
  auto got = artwork::fetch_artist_portrait(*client, lib::portraits_dir(), artist_id, artist_name);
  std::string_view record;
  switch (got.kind) {
    case Kind::search_error:
      log::warn("[portraits] '{}' : {}", artist_name, got.text);
      return std::optional<std::string>();
    case Kind::fetch_failed:
      return std::optional<std::string>();
    case Kind::store_failed:
      return fail(std::move(got.text));
    case Kind::none:
      record = "";
      break;
    case Kind::stored:
      // A view into got.text, which must therefore not be moved from before the update below has
      // run.
      record = got.text;
      break;
  }
  if (auto updated = repository::library::ArtistRepository::update_image_url(*state.pool, artist_id, record);
      !updated)
    return fail("Failed to update artist image: " + updated.error().text());
  if (got.kind == Kind::none) return std::optional<std::string>();
  return std::optional<std::string>(std::move(got.text));
}

Result<std::optional<std::string>> fetch_composer_image(state::AppState& state, const std::string& name) {
  if (auto known = composer::known_photo(*state.pool, name)) {
    if (known->empty()) return std::optional<std::string>();
    return known;
  }
  auto client = lib::client_deezer(deezer_base(state), single_timeout);
  if (!client) return fail(std::move(client.error()));
  auto got = artwork::fetch_composer_portrait(*client, lib::portraits_dir(), name);
  // Neither of the first two cases reaches save_photo, so the composer stays unrecorded and is
  // searched again next time.
  switch (got.kind) {
    case Kind::search_error:
    case Kind::fetch_failed:
      log::warn("[portraits] compositeur '{}' : {}", name, got.text);
      return std::optional<std::string>();
    case Kind::store_failed:
      return fail(std::move(got.text));
    case Kind::none:
    case Kind::stored:
      break;
  }
  // Reached for none as well as for stored: both outcomes are recorded, and only the answer
  // differs.
  if (auto saved = composer::save_photo(*state.pool, name, got.text); !saved)
    return fail(saved.error().text());
  if (got.kind == Kind::none) return std::optional<std::string>();
  return std::optional<std::string>(std::move(got.text));
}

Result<artwork::ImageFetchSummary> fetch_all_artist_images(state::AppState& state, platform::shell::App& app,
                                                           bool force) {
  return artwork::fetch_all_artist_images(*state.pool, force, batch_setup(state, app, lib::portraits_dir()));
}

}  // namespace kal::commands::library
