// The library list with its live artist count, on 10 libraries of 50,000
// tracks each (synthetic catalogue: 4,000 albums per library over a pool of
// 2,000 artists, featured artists, stale artist links). Writing the catalogue
// takes minutes: with KAL_BENCH_DB=<file> it is written there once and the
// file is reused by later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "migrations/migrations_support.hpp"
#include "repository/library/library_repository.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
using kal::repository::library::LibraryRepository;

// Times two repository reads on one shared database of ten libraries: the list for profile 1 and a
// single library looked up by its id. The fixture takes ids and artist counts from libraries
// already stored, or generates the catalogue and keeps the counts the generator reports. Both
// benchmarks ask for it before their loop starts, so opening the database and writing the
// catalogue stay out of the timings. The two vectors run in parallel: the same index means the
// same library in both.
struct Fixture {
  kal::test::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> live_artists;

  Fixture() {
    const char* keep = std::getenv("KAL_BENCH_DB");
    // An empty KAL_BENCH_DB counts as unset; the database then lives in the temporary directory.
    pool = kal::test::open_program_database(keep && *keep ? std::filesystem::path(keep) : dir.path() / "kalvestra.db");
    auto stored = LibraryRepository::find_libraries_by_profile_id(*pool, 1);
    // Exactly ten libraries mark a catalogue as already written; with another count it is
    // generated.
    if (stored && stored->size() == 10) {
      for (const auto& l : *stored) {
        ids.push_back(l.id);
        live_artists.push_back(l.total_artists);
      }
      return;
    }
    kal::test::CatalogueSpec spec;
    spec.libraries = 10;
    spec.tracks_per_library = 50'000;
    spec.albums_per_library = 4'000;
    spec.artists = 2'000;
    spec.stale_links_per_library = 50;
    spec.seed = 7;
    const auto started = std::chrono::steady_clock::now();
    const auto catalogue = kal::test::generate_catalogue(*pool, spec);
    for (const auto& l : catalogue.libraries) {
      ids.push_back(l.id);
      live_artists.push_back(l.live_artists);
    }
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "catalogue of %d x %d tracks written in %.1f s\n", spec.libraries,
                 spec.tracks_per_library, took);
  }
  // The body runs before the members are destroyed, so the pool closes while its directory still
  // exists.
  ~Fixture() { pool->close(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_get_libraries(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto list = LibraryRepository::find_libraries_by_profile_id(*f.pool, 1);
    if (!list || list->size() != 10) state.SkipWithError("get_libraries failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_get_libraries)->Unit(benchmark::kMillisecond);

void BM_live_artist_count_one_library(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto l = LibraryRepository::find_library_by_id(*f.pool, f.ids[3]);
    // The count is checked on each pass, so a fast but wrong answer is reported as an error and
    // not as a time.
    if (!l || l->total_artists != f.live_artists[3]) state.SkipWithError("wrong live artist count");
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_live_artist_count_one_library)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
