#pragma once
// The settings export and import: one file carrying the settings, the
// profiles, their playlists and their liked tracks.
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "service/export/export_bundle.hpp"
#include "state/app_state.hpp"

namespace kal::commands::playlist {

// Writes the file at `path`, which must be a place the user just chose in
// the save dialog ("{path} : destination non choisie dans la fenêtre
// d'enregistrement" otherwise). Errors: export_service::export_to's.
Result<service::export_::ExportSummary> export_settings_and_playlists(const state::AppState& state,
                                                                      const std::string& path);

// What importing the file would do; writes nothing. Errors: the reading
// errors of import_service, "Analyse : {error}".
Result<service::export_::ImportReport> preview_import(
    const state::AppState& state, const std::string& path,
    const std::optional<service::export_::ImportOptions>& options);

// Imports the file, all of it or, on a database error, nothing ("Import :
// {error}"); the reading errors as for the preview.
Result<service::export_::ImportReport> import_settings_and_playlists(
    const state::AppState& state, const std::string& path,
    const std::optional<service::export_::ImportOptions>& options);

}  // namespace kal::commands::playlist
