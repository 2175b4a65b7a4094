/*
 * Reads a library's cached tags, converts each row to the analyser's type, runs the analysis as a
 * job on the blocking pool and reshapes its groups for the page. The caller waits for that job, so
 * the function blocks until the report is ready. Strings are moved from stage to stage rather than
 * copied.
 */
#include "commands/library/audit_command.hpp"

#include <exception>
#include <limits>
#include <utility>

#include "core/tag_audit/audit.hpp"
#include "platform/db/pool.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_audit_repository.hpp"

namespace kal::commands::library {

namespace {

namespace audit = core::tag_audit;
using repository::library::AuditRow;

// Null, negative and too large values all give no number instead of a wrapped one: a plain cast
// would turn -1 into 4294967295.
std::optional<std::uint32_t> number(std::optional<std::int64_t> value) {
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Consumes the row. Missing text becomes "", so the analysis sees no difference between null and
// empty.
audit::TrackRow track_row(AuditRow&& row) {
  audit::TrackRow t;
  t.path = std::move(row.path);
  t.title = std::move(row.title).value_or("");
  t.artist = std::move(row.artist).value_or("");
  t.album = std::move(row.album).value_or("");
  t.album_artist = std::move(row.album_artist).value_or("");
  t.year = std::move(row.year).value_or("");
  t.extension = std::move(row.extension).value_or("");
  t.track_number = number(row.track_number);
  t.disc_number = number(row.disc_number);
  t.duration = row.duration;
  // A path made only of blanks counts as no cover.
  t.has_cover = row.thumbnail_path && !platform::text::trim(*row.thumbnail_path).empty();
  return t;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const AuditGroupView& g) {
  json = nlohmann::ordered_json{{"kind", g.kind},
                                {"severity", g.severity},
                                {"count", g.count},
                                {"paths", g.paths},
                                {"samples", g.samples}};
}

void to_json(nlohmann::ordered_json& json, const AuditReport& r) {
  json = nlohmann::ordered_json{{"scanned", r.scanned}, {"groups", r.groups}};
}

Result<AuditReport> audit_library(const state::AppState& state, std::int64_t library_id) {
  auto rows = repository::library::LibraryAuditRepository::scan(state.pool, library_id);
  if (!rows) return fail("Lecture de la bibliothèque : " + rows.error().text());
  AuditReport report;
  report.scanned = rows->size();
  std::vector<audit::TrackRow> tracks;
  tracks.reserve(rows->size());
  for (AuditRow& row : *rows) tracks.push_back(track_row(std::move(row)));
  rows->clear();

  // The job owns the tracks; mutable lets it release them.
  auto job = platform::runtime::run_blocking([tracks = std::move(tracks)]() mutable {
    auto groups = audit::analyse(tracks);
    // Swapping with an empty vector gives the buffer back at once, where clear() would keep its
    // capacity.
    std::vector<audit::TrackRow>().swap(tracks);
    return groups;
  });
  std::vector<audit::AuditGroup> groups;
  try {
    // get() waits, and rethrows here whatever ended the job.
    groups = job.get();
  } catch (const std::exception& e) {
    return fail(std::string("Analyse de la bibliothèque : ") + e.what());
  }

  report.groups.reserve(groups.size());
  for (audit::AuditGroup& g : groups) {
    AuditGroupView view;
    view.kind = std::move(g.kind);
    view.severity = audit::severity_name(g.severity);
    // Counted before the next line moves the paths away.
    view.count = g.paths.size();
    view.paths = std::move(g.paths);
    view.samples = std::move(g.samples);
    report.groups.push_back(std::move(view));
  }
  return report;
}

}  // namespace kal::commands::library
