// The global search, the genre cards and the library statistics on a
// synthetic catalogue of 200,000 tracks (16,000 albums, 6,000 artists),
// each figure beside the same statements (captured with their bound values)
// run by the sqlite3 tool, and run again on our own connection with
// SQLite's lower() in place of kal_lower. The tool has no kal_lower: its
// statements use lower() too, which folds ASCII only, so the first and third
// columns differ by the cost of ICU case mapping and of reading rows into
// records.
//
// Writing the catalogue takes a while: with KAL_BENCH_DB=<file> it is
// written there once and reused by later runs. KAL_BENCH_TRACKS=100000 uses
// the 100,000-track catalogue of the browse and track list benches instead;
// KAL_BENCH_ONLY=<text> runs only the rows whose name holds it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/library/genre_command.hpp"
#include "commands/library/search_command.hpp"
#include "commands/library/stats_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_stats_repository.hpp"

namespace {

namespace db = kal::platform::db;
namespace bench = kal::bench;
namespace cmd = kal::commands::library;

constexpr int runs = 5;

std::string with_sqlite_lower(const std::string& text) { return bench::replace_all(text, "kal_lower(", "lower("); }

std::string text_of(const std::string& error) { return error; }
std::string text_of(const db::DbError& error) { return error.text(); }

template <class T, class E>
std::size_t size_of(const std::expected<T, E>& r) {
  if (!r) throw std::runtime_error(text_of(r.error()));
  if constexpr (requires { r->size(); })
    return r->size();
  else
    return 1;
}

}  // namespace

int main() {
  kal::test::CatalogueSpec spec;
  spec.libraries = 1;
  spec.tracks_per_library = 200'000;
  spec.albums_per_library = 16'000;
  spec.artists = 6'000;
  spec.seed = 11;
  const char* tracks_env = std::getenv("KAL_BENCH_TRACKS");
  if (tracks_env && std::atoi(tracks_env) == 100'000) spec = bench::browse_catalogue_spec();
  const int tracks = spec.tracks_per_library;
  bench::Catalogue f(spec, "SELECT library_id FROM library_tracks GROUP BY library_id HAVING COUNT(*) = ? LIMIT 1");
  bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();

  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as it is measured
  std::printf("%d tracks; median of %d runs, ms\n", tracks, runs);
  std::printf("%-40s %6s %10s %10s %10s %7s\n", "", "rows", "sqlite3", "ours", "ours", "ratio");
  std::printf("%-40s %6s %10s %10s %10s %7s\n", "", "", "lower()", "kal_lower", "lower()", "");
  // KAL_BENCH_ONLY=<text> runs only the rows whose name holds it.
  const char* only = std::getenv("KAL_BENCH_ONLY");
  auto row = [&](const std::string& what, const std::function<std::size_t(kal::state::AppState&)>& call) {
    if (only && *only && what.find(only) == std::string::npos) return;
    std::size_t rows = 0;
    const double ours = bench::time_ms(runs, [&] { rows = call(state); });
    capture.take();
    call(traced);
    const std::vector<std::string> statements = capture.take();
    const double tool = bench::sqlite3_tool_ms(f.file, statements, work, runs);
    // The same statement texts on one of our connections, lower() for kal_lower.
    const double plain = bench::time_ms(runs, [&] {
      for (const auto& s : statements) {
        auto r = db::Query(with_sqlite_lower(s)).for_each(*f.pool, [](const db::Row&) -> db::DbResult<db::Step> {
          return db::Step::Next;
        });
        if (!r) throw std::runtime_error(r.error().text());
      }
    });
    std::printf("%-40s %6zu %10.2f %10.2f %10.2f %6.2fx\n", what.c_str(), rows, tool, ours, plain,
                tool > 0 ? ours / tool : 0.0);
  };

  const std::int64_t profil = 1;
  // The quick search's limit (10, the default) and the search page's (50);
  // queries with and without their accents, a wildcard, a word found nowhere.
  for (const char* query : {"night", "émilie", "emilie", "Orchestra", "n_ght", "zzqx", ""}) {
    for (const std::optional<std::int64_t> limit :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(50)}) {
      row(std::string("search \"") + query + "\"" + (limit ? " limit " + std::to_string(*limit) : ""),
          [&](kal::state::AppState& s) { return size_of(cmd::search(s, query, limit, profil, std::nullopt)); });
    }
  }
  row("get_genres", [&](kal::state::AppState& s) { return size_of(cmd::get_genres(s, f.library)); });
  row("get_mix_genres", [&](kal::state::AppState& s) { return size_of(cmd::get_mix_genres(s, f.library)); });
  row("get_library_stats", [&](kal::state::AppState& s) { return size_of(cmd::get_library_stats(s, f.library)); });
  // Where its time goes: its statements one by one (the command runs five
  // groups of them side by side).
  using Stats = kal::repository::library::LibraryStatsRepository;
  row("  totals", [&](kal::state::AppState& s) { return size_of(Stats::get_totals(*s.pool, f.library)); });
  row("  formats", [&](kal::state::AppState& s) { return size_of(Stats::get_formats(*s.pool, f.library)); });
  row("  top artists", [&](kal::state::AppState& s) { return size_of(Stats::get_top_artists(*s.pool, f.library)); });
  row("  artists", [&](kal::state::AppState& s) { return size_of(Stats::count_artists(*s.pool, f.library)); });
  row("  genres, quality, top genres, top played", [&](kal::state::AppState& s) {
    return size_of(Stats::count_genres(*s.pool, f.library)) + size_of(Stats::count_hires(*s.pool, f.library)) +
           size_of(Stats::count_lossless(*s.pool, f.library)) + size_of(Stats::get_top_genres(*s.pool, f.library)) +
           size_of(Stats::get_top_played(*s.pool, f.library));
  });

  // The genre page again with 300 genres in 600 spellings; the catalogue's own
  // genres are put back afterwards.
  kal::test::exec(*f.pool,
                  "DROP TABLE IF EXISTS bench_genres; CREATE TABLE bench_genres AS SELECT id, genre FROM library_cache; "
                  "CREATE UNIQUE INDEX bench_genres_id ON bench_genres(id); "
                  "UPDATE library_cache SET genre = 'Genre ' || (id % 300); "
                  "UPDATE library_cache SET genre = upper(genre) WHERE id % 5 = 0");
  row("get_genres, 300 genres", [&](kal::state::AppState& s) { return size_of(cmd::get_genres(s, f.library)); });
  row("get_library_stats, 300 genres",
      [&](kal::state::AppState& s) { return size_of(cmd::get_library_stats(s, f.library)); });
  kal::test::exec(*f.pool,
                  "UPDATE library_cache SET genre = (SELECT b.genre FROM bench_genres b WHERE b.id = library_cache.id); "
                  "DROP TABLE bench_genres; PRAGMA wal_checkpoint(TRUNCATE)");
  return 0;
}
