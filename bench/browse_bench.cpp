// The browsing views on a synthetic catalogue of 100,000 tracks (8,000
// albums, 3,000 artists): the album and artist grids of the whole library,
// one album's and one artist's tracks, album and artist pages, a page of an
// artist's tracks, and the folder and path lists of a folder of 1,000
// tracks. Each command is timed with its JSON and printed beside the same
// statements (captured with their bound values) run by the sqlite3 tool, and
// beside its goal.
//
// The 1,000-track folder is made for the run (1,000 files moved under a
// folder row of their own) and put back afterwards. Writing the catalogue
// takes a while: with KAL_BENCH_DB=<file> it is written there once and
// reused by later runs. KAL_BENCH_ONLY=<text> runs only the rows whose name
// holds it; with KAL_BENCH_PLANS set, each row's statements are followed by
// their plans.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench_support.hpp"
#include "commands/library/album_view_command.hpp"
#include "commands/library/artist_view_command.hpp"
#include "commands/library/track_browse_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "repository/library/library_track_repository.hpp"

namespace {

namespace bench = kal::bench;
namespace cmd = kal::commands::library;

constexpr int tracks = 100'000;
constexpr int runs = 5;

// The folder of the run: its row and the old place of the files moved into it.
constexpr std::string_view folder_setup =
    "CREATE TABLE bench_folder AS SELECT id, path, library_dir_id FROM library_files WHERE library_id = ?1 "
    "ORDER BY path LIMIT 1000; "
    "INSERT INTO library_dirs (id, library_id, path, name, scan_status, created_at, updated_at) "
    "VALUES ('bench-folder', ?1, ?2, 'Bench', 'completed', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP); "
    "UPDATE library_files SET library_dir_id = 'bench-folder', path = ?2 || '/' || "
    "substr(path, length(?3) + 2) WHERE id IN (SELECT id FROM bench_folder); "
    "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr std::string_view folder_restore =
    "UPDATE library_files SET path = (SELECT b.path FROM bench_folder b WHERE b.id = library_files.id), "
    "library_dir_id = (SELECT b.library_dir_id FROM bench_folder b WHERE b.id = library_files.id) "
    "WHERE id IN (SELECT id FROM bench_folder); "
    "DELETE FROM library_dirs WHERE id = 'bench-folder'; DROP TABLE bench_folder; PRAGMA wal_checkpoint(TRUNCATE)";

std::string bound(std::string_view script, std::int64_t library, const std::string& folder, const std::string& root) {
  std::string s = bench::replace_all(std::string(script), "?1", std::to_string(library));
  s = bench::replace_all(s, "?2", "'" + folder + "'");
  return bench::replace_all(s, "?3", "'" + root + "'");
}

// The JSON text a record answer becomes, as the dispatcher writes it.
template <class T>
std::size_t answered(const kal::Result<T>& r) {
  if (!r) throw std::runtime_error(r.error());
  if constexpr (std::is_same_v<T, kal::commands::handler::JsonText>) {
    return r->text.size();
  } else {
    nlohmann::ordered_json json = *r;
    return json.dump().size();
  }
}

}  // namespace

int main() {
  kal::test::CatalogueSpec spec;
  spec.libraries = 1;
  spec.tracks_per_library = tracks;
  spec.albums_per_library = 8'000;
  spec.artists = 3'000;
  spec.seed = 5;
  bench::Catalogue f(spec, "SELECT id FROM library WHERE total_tracks = ? LIMIT 1");
  const std::string lib = std::to_string(f.library);
  const std::string root = kal::test::text_of(*f.pool, "SELECT path FROM library_dirs WHERE library_id = " + lib +
                                                           " AND id != 'bench-folder' LIMIT 1");
  const std::string folder = root + "/Bench";
  if (kal::test::text_of(*f.pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'bench_folder'") != "0")
    kal::test::exec(*f.pool, folder_restore);  // left by a run that did not end
  kal::test::exec(*f.pool, bound(folder_setup, f.library, folder, root));

  bench::Capture capture(f.pool->connect_options());
  kal::state::AppState state;
  state.pool = f.pool;
  kal::state::AppState traced;
  traced.pool = capture.pool();
  const auto work = f.dir.path();

  // The busiest artist and album: the longest lists of one key.
  const std::string artist = kal::test::text_of(
      *f.pool, "SELECT artist_id FROM library_tracks WHERE library_id = " + lib +
                   " GROUP BY artist_id ORDER BY COUNT(*) DESC, artist_id LIMIT 1");
  const std::string link = kal::test::text_of(
      *f.pool, "SELECT id FROM library_artists WHERE library_id = " + lib + " AND artist_id = '" + artist + "'");
  const std::string album = kal::test::text_of(
      *f.pool, "SELECT library_album_id FROM library_tracks WHERE library_id = " + lib +
                   " GROUP BY library_album_id ORDER BY COUNT(*) DESC, library_album_id LIMIT 1");

  std::printf("%d tracks; median of %d runs, ms; the command's time includes its JSON\n", tracks, runs);
  std::printf("%-44s %10s %9s %9s %7s %6s\n", "", "bytes", "sqlite3", "command", "ratio", "goal");
  const char* only = std::getenv("KAL_BENCH_ONLY");
  auto row = [&](const std::string& what, double goal, const std::function<std::size_t(kal::state::AppState&)>& call) {
    if (only && *only && what.find(only) == std::string::npos) return;
    std::size_t bytes = 0;
    const double ours = bench::time_ms(runs, [&] { bytes = call(state); });
    capture.take();
    call(traced);
    const auto statements = capture.take();
    const double tool = bench::sqlite3_tool_ms(f.file, statements, work, runs);
    const std::string target = goal > 0 ? std::to_string(static_cast<int>(goal)) + (ours <= goal ? "" : " over") : "-";
    std::printf("%-44s %10zu %9.2f %9.2f %6.2fx %6s\n", what.c_str(), bytes, tool, ours,
                tool > 0 ? ours / tool : 0.0, target.c_str());
    if (!std::getenv("KAL_BENCH_PLANS")) return;
    for (const std::string& sql : statements) {
      auto steps = kal::platform::db::Query("EXPLAIN QUERY PLAN " + sql)
                       .fetch_all<std::string>(*f.pool, [](const kal::platform::db::Row& r) {
                         return r.get<std::string>(3);
                       });
      if (!steps) throw std::runtime_error(steps.error().text());
      for (const std::string& step : *steps) std::printf("    plan: %s\n", step.c_str());
    }
  };

  const std::int64_t id = f.library;
  row("get_albums (whole library)", 300, [&](auto& s) { return answered(cmd::get_albums(s, id, std::nullopt)); });
  row("get_albums missingCover", 300, [&](auto& s) { return answered(cmd::get_albums(s, id, true)); });
  row("get_artists (whole library)", 300, [&](auto& s) { return answered(cmd::get_artists(s, id)); });
  row("get_tracks_by_album", 20, [&](auto& s) { return answered(cmd::get_tracks_by_album(s, id, album)); });
  row("get_album", 20, [&](auto& s) { return answered(cmd::get_album(s, album)); });
  row("get_tracks_by_artist", 20, [&](auto& s) { return answered(cmd::get_tracks_by_artist(s, id, artist)); });
  row("get_tracks_by_artist_paginated 20 @0", 20, [&](auto& s) {
    return answered(cmd::get_tracks_by_artist_paginated(s, id, artist, std::nullopt, std::nullopt));
  });
  row("get_albums_by_artist", 20, [&](auto& s) { return answered(cmd::get_albums_by_artist(s, id, artist)); });
  row("get_artist (library artist id)", 20, [&](auto& s) { return answered(cmd::get_artist(s, link)); });
  row("get_artist (artist id)", 20, [&](auto& s) { return answered(cmd::get_artist(s, artist)); });
  row("get_tracks_by_dir (1,000 tracks)", 20,
      [&](auto& s) { return answered(cmd::get_tracks_by_dir(s, id, "bench-folder")); });
  // The rows alone, without their JSON: the part of the time the statement and the records take.
  row("  its rows alone", 0, [&](auto& s) {
    auto rows = kal::repository::library::LibraryTrackRepository::find_tracks_by_dir_id(s.pool, id, "bench-folder");
    if (!rows) throw std::runtime_error(rows.error().text());
    return rows->size();
  });
  {
    // And their JSON alone, from rows read once.
    auto rows = kal::repository::library::LibraryTrackRepository::find_tracks_by_dir_id(f.pool, id, "bench-folder");
    if (!rows) throw std::runtime_error(rows.error().text());
    std::size_t bytes = 0;
    const double ms = bench::time_ms(runs * 4, [&] { bytes = kal::mapper::library::track_list_json(*rows)->size(); });
    if (!only || !*only || std::string("  its JSON alone").find(only) != std::string::npos)
      std::printf("%-44s %10zu %9s %9.2f\n", "  its JSON alone", bytes, "-", ms);
  }
  row("get_tracks_under_path (1,000 tracks)", 20,
      [&](auto& s) { return answered(cmd::get_tracks_under_path(s, id, folder)); });
  row("get_tracks_under_path (whole library)", 0,
      [&](auto& s) { return answered(cmd::get_tracks_under_path(s, id, root)); });

  kal::test::exec(*f.pool, folder_restore);
  return 0;
}
