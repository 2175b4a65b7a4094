/*
 * Imports a folder or single files into a library and answers the saved rows as JSON, or just
 * their number. Both imports first make sure that the library exists; the folder one then holds
 * the import guard while it writes, whereas single files are saved one by one without it.
 * Cancelling works from outside, by a request to the job's own slot, and the skipped files are
 * read back from a shared record.
 */
#include "commands/library/import_command.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "commands/handler/emitter_slot.hpp"
#include "helper/files/page_path.hpp"
#include "mapper/library/track_list_view.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_repository.hpp"
#include "service/artwork/fetch_flags.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/single_file.hpp"
#include "service/library/import/skipped_files.hpp"

namespace kal::commands::library {

namespace fs = std::filesystem;
namespace imp = service::library::import;
using mapper::library::TrackListView;

namespace {

handler::EmitterSlot emitters;

}  // namespace

void set_import_emitter_factory(ImportEmitterFactory f) {
  emitters.set(std::move(f));
}

kal::helper::event::Emitter import_emitter(platform::shell::App& app) {
  return emitters.emitter(app);
}

// With the count-only answer, three rows give the text 3, which is itself valid JSON, and the
// serialiser is never run.
Result<handler::JsonText> track_rows_json(const std::vector<TrackListView>& rows) {
  // The rows of a whole folder's import are tens of megabytes of JSON.
  if (handler::answer_count_only()) return handler::JsonText{std::to_string(rows.size())};
  auto text = mapper::library::track_list_json(rows);
  if (!text) return fail(std::move(text.error()));
  return handler::JsonText{std::move(*text)};
}

namespace {

// Nothing is imported into a library that is not there.
Result<void> check_library(state::AppState& state, std::int64_t library_id) {
  auto library = repository::library::LibraryRepository::find_library_by_id(*state.pool, library_id);
  if (library) return {};
  // Only a missing row becomes the "introuvable" text; other database errors keep their own
  // message.
  if (library.error().kind == platform::db::ErrorKind::RowNotFound)
    return fail(fmt::format("Bibliothèque introuvable : {}", library_id));
  return fail(std::move(library.error().message));
}

}  // namespace

Result<handler::JsonText> add_directory(state::AppState& state, platform::shell::App& app, std::int64_t library_id,
                                        const std::string& directory) {
  auto normal = helper::files::normal_absolute_path(directory);
  if (!normal) return fail(std::move(normal.error()));
  const std::string& folder = *normal;
  std::error_code ec;
  // The error_code overload doesn't throw: a path that can't be examined counts as no folder, like
  // a path to a plain file.
  if (!fs::is_directory(folder, ec))
    return fail("Dossier introuvable : " + platform::text::excerpt(directory));
  if (auto library = check_library(state, library_id); !library) return fail(std::move(library.error()));
  // Taken after the checks, so a bad path or library is reported as such even while another import
  // runs.
  auto guard = imp::try_start();
  if (!guard) return fail(std::string(helper::task::busy_code));
  auto rows = imp::save_dir_to_library(import_emitter(app), folder, state.pool, *guard, library_id,
                                       !handler::answer_count_only());
  // The guard is given up before the rows are serialised, so building a large answer doesn't keep
  // the next import waiting.
  guard.reset();
  if (!rows) return fail(std::move(rows.error()));
  return track_rows_json(*rows);
}

Result<handler::JsonText> add_files(state::AppState& state, platform::shell::App& /*app*/, std::int64_t library_id,
                                    const std::vector<std::string>& files) {
  if (auto library = check_library(state, library_id); !library) return fail(std::move(library.error()));
  // One context serves all the files of the call.
  const auto context = imp::create_context(state.pool);
  std::vector<TrackListView> rows;
  for (const auto& path : files) {
    auto normal = helper::files::normal_absolute_path(path);
    // A path that can't be normalised is turned into a failed save, so both kinds of failure share
    // the log and skip below.
    auto saved = normal ? imp::save_track_to_library(*normal, std::nullopt, context, library_id, false)
                        : Result<TrackListView>(fail(std::move(normal.error())));
    if (!saved) {
      log::error("Failed to save track {} : {}", path, saved.error());
      continue;
    }
    rows.push_back(std::move(*saved));
  }
  return track_rows_json(rows);
}

Result<bool> cancel_task(const std::string& task_id) {
  // Import and rescan share one slot, so either name stops whichever of the two is running. An
  // unknown id answers false rather than an error.
  if (task_id == "import" || task_id == "rescan") return imp::request_cancel();
  if (task_id == "artist-images") return service::artwork::PORTRAIT_FETCH.request_cancel();
  if (task_id == "album-covers") return service::artwork::COVER_FETCH.request_cancel();
  return false;
}

handler::JsonText get_import_skipped(std::int64_t library_id) {
  return {imp::skipped_payload(imp::skipped_files().of_library(library_id))};
}

}  // namespace kal::commands::library
