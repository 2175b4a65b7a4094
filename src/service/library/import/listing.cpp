/*
 * Collects a folder's files while telling the interface how far it is. One callback, handed to the
 * walk, does two jobs: it limits how often progress events go out, and its return value carries
 * the cancel flag back to the walk. Exceptions stop here and become an empty answer.
 */
#include "service/library/import/listing.hpp"

#include <chrono>
#include <exception>

#include "helper/files/walk.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "service/library/import/import_guard.hpp"

namespace kal::service::library::import {

namespace {

constexpr auto spacing = std::chrono::milliseconds(100);

}  // namespace

std::string listing_payload(std::int64_t library_id, std::string_view directory, std::size_t found) {
  nlohmann::ordered_json j;
  j["library_id"] = library_id;
  j["directory"] = std::string(directory);
  j["found"] = static_cast<std::uint64_t>(found);
  // An ordered object keeps the keys in the order they are set here.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Listing> list_files(const helper::event::Emitter& emit, std::string_view folder,
                                  std::int64_t library_id) {
  try {
    const std::string directory(folder);
    std::optional<std::chrono::steady_clock::time_point> last;
    Listing listing;
    const auto progress = [&](std::size_t found) {
      const auto now = std::chrono::steady_clock::now();
      // With calls at 0, 60 and 100 ms, the first is sent because `last` is unset, the second is
      // skipped and the third is sent.
      if (!last || (now > *last && now - *last >= spacing)) {
        last = now;
        helper::event::send_event(emit, "import-listing", listing_payload(library_id, directory, found));
      }
      return !IMPORT.cancel.load();
    };
    const bool complete = helper::files::read_dir_deep_with_progress(
        directory, listing.files, listing.unreadable_dirs, progress, &listing.misnamed,
        &listing.temporaries_removed);
    if (listing.temporaries_removed > 0)
      log::info("🧹 {} fichier(s) temporaire(s) d'écritures interrompues supprimé(s) dans {}",
                listing.temporaries_removed, directory);
    // Not subject to the spacing and sent for a stopped walk too, so the last count seen matches
    // the files collected.
    helper::event::send_event(emit, "import-listing",
                              listing_payload(library_id, directory, listing.files.size()));
    // A partial list is dropped, since a caller comparing it with known rows would take unvisited
    // files for vanished ones.
    if (!complete) return std::nullopt;
    return listing;
  } catch (const std::exception& e) {
    log::error("Parcours de {} interrompu : {}", folder, e.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kal::service::library::import
