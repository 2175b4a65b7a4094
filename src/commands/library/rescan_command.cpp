/*
 * Rescans a whole library or one of its folders through the import service and answers the
 * resulting rows as JSON. The whole-library call leaves its checks to the service, while the
 * folder call finds the folder, tests it and takes the import guard itself.
 */
#include "commands/library/rescan_command.hpp"

#include "commands/library/import_command.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/rescan.hpp"
#include "service/library/import/unavailable.hpp"

namespace kal::commands::library {

namespace imp = service::library::import;

Result<handler::JsonText> rescan_library(state::AppState& state, platform::shell::App& app, std::int64_t library_id) {
  auto rows = imp::rescan_library(import_emitter(app), state.pool, library_id, !handler::answer_count_only());
  if (!rows) return fail(std::move(rows.error()));
  return track_rows_json(*rows);
}

Result<handler::JsonText> rescan_library_dir(state::AppState& state, platform::shell::App& app,
                                             std::int64_t library_id, const std::string& dir_id) {
  auto dirs = repository::library::LibraryDirRepository::find_all_by_library_id(state.pool, library_id);
  if (!dirs) return fail("Failed to get dirs: " + dirs.error().text());
  // Points into dirs, which has to outlive every use of it.
  const entity::library::LibraryDir* dir = nullptr;
  for (const auto& d : *dirs)
    if (d.id == dir_id) dir = &d;
  if (!dir) return fail(std::string("Directory not found"));
  const auto emit = import_emitter(app);
  // Tested before the guard is taken, so an unreachable folder is reported even while another
  // import runs.
  if (auto report = imp::check_dir_available(*state.pool, *dir)) {
    imp::emit_unavailable(emit, library_id, {std::move(*report)});
    return handler::JsonText{"[]"};
  }
  auto guard = imp::try_start();
  if (!guard) return fail(std::string(helper::task::busy_code));
  auto rows = imp::save_dir_to_library(emit, dir->path, state.pool, *guard, library_id, !handler::answer_count_only());
  // Releases the guard before the rows are turned into JSON, so that another import can start
  // meanwhile.
  guard.reset();
  if (!rows) return fail(std::move(rows.error()));
  return track_rows_json(*rows);
}

}  // namespace kal::commands::library
