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
// written there once and reused by later runs.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/library/genre_command.hpp"
#include "commands/library/search_command.hpp"
#include "commands/library/stats_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace cmd = kal::commands::library;
using Clock = std::chrono::steady_clock;

constexpr int tracks = 200'000;
constexpr int runs = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_ms(const std::function<void()>& body) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    t.push_back(ms_since(start));
  }
  return median(t);
}

// A one-connection pool over the same file that records the statements it
// runs, with their bound values written in.
class Capture {
 public:
  explicit Capture(const db::ConnectOptions& options) {
    db::PoolOptions one;
    one.max_connections = 1;
    one.test_before_acquire = false;
    auto pool = db::Pool::open(options, one);
    if (!pool) throw std::runtime_error(pool.error().text());
    pool_ = *pool;
    auto conn = pool_->acquire();
    if (!conn) throw std::runtime_error(conn.error().text());
    sqlite3_trace_v2((*conn)->handle(), SQLITE_TRACE_STMT, &Capture::on_statement, this);
  }
  ~Capture() { pool_->close(); }
  const std::shared_ptr<db::Pool>& pool() const { return pool_; }
  std::vector<std::string> take() { return std::exchange(statements_, {}); }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql) static_cast<Capture*>(self)->statements_.emplace_back(sql);
    sqlite3_free(sql);
    return 0;
  }
  std::shared_ptr<db::Pool> pool_;
  std::vector<std::string> statements_;
};

std::string with_sqlite_lower(std::string text) {
  constexpr std::string_view from = "kal_lower(", to = "lower(";
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Median over the rounds of the summed "real" times the sqlite3 tool
// reports for `statements`, in ms.
double sqlite3_tool_ms(const std::filesystem::path& database, const std::vector<std::string>& statements,
                       const std::filesystem::path& work) {
  std::string script = ".timer on\n.output /dev/null\n";
  for (int r = 0; r < runs; ++r) {
    for (const auto& s : statements) script += with_sqlite_lower(s) + ";\n";
    script += "SELECT 'round';\n";
  }
  const auto file = work / "bench.sql";
  std::ofstream(file) << script;
  const std::string command = "sqlite3 -readonly '" + database.string() + "' < '" + file.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  std::vector<double> rounds;
  double sum = 0;
  std::size_t seen = 0;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    double real = 0;
    if (std::sscanf(line, "Run Time: real %lf", &real) != 1) continue;
    if (++seen % (statements.size() + 1) == 0) {
      rounds.push_back(sum * 1000);
      sum = 0;
    } else {
      sum += real;
    }
  }
  pclose(out);
  return rounds.empty() ? -1 : median(rounds);
}

struct Fixture {
  kal::test::TempDir dir;
  std::filesystem::path file;
  std::shared_ptr<db::Pool> pool;
  std::int64_t library = 0;

  Fixture() {
    const char* keep = std::getenv("KAL_BENCH_DB");
    file = keep && *keep ? std::filesystem::path(keep) : dir.path() / "kalvestra.db";
    pool = kal::test::open_program_database(file);
    auto found = db::Query("SELECT library_id FROM library_tracks GROUP BY library_id HAVING COUNT(*) = ? LIMIT 1")
                     .bind(tracks)
                     .fetch_optional<std::int64_t>(*pool)
                     .value();
    if (found) {
      library = *found;
      return;
    }
    kal::test::CatalogueSpec spec;
    spec.libraries = 1;
    spec.tracks_per_library = tracks;
    spec.albums_per_library = 16'000;
    spec.artists = 6'000;
    spec.seed = 11;
    const auto start = Clock::now();
    library = kal::test::generate_catalogue(*pool, spec).libraries.at(0).id;
    kal::test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "catalogue of %d tracks written in %.1f s\n", tracks, ms_since(start) / 1000);
  }
  ~Fixture() { pool->close(); }
};

template <class T>
std::size_t size_of(const kal::Result<T>& r) {
  if (!r) throw std::runtime_error(r.error());
  if constexpr (requires { r->size(); })
    return r->size();
  else
    return 1;
}

}  // namespace

int main() {
  Fixture f;
  Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();

  std::printf("%d tracks; median of %d runs, ms\n", tracks, runs);
  std::printf("%-40s %6s %10s %10s %10s %7s\n", "", "rows", "sqlite3", "ours", "ours", "ratio");
  std::printf("%-40s %6s %10s %10s %10s %7s\n", "", "", "lower()", "kal_lower", "lower()", "");
  auto row = [&](const std::string& what, const std::function<std::size_t(kal::state::AppState&)>& call) {
    std::size_t rows = 0;
    const double ours = time_ms([&] { rows = call(state); });
    capture.take();
    call(traced);
    const std::vector<std::string> statements = capture.take();
    const double tool = sqlite3_tool_ms(f.file, statements, work);
    // The same statement texts on one of our connections, lower() for kal_lower.
    const double plain = time_ms([&] {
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
  for (const char* query : {"night", "émilie", "Orchestra", "zzqx", ""}) {
    for (const std::optional<std::int64_t> limit : {std::optional<std::int64_t>(), std::optional<std::int64_t>(200)}) {
      row(std::string("search \"") + query + "\"" + (limit ? " limit " + std::to_string(*limit) : ""),
          [&](kal::state::AppState& s) { return size_of(cmd::search(s, query, limit, profil, std::nullopt)); });
    }
  }
  row("get_genres", [&](kal::state::AppState& s) { return size_of(cmd::get_genres(s, f.library)); });
  row("get_mix_genres", [&](kal::state::AppState& s) { return size_of(cmd::get_mix_genres(s, f.library)); });
  row("get_library_stats", [&](kal::state::AppState& s) { return size_of(cmd::get_library_stats(s, f.library)); });

  // The genre page again with 300 genres in 600 spellings; the catalogue's own
  // genres are put back afterwards.
  kal::test::exec(*f.pool,
                  "DROP TABLE IF EXISTS bench_genres; CREATE TABLE bench_genres AS SELECT id, genre FROM library_cache; "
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
