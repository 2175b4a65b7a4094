// The library maintenance commands on a synthetic catalogue of 200,000
// tracks (16,000 albums, 6,000 artists) whose composer tags are made
// multi-valued for the run: get_composers, get_tracks_by_composer of the
// largest composer, repair_artist_links (a first run after every link was
// dropped, then a second one) and audit_library. Each is timed with its
// JSON and printed beside the sqlite3 tool running the same SELECTs
// (captured with their bound values) and beside its goal.
// Writing the catalogue takes minutes: with KAL_BENCH_DB=<file> it is
// written there once and reused (its composer tags are made multi-valued
// once; the repair drops and rebuilds the links on every run).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/library/audit_command.hpp"
#include "commands/library/composer_command.hpp"
#include "commands/library/library_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "service/library/artist_split/rule_cache.hpp"

namespace {

namespace bench = kal::bench;
namespace cmd = kal::commands::library;

constexpr int tracks = 200'000;
constexpr int runs = 5;

// Second names on a third of the tagged tracks, "A / B" pairs on tracks
// without a composer, and one in nine of those pairs again in its own
// spelling order: several composers per tag, in the three separators.
constexpr std::string_view multi_composers =
    "UPDATE library_tracks SET composer = composer || '; Second Composer ' || (rowid % 60) "
    "WHERE composer IS NOT NULL AND rowid % 3 = 0; "
    "UPDATE library_tracks SET composer = 'Orchestre ' || (rowid % 40) || ' / Chœur ' || (rowid % 25) "
    "WHERE composer IS NULL AND rowid % 5 = 0; "
    "UPDATE library_tracks SET composer = 'Chœur ' || (rowid % 25) || ', orchestre ' || (rowid % 40) "
    "WHERE composer LIKE 'Orchestre %' AND rowid % 9 = 0; "
    "UPDATE library_tracks SET composer_lower = kal_lower(composer), "
    "tags = json_set(tags, '$.composer', composer) WHERE composer IS NOT NULL";

template <class T>
std::size_t answered(const kal::Result<T>& r) {
  if (!r) throw std::runtime_error(r.error());
  nlohmann::ordered_json json = *r;
  return json.dump().size();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::test::CatalogueSpec spec;
  spec.libraries = 1;
  spec.tracks_per_library = tracks;
  spec.albums_per_library = 16'000;
  spec.artists = 6'000;
  spec.seed = 7;
  bench::Catalogue f(spec, "SELECT id FROM library WHERE total_tracks = ? LIMIT 1");
  if (kal::test::text_of(*f.pool, "SELECT count(*) FROM library_tracks WHERE composer LIKE 'Orchestre %'") ==
      "0")
    kal::test::exec(*f.pool, multi_composers);
  kal::service::library::artist_split::reload_rules(*f.pool);

  bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();
  std::printf("load: %s\n", bench::load_average_line().c_str());
  std::printf(
      "%d tracks, %s with a composer tag; median of %d runs, ms, with the JSON\n", tracks,
      kal::test::text_of(*f.pool, "SELECT count(*) FROM library_tracks WHERE composer IS NOT NULL").c_str(),
      runs);
  std::printf("%-34s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");

  // A read command: ours, then the statements it ran, by the tool.
  auto read_row = [&](const std::string& what, double goal,
                      const std::function<std::size_t(kal::state::AppState&)>& call) {
    std::size_t bytes = 0;
    const double ours = bench::time_ms(runs, [&] { bytes = call(state); });
    capture.take();
    call(traced);
    const double tool = bench::sqlite3_tool_ms(f.file, capture.take(), work, runs);
    bench::goal_line(what, tool, ours, goal, std::to_string(bytes) + " bytes");
  };

  std::string largest;
  std::uint64_t most = 0;
  read_row("get_composers", 300, [&](kal::state::AppState& s) {
    auto r = cmd::get_composers(s, f.library);
    if (r)
      for (const auto& c : *r)
        if (c.total_tracks > most) most = c.total_tracks, largest = c.name;
    return answered(r);
  });
  read_row("get_tracks_by_composer (" + std::to_string(most) + ")", 300, [&](kal::state::AppState& s) {
    return answered(cmd::get_tracks_by_composer(s, f.library, largest));
  });
  read_row("audit_library", 1000,
           [&](kal::state::AppState& s) { return answered(cmd::audit_library(s, f.library)); });

  // The repair: every link dropped and one main artist in four cleared, so
  // the first run rebuilds them all; the second finds nothing to add.
  kal::test::exec(
      *f.pool,
      "DELETE FROM library_track_artists; UPDATE library_tracks SET artist_id = NULL WHERE rowid % 4 = 0");
  const std::vector<std::string> repair_reads = {
      "SELECT lt.id AS id, lt.library_id AS library_id, lt.artist_id AS artist_id, lc.artist AS artist "
      "FROM library_tracks lt LEFT JOIN library_cache lc ON lc.id = lt.cache_id WHERE (" +
          std::to_string(f.library) + " IS NULL OR lt.library_id = " + std::to_string(f.library) + ");",
      "SELECT name_normalized, id FROM artists;"};
  const double reads_tool = bench::sqlite3_tool_ms(f.file, repair_reads, work, runs);
  kal::service::library::artist_link_repair::ArtistLinkReport first;
  const double first_ms =
      bench::time_ms(1, [&] { first = bench::check(cmd::repair_artist_links(state, f.library)); });
  kal::service::library::artist_link_repair::ArtistLinkReport second;
  const double second_ms =
      bench::time_ms(3, [&] { second = bench::check(cmd::repair_artist_links(state, f.library)); });
  bench::goal_line("repair_artist_links, first run", reads_tool, first_ms, 5000, "beside its two reads");
  bench::goal_line("repair_artist_links, second run", reads_tool, second_ms, 5000, "beside its two reads");
  std::printf(
      "first run: %lld tracks, %lld multi, %lld links, %lld artists, %lld main artists; "
      "second: %lld links\n",
      static_cast<long long>(first.tracks_seen), static_cast<long long>(first.tracks_multi),
      static_cast<long long>(first.links_created), static_cast<long long>(first.artists_created),
      static_cast<long long>(first.main_artist_fixed), static_cast<long long>(second.links_created));
  return 0;
}
