// M3U import and export and the sidebar's cover mosaics on a synthetic
// catalogue of 100,000 tracks, each beside the sqlite3 tool running the
// statements of the call: the import's index query and its inserts (rolled
// back), the export's track listing, the sidebar's cover statements.
// Goals: the import of 10,000 entries (half exact, a quarter by tail, a
// quarter missing) under 1 s; the export of 10,000 tracks under 300 ms;
// get_sidebar_covers with 50 playlists of 500 items, 5,000 likes and 5,000
// recent files under 100 ms.
//
// With KAL_BENCH_DB=<file> the catalogue is written there once and reused.
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/playlist/sidebar_command.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "service/playlist/m3u_service.hpp"

namespace {

using kal::bench::check;
using kal::bench::time_ms;
namespace db = kal::platform::db;
namespace m3u = kal::service::playlist::m3u_service;

constexpr int runs = 7;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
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
  auto& pool = *f.pool;

  // 50 playlists of 500 items and one of 10,000, 5,000 likes and 5,000
  // recent files: rebuilt on every run.
  {
    auto tx = db::Transaction::begin_write(pool).value();
    auto run = [&](const std::string& sql) {
      if (auto r = db::Query(sql).run(tx); !r) throw std::runtime_error(r.error().text());
    };
    run("DELETE FROM playlists");
    run("DELETE FROM track_liked");
    run("DELETE FROM recent_files");
    kal::bench::seed_playlists(tx, f.library, 51, 500, 10000);
    run("INSERT INTO track_liked (profil_id, path, created_at) SELECT 1, lf.path, datetime(1700000000 + "
        "lf.rowid, 'unixepoch') FROM library_files lf WHERE lf.library_id = " +
        lib + " ORDER BY lf.rowid % 1013 LIMIT 5000");
    run("INSERT INTO recent_files (profil_id, path, last_played_at) SELECT 1, lf.path, datetime(1700000000 + "
        "lf.rowid, 'unixepoch') FROM library_files lf WHERE lf.library_id = " +
        lib + " ORDER BY lf.rowid % 1019 LIMIT 5000");
    if (auto r = tx.commit(); !r) throw std::runtime_error(r.error().text());
  }
  // The playlist limits the list to the 50 playlists of the sidebar.
  const std::int64_t big = 51;

  // The file to import: 5,000 exact paths, 2,500 by their tail, 2,500 unknown.
  const auto paths = db::Query("SELECT lf.path FROM library_files lf WHERE lf.library_id = " + lib +
                               " ORDER BY lf.rowid % 997 LIMIT 7500")
                         .fetch_all<std::string>(pool)
                         .value();
  std::string text = "#EXTM3U\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& p = paths[i];
    if (i < 5000) {
      text += p + "\n";
    } else {
      const auto cut = p.rfind('/', p.rfind('/') - 1);
      text += "C:\\Elsewhere" + p.substr(cut) + "\n";
    }
  }
  for (int i = 0; i < 2500; ++i) text += "/nowhere/Missing " + std::to_string(i) + "/track.flac\n";
  const auto list = f.dir.path() / "import.m3u8";
  std::ofstream(list) << text;

  std::printf("100,000 tracks; median of %d runs, ms; load average %s\n", runs,
              kal::bench::load_average_line().c_str());
  std::printf("%-34s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");

  // Import: each run makes one more playlist, removed again afterwards.
  {
    m3u::M3uImport last;
    const double ours = time_ms(runs, [&] { last = check(m3u::import(pool, 1, list.string())); });
    // The tool: the index query, then the playlist and its items in a
    // transaction it rolls back.
    const auto ids =
        db::Query("SELECT library_track_id FROM playlist_items WHERE playlist_id = ? ORDER BY sort_index")
            .bind(last.playlist_id)
            .fetch_all<std::string>(pool)
            .value();
    std::vector<std::string> tool = {
        "SELECT lf.path, lt.id FROM library_files lf JOIN library_tracks lt ON lt.file_id = lf.id JOIN "
        "library l ON "
        "l.id = lf.library_id WHERE l.profil_id = 1 AND l.server_id IS NULL",
        "SELECT name FROM playlists WHERE profil_id = 1", "BEGIN IMMEDIATE",
        "INSERT INTO playlists (profil_id, name, color, icon, position, source_id) VALUES (1, 'import', "
        "'#8b5cf6', 'mynaui:music', 0, 0)"};
    for (std::size_t i = 0; i < ids.size(); ++i)
      tool.push_back(
          "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES "
          "(last_insert_rowid_playlist, " +
          quoted(ids[i]) + ", " + std::to_string(i) + ")");
    for (auto& s : tool) {
      const auto at = s.find("last_insert_rowid_playlist");
      if (at != std::string::npos) s.replace(at, 26, "(SELECT max(id) FROM playlists)");
    }
    tool.push_back("ROLLBACK");
    if (auto r = db::Query("DELETE FROM playlists WHERE id > ?").bind(big).run(pool); !r)
      throw std::runtime_error(r.error().text());
    const double tool_ms = kal::bench::sqlite3_tool_ms(f.file, tool, f.dir.path(), runs, nullptr, false);
    kal::bench::goal_line(
        "import 10,000 entries", tool_ms, ours, 1000,
        "added " + std::to_string(last.added) + ", missing " + std::to_string(last.missing));
  }

  struct Case {
    const char* label;
    double goal;
    std::function<std::string(kal::state::AppState&)> call;  // a note on the answer
  };
  const auto dest = f.dir.path() / "export.m3u8";
  const Case cases[] = {
      {"export 10,000 tracks", 300,
       [&](kal::state::AppState& s) {
         const auto r = check(m3u::export_playlist(*s.pool, big, dest));
         return "written " + std::to_string(r.written);
       }},
      {"get_sidebar_covers", 100,
       [](kal::state::AppState& s) {
         const auto r = check(kal::commands::playlist::get_sidebar_covers(s, 1, std::nullopt));
         return std::to_string(r.size()) + " mosaics";
       }},
  };
  for (const Case& c : cases) {
    std::string note;
    const double ours = time_ms(runs, [&] { note = c.call(state); });
    capture.take();
    c.call(traced);
    const double tool = kal::bench::sqlite3_tool_ms(f.file, capture.take(), f.dir.path(), runs);
    kal::bench::goal_line(c.label, tool, ours, c.goal, note);
  }
  std::printf("load average at the end: %s\n", kal::bench::load_average_line().c_str());
  return 0;
}
