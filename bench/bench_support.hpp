#pragma once
// What the catalogue benchmarks share: timing, the synthetic catalogue kept
// between runs, and the same statements run by the sqlite3 tool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace kal::bench {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);
double median(std::vector<double> v);
// Median of `runs` timed calls, in ms.
double time_ms(int runs, const std::function<void()>& body);

// The value of `r`; throws its error.
template <class T>
T check(Result<T> r) {
  if (!r) throw std::runtime_error(r.error());
  return std::move(*r);
}

// One row of a table with a goal: the tool's figure, ours, their ratio and
// whether ours is under `goal` ms.
void goal_line(const std::string& what, double tool, double ours, double goal, const std::string& note);

// Plain playlists 1..count of profile 1 named P0, P1, …: each holds `items`
// tracks of `library` in a shuffled order, the last one `last_items`.
void seed_playlists(platform::db::Executor ex, std::int64_t library, int count, int items, int last_items);

// The whole line of /proc/loadavg.
std::string load_average_line();

std::string replace_all(std::string text, std::string_view from, std::string_view to);

// A one-connection pool over the same file whose connection records the
// statements it runs, with their bound values written in.
class Capture {
 public:
  explicit Capture(const platform::db::ConnectOptions& options);
  ~Capture();
  const std::shared_ptr<platform::db::Pool>& pool() const { return pool_; }
  std::vector<std::string> take() { return std::exchange(statements_, {}); }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*);
  std::shared_ptr<platform::db::Pool> pool_;
  std::vector<std::string> statements_;
};

// Median over `runs` rounds of the summed "real" times the sqlite3 tool
// reports for `statements`, in ms; kal_lower( becomes lower(, as the tool
// has no kal_lower. `cpu_ms`, when given, gets the median of the rounds'
// user + sys times.
// `read_only` false opens the database for writing: the statements must leave
// it as they found it (a transaction they roll back).
double sqlite3_tool_ms(const std::filesystem::path& database, const std::vector<std::string>& statements,
                       const std::filesystem::path& work, int runs, double* cpu_ms = nullptr,
                       bool read_only = true);
// The same with the extension at `extension` loaded first, so kal_lower is
// the program's own (no rewriting to lower()).
double sqlite3_tool_ms_with(const std::filesystem::path& database, const std::vector<std::string>& statements,
                            const std::filesystem::path& work, int runs,
                            const std::filesystem::path& extension);
// The processor time (user + sys, every thread) of the process, in ms.
double process_cpu_ms();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when absent.
long status_kib(const char* field);
// Starts a new peak: VmHWM drops to the resident set.
void reset_peak();
// The peak resident set of the sqlite3 tool (KiB) running `statements` once.
long sqlite3_tool_peak_kib(const std::filesystem::path& database, const std::vector<std::string>& statements,
                           const std::filesystem::path& work);

// The catalogue of the track list and browsing benchmarks: one library of
// 100,000 tracks, 8,000 albums and 3,000 artists (seed 5), and the statement
// that finds it again in a kept database.
test::CatalogueSpec browse_catalogue_spec();
inline constexpr const char* find_browse_catalogue = "SELECT id FROM library WHERE total_tracks = ? LIMIT 1";

// The catalogue of `spec` (one library) on the program's database: with
// KAL_BENCH_DB=<file> it is written there once and reused by later runs;
// else in `file` when given, else in a temporary folder. `find_library`
// selects a stored library of spec.tracks_per_library tracks (its one bound
// value).
struct Catalogue {
  test::TempDir dir;
  std::filesystem::path file;
  std::shared_ptr<platform::db::Pool> pool;
  std::int64_t library = 0;

  Catalogue(const test::CatalogueSpec& spec, const char* find_library, const std::filesystem::path& file = {});
  ~Catalogue();
};

}  // namespace kal::bench
