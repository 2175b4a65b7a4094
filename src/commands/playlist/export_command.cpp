/*
 * Exports settings and playlists to a file and imports them back, with a preview that goes through
 * the same steps as the import. Both import commands call run_import, which reads the text, parses
 * it into a bundle and applies it, and they differ in the `dry_run` flag. The export first uses up
 * the save choice for its path, so a refused path reaches neither the database nor the disk.
 */
#include "commands/playlist/export_command.hpp"

#include <fmt/format.h>

#include "platform/log/log.hpp"
#include "platform/shell/save_choices.hpp"
#include "service/export/export_service.hpp"
#include "service/export/import_service.hpp"

namespace kal::commands::playlist {
namespace {

namespace ex = service::export_;
namespace import_service = ex::import_service;

// Reading and parsing errors pass through unchanged, while an error of apply gets a prefix that
// tells preview from import. Absent options become a default-constructed ImportOptions.
Result<ex::ImportReport> run_import(const state::AppState& state, const std::string& path,
                                    const std::optional<ex::ImportOptions>& options, bool dry_run) {
  auto text = import_service::read_text(path);
  if (!text) return fail(std::move(text.error()));
  auto bundle = import_service::read_bundle(*text);
  if (!bundle) return fail(std::move(bundle.error()));
  // The parsed bundle is all that is needed from here on, so the text of the file is let go before
  // the database work. This requires that the bundle keeps no view into it.
  text->clear();
  text->shrink_to_fit();
  auto report = import_service::apply(*state.pool, *bundle, options.value_or(ex::ImportOptions{}), dry_run);
  if (!report) return fail((dry_run ? "Analyse : " : "Import : ") + report.error().text());
  return std::move(*report);
}

}  // namespace

Result<ex::ExportSummary> export_settings_and_playlists(const state::AppState& state,
                                                        const std::string& path) {
  // The page names the file, so only a place the user picked is written.
  if (!platform::shell::take_save_choice(path))
    return fail(fmt::format("{} : destination non choisie dans la fenêtre d'enregistrement", path));
  auto summary = ex::export_service::export_to(*state.pool, path);
  if (!summary) return summary;
  log::info("💾 Export : {} réglages, {} playlists, {} pistes, {} titres aimés → {}", summary->settings,
            summary->playlists, summary->tracks, summary->liked, summary->path);
  return summary;
}

Result<ex::ImportReport> preview_import(const state::AppState& state, const std::string& path,
                                        const std::optional<ex::ImportOptions>& options) {
  return run_import(state, path, options, true);
}

Result<ex::ImportReport> import_settings_and_playlists(const state::AppState& state, const std::string& path,
                                                       const std::optional<ex::ImportOptions>& options) {
  auto report = run_import(state, path, options, false);
  if (!report) return report;
  // Logged for a real import only; a preview leaves no such line.
  log::info(
      "📥 Import : {} réglages, {} playlists créées, {} remplacées, {} ignorées, {} pistes par chemin, {} par "
      "tags, {} introuvables",
      report->settings, report->playlists_created, report->playlists_replaced, report->playlists_skipped,
      report->tracks_matched_by_path, report->tracks_matched_by_tags, report->tracks_missing);
  return report;
}

}  // namespace kal::commands::playlist
