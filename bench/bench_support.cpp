/*
 * Provides the benchmarks with timing, memory readings, a test catalogue and the sqlite3 command
 * line tool as a yardstick. A benchmark opens a Catalogue, times its own code with time_ms, has
 * the tool run comparable SQL on the same database file, and prints both through goal_line. The
 * tool is driven by a script written into a work directory, and its times are read back from its
 * output. Medians are used throughout, so a single slow round does not decide a figure. Failures
 * of the tool come back as -1, while database errors throw.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"

namespace kal::bench {

namespace db = platform::db;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, since it sorts. With an even count it gives the upper of the two middle values:
// for 1, 2, 3, 4 that is index 2, so 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Everything in body counts, so preparation belongs outside it. Its effects also add up over the
// runs, unless the body undoes them itself.
double time_ms(int runs, const std::function<void()>& body) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    t.push_back(ms_since(start));
  }
  return median(t);
}

// The search goes on behind the inserted text, so a replacement may contain what it replaces, as
// when ' becomes ''. The text to find must not be empty, because an empty one matches everywhere
// and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The trace is set on a single connection, so the pool is held to one: statements on a second
// connection would not be recorded.
Capture::Capture(const db::ConnectOptions& options) {
  db::PoolOptions one;
  one.max_connections = 1;
  one.test_before_acquire = false;
  auto pool = db::Pool::open(options, one);
  if (!pool) throw std::runtime_error(pool.error().text());
  pool_ = *pool;
  auto conn = pool_->acquire();
  if (!conn) throw std::runtime_error(conn.error().text());
  // SQLite keeps the bare pointer to this object, so the object must stay at its address as long
  // as the connection is open.
  sqlite3_trace_v2((*conn)->handle(), SQLITE_TRACE_STMT, &Capture::on_statement, this);
}

// Closes the pool while statements_ still exists, since members are destroyed only after this
// body.
Capture::~Capture() { pool_->close(); }

int Capture::on_statement(unsigned, void* self, void* stmt, void*) {
  // The expanded text has the bound values filled in and belongs to the caller, hence the
  // sqlite3_free. It is null when memory runs out; the statement is then left out, and freeing
  // null does nothing.
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql) static_cast<Capture*>(self)->statements_.emplace_back(sql);
  sqlite3_free(sql);
  return 0;
}

// A tool time of 0 or -1 shows the ratio as 0.00x instead of dividing by it. A time exactly at the
// goal counts as missed.
void goal_line(const std::string& what, double tool, double ours, double goal, const std::string& note) {
  std::printf("%-34s %9.2f %9.2f %7.2fx  goal %4.0f ms %s  %s\n", what.c_str(), tool, ours,
              tool > 0 ? ours / tool : 0.0, goal, ours < goal ? "met" : "MISSED", note.c_str());
}

// Writes count playlists with the ids 1 to count, so those ids must still be free. The last one
// gets last_items entries, which allows one playlist of a different size.
void seed_playlists(db::Executor ex, std::int64_t library, int count, int items, int last_items) {
  auto run = [&](const std::string& sql) {
    if (auto r = db::Query(sql).run(ex); !r) throw std::runtime_error(r.error().text());
  };
  const std::string lib = std::to_string(library);
  for (int p = 0; p < count; ++p) {
    const int n = p == count - 1 ? last_items : items;
    run("INSERT INTO playlists (id, profil_id, name, position) VALUES (" + std::to_string(p + 1) + ", 1, 'P" +
        std::to_string(p) + "', " + std::to_string(p) + ")");
    // The ORDER BY is a repeatable shuffle with a different factor for each playlist. In the first
    // the factor is 7: row 1 gets 7, while row 14287 gets 100009 % 100003 = 6 and comes before it.
    run("INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) SELECT " +
        std::to_string(p + 1) +
        ", id, ROW_NUMBER() OVER () FROM (SELECT id FROM library_tracks WHERE library_id = " + lib +
        " ORDER BY (rowid * " + std::to_string(2 * p + 7) + ") % 100003 LIMIT " + std::to_string(n) + ")");
  }
}

std::string load_average_line() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

namespace {

// Writes a script that repeats the statements runs times, pipes it through the tool and returns
// the median time of a round in milliseconds. Query results go to /dev/null, so printing them
// costs little, while the timer's lines are read from the pipe. The paths are put in single quotes
// for the shell and must not contain one.
double tool_ms(const std::filesystem::path& database, const std::vector<std::string>& statements,
               const std::filesystem::path& work, int runs, double* cpu_ms, bool read_only,
               const std::filesystem::path& extension) {
  std::string script = ".timer on\n.output /dev/null\n";
  if (!extension.empty()) script += ".load '" + extension.string() + "' sqlite3_kallower_init\n";
  for (int r = 0; r < runs; ++r) {
    // Without the extension the tool does not know kal_lower, so the built-in lower takes its
    // place.
    for (const auto& s : statements)
      script += (extension.empty() ? replace_all(s, "kal_lower(", "lower(") : s) + ";\n";
    // This query marks the end of a round. Its own time is read but not added.
    script += "SELECT 'round';\n";
  }
  const auto file = work / "bench.sql";
  std::ofstream(file) << script;
  const std::string command = std::string("sqlite3 ") + (read_only ? "-readonly " : "") + "'" +
                              database.string() + "' < '" + file.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  std::vector<double> rounds, cpu_rounds;
  double sum = 0, cpu_sum = 0;
  std::size_t seen = 0;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    double real = 0, user = 0, sys = 0;
    if (std::sscanf(line, "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) < 1) continue;
    // Each round gives one timer line per statement and one for the marker. With two statements
    // every third line closes a round: 0.010 s and 0.020 s become 30 ms. A statement that produced
    // two timer lines would shift all later rounds.
    if (++seen % (statements.size() + 1) == 0) {
      rounds.push_back(sum * 1000);
      cpu_rounds.push_back(cpu_sum * 1000);
      sum = cpu_sum = 0;
    } else {
      sum += real;
      cpu_sum += user + sys;
    }
  }
  pclose(out);
  if (cpu_ms) *cpu_ms = cpu_rounds.empty() ? -1 : median(cpu_rounds);
  return rounds.empty() ? -1 : median(rounds);
}

}  // namespace

double sqlite3_tool_ms(const std::filesystem::path& database, const std::vector<std::string>& statements,
                       const std::filesystem::path& work, int runs, double* cpu_ms, bool read_only) {
  return tool_ms(database, statements, work, runs, cpu_ms, read_only, {});
}

double sqlite3_tool_ms_with(const std::filesystem::path& database, const std::vector<std::string>& statements,
                            const std::filesystem::path& work, int runs,
                            const std::filesystem::path& extension) {
  return tool_ms(database, statements, work, runs, nullptr, true, extension);
}

// User and system time of all threads since the process started; the cost of a piece of work is
// the difference of two calls.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The colon in the key makes the whole field name match, not just its beginning. atol skips the
// blanks before the number and stops at the unit.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Writing 5 makes the kernel set the peak resident size (VmHWM) back to the current one, so a
// later reading covers only what came after.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long sqlite3_tool_peak_kib(const std::filesystem::path& database, const std::vector<std::string>& statements,
                           const std::filesystem::path& work) {
  std::string script = ".output /dev/null\n";
  for (const auto& s : statements) script += replace_all(s, "kal_lower(", "lower(") + ";\n";
  const auto file = work / "peak.sql";
  std::ofstream(file) << script;
  // A process of its own lets wait4 report the usage of exactly this child, where RUSAGE_CHILDREN
  // would mix in earlier ones. Linux gives ru_maxrss in KiB.
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int in = ::open(file.c_str(), O_RDONLY);
    // _exit leaves the output buffers copied from the parent unflushed, so nothing is printed
    // twice. The status 127 becomes -1 in the parent.
    if (in < 0 || dup2(in, 0) < 0) _exit(127);
    execl("/usr/bin/sqlite3", "sqlite3", "-readonly", database.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

test::CatalogueSpec browse_catalogue_spec() {
  test::CatalogueSpec spec;
  spec.libraries = 1;
  spec.tracks_per_library = 100'000;
  spec.albums_per_library = 8'000;
  spec.artists = 3'000;
  spec.seed = 5;
  return spec;
}

// The file is the one named by KAL_BENCH_DB, else in, else one in the temporary directory. If
// find_library, given the track count, returns an id, that library is used as it is and the rest
// of spec has no effect; otherwise a new one is generated.
Catalogue::Catalogue(const test::CatalogueSpec& spec, const char* find_library, const std::filesystem::path& in) {
  const char* keep = std::getenv("KAL_BENCH_DB");
  file = keep && *keep ? std::filesystem::path(keep) : !in.empty() ? in : dir.path() / "kalvestra.db";
  pool = test::open_program_database(file);
  auto found = db::Query(find_library).bind(spec.tracks_per_library).fetch_optional<std::int64_t>(*pool).value();
  if (found) {
    library = *found;
    return;
  }
  const auto start = Clock::now();
  library = test::generate_catalogue(*pool, spec).libraries.at(0).id;
  // One library is one write transaction: fold its log into the file, as
  // the automatic checkpoints do in the program's life.
  test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
  std::fprintf(stderr, "catalogue of %d tracks written in %.1f s\n", spec.tracks_per_library, ms_since(start) / 1000);
}

Catalogue::~Catalogue() { pool->close(); }

}  // namespace kal::bench
