// The mixes, the genre and year lists and the tag keys on a synthetic
// catalogue of 100,000 tracks (8,000 albums, 3,000 artists, tag JSON with
// custom tags), each beside the sqlite3 tool. For the mixes the tool runs
// the one wide statement a mix would be without the narrow sample (the
// 38 columns, the kind's condition, ORDER BY RANDOM() LIMIT 6n); for the
// lists it runs our captured statements; for the tag keys it reads the
// tags column of the library. The tool has no kal_lower: its statements use
// SQLite's lower() in its place. Peak memory is the rise of the resident
// set over the call (ours) and the tool's whole peak resident set.
//
// With KAL_BENCH_DB=<file> the catalogue is written there once and reused
// (the track list benchmark's catalogue is the same one). KAL_BENCH_ONLY=
// mixes, lists or tags runs one part.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/library/mix_command.hpp"
#include "commands/library/tag_key_command.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_track_repository.hpp"

namespace {

using kal::bench::time_ms;
namespace db = kal::platform::db;

constexpr int tracks = 100'000;  // browse_catalogue_spec's
constexpr int runs = 11;

template <class T>
void check(const kal::Result<T>& r) {
  if (!r) throw std::runtime_error(r.error());
}

void line(const std::string& what, double tool, double ours, const std::string& note = {}) {
  std::printf("%-40s %9.2f %9.2f %7.2fx  %s\n", what.c_str(), tool, ours, tool > 0 ? ours / tool : 0.0, note.c_str());
}

// The machine's load, as /proc/loadavg tells it (figures are wall times).
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text + "\n";
}

struct Mix {
  const char* label;
  const char* kind;
  std::optional<std::string> genre;
  std::optional<std::int64_t> decennie, annee;
  std::string condition;  // with its values written in, for the tool
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* only_env = std::getenv("KAL_BENCH_ONLY");
  const std::string only = only_env ? only_env : "";
  auto part = [&](std::string_view name) { return only.empty() || only == name; };
  const kal::test::CatalogueSpec spec = kal::bench::browse_catalogue_spec();
  kal::bench::Catalogue f(spec, kal::bench::find_browse_catalogue);
  kal::bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();
  const std::string lib = std::to_string(f.library);
  auto captured = [&](const std::function<void(kal::state::AppState&)>& call) {
    capture.take();
    call(traced);
    return capture.take();
  };

  std::printf("%d tracks; median of %d runs, ms; load average %s", tracks, runs, load_average().c_str());
  std::printf("%-40s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");

  const std::string year = "COALESCE(la.year, CAST(substr(lc.year, 1, 4) AS INTEGER))";
  const Mix mixes[] = {
      {"genre Rock", "genre", "Rock", {}, {}, "LOWER(lc.genre) = LOWER('Rock')"},
      {"genre Électro", "genre", "Électro", {}, {}, "LOWER(lc.genre) = LOWER('Électro')"},
      {"decennie 1990", "decennie", {}, 1990, {}, year + " BETWEEN 1990 AND 1990 + 9"},
      {"annee 1995", "annee", {}, {}, 1995, year + " = 1995"},
      {"hires", "hires", {}, {}, {},
       "(lc.bits_per_sample > 16 OR COALESCE(lt.sample_rate, lc.sample_rate) > 48000)"},
      {"oublies", "oublies", {}, {}, {},
       "(lt.last_played_at IS NULL OR lt.last_played_at < datetime('now', '-6 months'))"},
      {"hasard", "hasard", {}, {}, {}, "1 = 1"},
  };
  for (const std::int64_t n : {std::int64_t{50}, std::int64_t{200}}) {
    for (const Mix& m : mixes) {
      if (!part("mixes")) break;
      std::size_t answered = 0;
      const double ours = time_ms(runs, [&] {
        auto r = kal::commands::library::get_mix_tracks(state, f.library, m.kind, m.genre, m.decennie, m.annee, n);
        check(r);
        answered = r->text.size();
      });
      const std::string part = std::string(kal::repository::library::TRACK_VIEW_SELECT) + "\n" +
                               std::string(kal::repository::library::TRACK_VIEW_FROM) + "\nWHERE lt.library_id = " +
                               lib + " AND " + m.condition + " ORDER BY RANDOM() LIMIT " + std::to_string(6 * n);
      const double tool = kal::bench::sqlite3_tool_ms(f.file, {part}, work, runs);
      const double in_process = time_ms(runs, [&] {
        std::size_t rows = 0;
        auto r = db::Query(kal::bench::replace_all(part, "LOWER(", "kal_lower(")).for_each(*f.pool, [&](const db::Row&) -> db::DbResult<db::Step> {
          ++rows;
          return db::Step::Next;
        });
        if (!r) throw std::runtime_error(r.error().text());
      });
      char note[96];
      std::snprintf(note, sizeof note, "wide statement here %.2f ms; answer %zu kB", in_process, answered / 1000);
      line("mix " + std::string(m.label) + " n=" + std::to_string(n), tool, ours, note);
    }
  }

  struct List {
    std::string label;
    std::function<void(kal::state::AppState&)> call;
  };
  std::size_t rows_bytes = 0;
  const List lists[] = {
      {"genre list Rock",
       [&](kal::state::AppState& s) {
         auto r = kal::commands::library::get_tracks_by_genre(s, f.library, "Rock");
         check(r);
         rows_bytes = r->text.size();
       }},
      {"genre list Électro",
       [&](kal::state::AppState& s) {
         auto r = kal::commands::library::get_tracks_by_genre(s, f.library, "électro");
         check(r);
         rows_bytes = r->text.size();
       }},
      {"year list 1990-1999",
       [&](kal::state::AppState& s) {
         auto r = kal::commands::library::get_tracks_by_years(s, f.library, 1990, 1999);
         check(r);
         rows_bytes = r->text.size();
       }},
  };
  for (const List& l : lists) {
    if (!part("lists")) break;
    const double ours = time_ms(runs, [&] { l.call(state); });
    const double tool = kal::bench::sqlite3_tool_ms(f.file, captured(l.call), work, runs);
    line(l.label, tool, ours, "answer " + std::to_string(rows_bytes / 1000) + " kB");
  }

  if (!part("tags")) return 0;
  // The tag keys: every tags text of the library. The peak is taken on the
  // first call, before any other has left freed memory behind.
  const std::vector<std::string> read_tags = {"SELECT tags FROM library_tracks WHERE library_id = " + lib};
  const long before = kal::bench::status_kib("VmRSS");
  kal::bench::reset_peak();
  check(kal::commands::library::get_library_tag_keys(state, f.library));
  const long peak = kal::bench::status_kib("VmHWM");
  const long tool_peak = kal::bench::sqlite3_tool_peak_kib(f.file, read_tags, work);

  std::size_t keys = 0;
  std::vector<double> cpu;
  const double ours = time_ms(runs, [&] {
    const double start = kal::bench::process_cpu_ms();
    auto r = kal::commands::library::get_library_tag_keys(state, f.library);
    cpu.push_back(kal::bench::process_cpu_ms() - start);
    check(r);
    keys = r->size();
  });
  const double read_only = time_ms(runs, [&] {
    std::size_t n = 0;
    auto r = kal::repository::library::LibraryTrackRepository::find_tags_json(*f.pool, f.library,
                                                                             [&](std::string_view) { ++n; });
    if (!r) throw std::runtime_error(r.error().text());
  });
  double tool_cpu = 0;
  const double tool = kal::bench::sqlite3_tool_ms(f.file, read_tags, work, runs, &tool_cpu);
  const auto bytes = db::Query("SELECT SUM(length(tags)) FROM library_tracks WHERE library_id = ?")
                         .bind(f.library)
                         .fetch_one<std::int64_t>(*f.pool)
                         .value();
  line("tag keys", tool, ours,
       std::to_string(keys) + " keys over " + std::to_string(bytes / 1'000'000) + " MB of tag texts");
  std::printf("%-40s %9.2f %9.2f %7.2fx  processor time, all threads\n", "  tag keys (cpu)", tool_cpu,
              kal::bench::median(cpu), tool_cpu > 0 ? kal::bench::median(cpu) / tool_cpu : 0.0);
  std::printf("%-40s %9s %9.2f\n", "  of which reading the texts", "", read_only);
  std::printf("tag keys peak memory: ours +%.1f MB over the resident set before the call; sqlite3 tool %.1f MB\n",
              static_cast<double>(peak - before) / 1024.0, static_cast<double>(tool_peak) / 1024.0);
  std::printf("load average at the end: %s", load_average().c_str());
  return 0;
}
