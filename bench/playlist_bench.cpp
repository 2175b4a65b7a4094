// The playlist listing and track views on a synthetic catalogue of 100,000
// tracks with 200 plain playlists of 500 items and one of 5,000, each beside
// the sqlite3 tool running the statements the call ran (captured with their
// values). The smart-playlist engine is a stand-in answering 1,200 track ids,
// so the mix measures the rows, the order and the spread, not the rules.
// Goals: get_playlists under 50 ms; the 5,000-item view under 150 ms; the
// mix and the view of 5,000 paths under 200 ms.
//
// With KAL_BENCH_DB=<file> the catalogue is written there once and reused.
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/playlist/playlist_command.hpp"
#include "commands/playlist/playlist_view_command.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "service/playlist/smart_port.hpp"

namespace {

using kal::bench::check;
using kal::bench::time_ms;
namespace db = kal::platform::db;

constexpr int runs = 11;

std::vector<std::string> column(db::Pool& pool, const std::string& sql) {
  return db::Query(sql).fetch_all<std::string>(pool).value();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::bench::Catalogue f(kal::bench::browse_catalogue_spec(), kal::bench::find_browse_catalogue);
  kal::bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state, traced;
  state.pool = f.pool;
  traced.pool = capture.pool();
  const std::string lib = std::to_string(f.library);

  // 200 playlists of 500 tracks, one of 5,000, a mix: rebuilt on every run.
  {
    auto tx = db::Transaction::begin_write(*f.pool).value();
    auto run = [&](const std::string& sql) {
      if (auto r = db::Query(sql).run(tx); !r) throw std::runtime_error(r.error().text());
    };
    run("DELETE FROM playlists");
    kal::bench::seed_playlists(tx, f.library, 201, 500, 5000);
    run("INSERT INTO playlists (id, profil_id, name, position, is_smart, is_mix, rules) VALUES "
        "(300, 1, 'Mix', 300, 1, 1, '{\"limit\":{\"count\":50,\"sort\":\"random\"}}')");
    if (auto r = tx.commit(); !r) throw std::runtime_error(r.error().text());
  }
  const auto engine_ids = column(*f.pool, "SELECT id FROM library_tracks WHERE library_id = " + lib +
                                              " ORDER BY rowid % 977 LIMIT 1200");
  kal::service::playlist::SmartPort engine;
  engine.evaluate =
      [&](db::Pool&, std::string_view, std::optional<std::int64_t>, std::int64_t id,
          std::optional<std::int64_t>) -> kal::Result<std::vector<kal::mapper::playlist::PlaylistTrackView>> {
    std::vector<kal::mapper::playlist::PlaylistTrackView> out(engine_ids.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].playlist_id = id;
      out[i].library_track_id = engine_ids[i];
    }
    return out;
  };
  engine.count = [](db::Pool&, std::string_view, std::optional<std::int64_t>) -> kal::Result<std::int64_t> {
    return 1200;
  };
  kal::service::playlist::install_smart_port(std::move(engine));
  const auto paths =
      column(*f.pool,
             "SELECT lf.path FROM library_files lf JOIN library_tracks lt ON lt.file_id = lf.id "
             "WHERE lt.library_id = " +
                 lib + " ORDER BY lf.rowid % 1009 LIMIT 5000");

  std::printf("100,000 tracks, 201 playlists; median of %d runs, ms; load average %s\n", runs,
              kal::bench::load_average_line().c_str());
  std::printf("%-34s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");
  struct Case {
    const char* label;
    double goal;
    std::function<std::size_t(kal::state::AppState&)> call;  // the answer's bytes
  };
  const Case cases[] = {
      {"get_playlists", 50,
       [](kal::state::AppState& s) {
         return kal::platform::json::Json(check(kal::commands::playlist::get_playlists(s, 1, std::nullopt)))
             .dump()
             .size();
       }},
      {"get_playlist_tracks_view 5,000", 150,
       [](kal::state::AppState& s) {
         return check(kal::commands::playlist::get_playlist_tracks_view(s, 201)).text.size();
       }},
      {"mix N = 50 of 1,200", 200,
       [](kal::state::AppState& s) {
         return check(kal::commands::playlist::get_playlist_tracks_view(s, 300)).text.size();
       }},
      {"get_tracks_view_by_paths 5,000", 200,
       [&](kal::state::AppState& s) {
         return check(kal::commands::playlist::get_tracks_view_by_paths(s, paths)).text.size();
       }},
  };
  for (const Case& c : cases) {
    std::size_t bytes = 0;
    const double ours = time_ms(runs, [&] { bytes = c.call(state); });
    capture.take();
    c.call(traced);
    const double tool = kal::bench::sqlite3_tool_ms(f.file, capture.take(), f.dir.path(), runs);
    kal::bench::goal_line(c.label, tool, ours, c.goal, "answer " + std::to_string(bytes / 1000) + " kB");
  }
  std::printf("load average at the end: %s\n", kal::bench::load_average_line().c_str());
  return 0;
}
