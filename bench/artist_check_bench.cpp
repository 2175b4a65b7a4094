// The online artist check on a synthetic catalogue of 100,000 tracks and
// 3,000 artists with about 800 doubtful credits, against the fake catalogue
// on loopback (half of the names known to it), with the pacing and the retry
// waits at 0. Beside the figures, the sqlite3 tool runs the credit listing
// and one search of the tracks mentioning a name.
// Goals: candidates under 300 ms; the per-name p95 of our own work (time
// inside requests taken out) under 20 ms; the closing relink under 2 s;
// artist_rule_set for a name on 2,000 tracks under 500 ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/library/artist_split_command.hpp"
#include "helper/task/throttle.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/library/artist_split/check.hpp"
#include "service/library/artist_split/relink.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "support/fake_catalogue.hpp"

namespace {

using kal::bench::check;
using kal::bench::Clock;
using kal::bench::ms_since;
using kal::bench::time_ms;
namespace db = kal::platform::db;
namespace split = kal::service::library::artist_split;

constexpr int runs = 5;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

template <class T>
void must(const db::DbResult<T>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

std::vector<std::string> column(db::Pool& pool, const std::string& sql) {
  return db::Query(sql).fetch_all<std::string>(pool).value();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::unsetenv("KAL_BENCH_DB");  // the run writes rules and links: always a fresh catalogue
  kal::test::CatalogueSpec spec = kal::bench::browse_catalogue_spec();
  spec.doubtful_every = 110;
  kal::bench::Catalogue f(spec, kal::bench::find_browse_catalogue);
  kal::state::AppState state;
  state.pool = f.pool;
  split::reload_rules(*f.pool);
  std::printf("load: %s\n", kal::bench::load_average_line().c_str());

  // candidates, beside the listing of the distinct local credits.
  const std::string distinct_sql =
      "SELECT DISTINCT lc.artist FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id "
      "WHERE lc.artist IS NOT NULL AND TRIM(lc.artist) <> '' AND lc.path NOT LIKE '%://%';";
  std::vector<std::string> names;
  const double candidates_ms = time_ms(runs, [&] { names = check(split::candidates(*f.pool)); });
  const double distinct_tool = kal::bench::sqlite3_tool_ms(f.file, {distinct_sql}, f.dir.path(), runs);

  // The fake knows every other name whole; the pieces of the others are
  // artists of the library, or not.
  kal::test::TempDir fake_dir;
  kal::test::FakeCatalogue fake(fake_dir.path());
  kal::platform::json::Json artists = kal::platform::json::Json::array();
  for (std::size_t i = 0; i < names.size(); i += 2) artists.push_back({{"name", names[i]}});
  fake.set_fixture({{"routes", {{"/ws/2/artist", {{"artist_search", true}}}}}, {"artists", artists}});
  must(kal::repository::settings::SettingsRepository::set(*f.pool, "musicbrainz_api_base",
                                                          fake.base() + "/ws/2"));

  // The whole run: per name, the time from its start to the next one's, less
  // the time spent inside requests.
  kal::helper::task::Throttle unpaced{Clock::duration::zero()};
  Clock::duration in_requests{};
  std::size_t requests = 0;
  std::vector<Clock::time_point> starts;
  std::vector<Clock::duration> request_marks;
  split::CheckOptions options;
  options.timing = {&unpaced, std::chrono::milliseconds(0), [](std::chrono::milliseconds) {}, {}};
  options.timing.on_request = [&](Clock::duration d) {
    in_requests += d;
    ++requests;
  };
  options.on_name = [&](const std::string&) {
    starts.push_back(Clock::now());
    request_marks.push_back(in_requests);
  };
  std::vector<double> per_name;
  Clock::time_point loop_end;
  const auto run_start = Clock::now();
  const std::int64_t run_id = check(split::check(
      *f.pool, names,
      [&](const split::CheckProgress& p) {
        if (p.decision && p.done == p.total) loop_end = Clock::now();
      },
      options));
  const auto run_end = Clock::now();
  const double run_ms = std::chrono::duration<double, std::milli>(run_end - run_start).count();
  // From the last stored rule to the end: finishing the row, reloading the
  // rule cache and the closing relink.
  const double closing_ms = std::chrono::duration<double, std::milli>(run_end - loop_end).count();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto end = i + 1 < starts.size() ? starts[i + 1] : loop_end;
    const auto spent = (i + 1 < request_marks.size() ? request_marks[i + 1] : in_requests) - request_marks[i];
    per_name.push_back(std::chrono::duration<double, std::milli>(end - starts[i] - spent).count());
  }

  const auto split_names =
      column(*f.pool, "SELECT name FROM artist_split_rules WHERE decision = 'split' AND run_id = " +
                          std::to_string(run_id));
  const std::string needle = split_names.empty() ? std::string("x") : split_names.front();
  const std::string mentioning_sql =
      "SELECT lt.id, lt.library_id, lt.artist_id, lc.artist, lt.tags, lc.path FROM library_tracks lt "
      "JOIN library_cache lc ON lc.id = lt.cache_id WHERE lc.path NOT LIKE '%://%' AND "
      "INSTR(kal_lower(lc.artist), '" +
      kal::bench::replace_all(kal::repository::library::rule_key(needle), "'", "''") + "') > 0;";
  const double mentioning_tool = kal::bench::sqlite3_tool_ms(f.file, {mentioning_sql}, f.dir.path(), runs);

  // A user's decision for a name on 2,000 tracks, split and whole in turn.
  must(db::Query("UPDATE library_cache SET artist = 'Rule & Set' WHERE id IN "
                 "(SELECT cache_id FROM library_tracks ORDER BY id LIMIT 2000)")
           .run(*f.pool));
  // Where a user's decision goes: reading the mentioning tracks, and the
  // recount of the library's artist totals (rolled back).
  const double rule_read_ms = time_ms(runs, [&] {
    must(kal::repository::library::ArtistSplitRepository::tracks_mentioning(*f.pool, "Rule & Set"));
  });
  const double recount_ms = time_ms(runs, [&] {
    auto tx = db::Transaction::begin_write(*f.pool).value();
    must(kal::repository::library::LibraryArtistRepository::recount_tracks(tx, f.library));
  });
  // The per-track writes of that relink, rolled back: the main artist (with
  // its list keys), then the links.
  const auto rule_tracks = column(*f.pool,
                                  "SELECT lt.id || char(9) || lt.artist_id FROM library_tracks lt "
                                  "JOIN library_cache lc ON lc.id = lt.cache_id "
                                  "WHERE lc.artist = 'Rule & Set' AND lt.artist_id IS NOT NULL");
  auto per_track = [&](bool links) {
    return time_ms(1, [&] {
      auto tx = db::Transaction::begin_write(*f.pool).value();
      for (const std::string& row : rule_tracks) {
        const std::string id = row.substr(0, row.find('\t')), artist = row.substr(row.find('\t') + 1);
        if (!links) {
          must(kal::repository::library::LibraryTrackRepository::set_artist(tx, id, artist));
          continue;
        }
        must(kal::repository::library::delete_track_artists(tx, id));
        must(kal::repository::library::LibraryTrackArtistRepository::insert_library_track_artist(
            tx, f.library, id, artist));
      }
    });
  };
  const double set_artist_ms = per_track(false), links_ms = per_track(true);
  int turn = 0;
  const double rule_ms = time_ms(runs, [&] {
    const bool split_it = turn++ % 2 == 0;
    auto r = kal::commands::library::artist_rule_set(
        state, "Rule & Set", split_it ? "split" : "whole",
        split_it ? std::vector<std::string>{"Rule", "Set"} : std::vector<std::string>{});
    if (!r) throw std::runtime_error(r.error());
  });
  const std::string rule_mentioning =
      kal::bench::replace_all(mentioning_sql, kal::repository::library::rule_key(needle), "rule & set");

  std::printf("%zu names, %zu requests (%.2f per name), run %.0f ms, of which %.0f ms inside requests\n",
              names.size(), requests, names.empty() ? 0.0 : static_cast<double>(requests) / names.size(),
              run_ms, std::chrono::duration<double, std::milli>(in_requests).count());
  std::printf("%-34s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");
  kal::bench::goal_line("candidates", distinct_tool, candidates_ms, 300, "beside SELECT DISTINCT");
  kal::bench::goal_line("per name p50 (own work)", mentioning_tool, percentile(per_name, 0.5), 20,
                        "beside one tracks_mentioning");
  kal::bench::goal_line("per name p95 (own work)", mentioning_tool, percentile(per_name, 0.95), 20,
                        "beside one tracks_mentioning");
  kal::bench::goal_line("closing relink (" + std::to_string(split_names.size()) + " names)",
                        mentioning_tool * static_cast<double>(split_names.size()), closing_ms, 2000,
                        "beside one tracks_mentioning per name");
  kal::bench::goal_line("artist_rule_set (2,000 tracks)",
                        kal::bench::sqlite3_tool_ms(f.file, {rule_mentioning}, f.dir.path(), runs), rule_ms,
                        500, "beside its tracks_mentioning");
  std::printf("artist_rule_set: its track read %.0f ms, the artist recount %.0f ms, the rest %.0f ms\n",
              rule_read_ms, recount_ms, rule_ms - rule_read_ms - recount_ms);
  std::printf(
      "  of the rest, for %zu tracks: set_artist with its list keys %.0f ms, links rewritten %.0f ms\n",
      rule_tracks.size(), set_artist_ms, links_ms);
  return 0;
}
