// The settings export and import on a synthetic catalogue of 100,000 tracks
// with 200 playlists of 500 items and 5,000 liked tracks: the export (and
// the file's size), then the preview and the import of that file into a
// fresh database holding the same files, beside the sqlite3 tool running the
// same index query and inserts in one committed transaction from a
// generated script. Goal: the import under 2 s and within 2x of the tool.
//
// With KAL_BENCH_DB=<file> the catalogue is written there once and reused.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "commands/playlist/export_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "service/export/export_service.hpp"
#include "service/export/import_service.hpp"

namespace {

namespace db = kal::platform::db;
namespace fs = std::filesystem;
using kal::bench::check;
using kal::bench::Clock;
using kal::bench::ms_since;
using kal::bench::time_ms;

// Every figure rests on this many samples. The import loop and the sqlite3 loop share the count,
// so both sides of the ratio are medians over equally many runs.
constexpr int runs = 5;

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'. The script and
// VACUUM INTO are built as plain text with no bound parameters, so every text value pasted into
// them has to pass through here.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Turns a failed statement into an exception, so the bench stops rather than timing a
// half-prepared database.
void run(db::Executor ex, const std::string& sql) {
  if (auto r = db::Query(sql).run(ex); !r) throw std::runtime_error(r.error().text());
}

// What an import adds, taken away again.
void clear_user_data(db::Pool& pool) {
  // The deletes commit together, so a run starts either from wholly cleared tables or not at all.
  auto tx = db::Transaction::begin_write(pool).value();
  run(tx, "DELETE FROM playlists");
  run(tx, "DELETE FROM track_liked");
  run(tx, "DELETE FROM settings");
  if (auto r = tx.commit(); !r) throw std::runtime_error(r.error().text());
}

// The import's statements for the tool, from the source's rows (the target
// holds the same track ids): the index query, then every write in one
// transaction.
std::string tool_script(db::Pool& source) {
  // The timeout lets the tool wait up to 20 s for a lock, as the bench keeps its own pool open on
  // the same file. Sending output to /dev/null covers the whole script, so the SELECTs cost their
  // reading and formatting but no terminal time. The index query runs before BEGIN IMMEDIATE,
  // which takes the write lock at once.
  std::string s =
      ".timeout 20000\n.output /dev/null\n"
      "SELECT lt.id, lf.path, lt.title, a.name, la.title FROM library_tracks lt JOIN library_files lf ON "
      "lf.id = "
      "lt.file_id LEFT JOIN library_albums la ON la.id = lt.library_album_id LEFT JOIN artists a ON a.id = "
      "lt.artist_id;\n"
      "BEGIN IMMEDIATE;\n";
  using Pair = std::pair<std::string, std::string>;
  const auto settings = db::Query("SELECT key, value FROM settings ORDER BY key")
                            .fetch_all<Pair>(source,
                                             [](const db::Row& r) {
                                               return db::DbResult<Pair>(Pair(r.get<std::string>(0).value(),
                                                                              r.get<std::string>(1).value()));
                                             })
                            .value();
  // An upsert: a key already in the target takes the source's value instead of failing the insert.
  for (const auto& [key, value] : settings)
    s += "INSERT INTO settings (key, value) VALUES (" + quoted(key) + ", " + quoted(value) +
         ") ON CONFLICT(key) DO UPDATE SET value = excluded.value;\n";
  const auto playlists = db::Query("SELECT id, name, position FROM playlists WHERE profil_id = 1 ORDER BY id")
                             .fetch_all<std::pair<std::int64_t, std::string>>(
                                 source,
                                 [](const db::Row& r) {
                                   return db::DbResult<std::pair<std::int64_t, std::string>>(std::pair(
                                       r.get<std::int64_t>(0).value(), r.get<std::string>(1).value()));
                                 })
                             .value();
  for (const auto& [id, name] : playlists) {
    // The source's id is written as an explicit primary key. That works because the target's
    // playlists are cleared before each run, and it lets the item inserts and the totals below
    // name the playlist without asking for the last inserted id.
    const std::string pid = std::to_string(id);
    // Nothing in the script depends on this lookup's answer; it is there for its cost.
    s += "SELECT id FROM playlists WHERE profil_id = 1 AND name = " + quoted(name) + ";\n";
    s += "INSERT INTO playlists (id, profil_id, library_id, name, description, color, icon, cover, position, "
         "source_id) VALUES (" +
         pid + ", 1, NULL, " + quoted(name) + ", NULL, '#8b5cf6', 'mynaui:music', NULL, 0, 0);\n";
    s += "UPDATE playlists SET is_smart = 0, rules = NULL, is_mix = 0, pinned = 1 WHERE id = " + pid + ";\n";
    // The id breaks ties between equal sort_index values, so the item order is the same each time
    // the script is generated.
    const auto items =
        db::Query("SELECT library_track_id FROM playlist_items WHERE playlist_id = ? ORDER BY sort_index, id")
            .bind(id)
            .fetch_all<std::string>(source)
            .value();
    // Items are renumbered by their place in the list: sort_index values 0, 5 and 9 are written as
    // 0, 1 and 2. OR IGNORE skips a row that breaks a uniqueness rule rather than stopping the
    // statement with an error.
    for (std::size_t i = 0; i < items.size(); ++i)
      s += "INSERT OR IGNORE INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (" + pid +
           ", " + quoted(items[i]) + ", " + std::to_string(i) + ");\n";
    // Has to follow the item inserts, since it counts and sums what they wrote. SUM over no rows
    // is NULL, which COALESCE makes 0 for an empty playlist; the CAST drops the fraction, so 481.3
    // is stored as 481.
    s +=
        "UPDATE playlists SET track_count = (SELECT COUNT(*) FROM playlist_items WHERE playlist_id = " + pid +
        "), duration = (SELECT CAST(COALESCE(SUM(lt.duration), 0) AS INTEGER) FROM playlist_items pi JOIN "
        "library_tracks lt ON lt.id = pi.library_track_id WHERE pi.playlist_id = " +
        pid + "), updated_at = CURRENT_TIMESTAMP WHERE id = " + pid + ";\n";
  }
  // Oldest like first. The INSERT below names no created_at, so the order is carried only by the
  // order of the statements.
  const auto liked = db::Query("SELECT path FROM track_liked WHERE profil_id = 1 ORDER BY created_at, id")
                         .fetch_all<std::string>(source)
                         .value();
  for (const auto& path : liked) {
    s += "SELECT id FROM library_cache WHERE path = " + quoted(path) + " LIMIT 1;\n";
    // A path absent from library_cache still gets its row, with a NULL library_cache_id, because
    // an empty scalar subquery yields NULL.
    s += "INSERT OR IGNORE INTO track_liked (profil_id, path, library_cache_id, source_id) VALUES (1, " +
         quoted(path) + ", (SELECT id FROM library_cache WHERE path = " + quoted(path) + " LIMIT 1), 0);\n";
  }
  return s + "COMMIT;\n";
}

}  // namespace

// The steps build on each other: the seeded source is copied to make the target, the export writes
// the file that the preview and the import read, and the tool's script is generated from the same
// source rows.
int main() {
  // Line buffering shows each result as it is ready, even when the output goes to a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  kal::bench::Catalogue f(kal::bench::browse_catalogue_spec(), kal::bench::find_browse_catalogue);
  auto& pool = *f.pool;
  const std::string lib = std::to_string(f.library);

  // 200 playlists of 500 items, 5,000 likes and a few settings, rebuilt on every run.
  {
    // A reused catalogue still holds the playlists, likes and settings of an earlier run, so they
    // go before new ones are added.
    clear_user_data(pool);
    auto tx = db::Transaction::begin_write(pool).value();
    kal::bench::seed_playlists(tx, f.library, 200, 500, 500);
    // Ordering by the remainder spreads the likes over the library instead of taking its first
    // files. With rowids 1 to 100,000 each remainder occurs 98 or 99 times, so 5,000 likes use up
    // remainders 0 to 49 and part of 50. Adding the rowid to the time gives each file its own
    // created_at.
    run(tx,
        "INSERT INTO track_liked (profil_id, path, library_cache_id, created_at) SELECT 1, lf.path, "
        "lt.cache_id, "
        "datetime(1700000000 + lf.rowid, 'unixepoch') FROM library_files lf JOIN library_tracks lt ON "
        "lt.file_id = "
        "lf.id WHERE lf.library_id = " +
            lib + " ORDER BY lf.rowid % 1013 LIMIT 5000");
    run(tx,
        "INSERT INTO settings (key, value) VALUES ('theme', 'sombre'), ('volume', '0.8'), ('langue', 'fr')");
    if (auto r = tx.commit(); !r) throw std::runtime_error(r.error().text());
    // Moves the seeded rows from the log into the database file and empties the log. It comes
    // after the commit because a checkpoint cannot run inside the write transaction.
    kal::test::exec(pool, "PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // The fresh installation: the same files, none of the user data.
  kal::test::TempDir work;
  const fs::path target_file = work.path() / "target.db";
  // VACUUM INTO refuses a target that already has content and cannot run inside a transaction,
  // hence the new folder and the call on the pool.
  run(pool, "VACUUM INTO " + quoted(target_file.string()));
  kal::state::AppState source, target;
  source.pool = f.pool;
  target.pool = kal::test::open_program_database(target_file);
  // The copy brought the playlists, likes and settings along. Clearing them leaves the library
  // rows with the source's track ids, which the generated script relies on.
  clear_user_data(*target.pool);

  std::printf(
      "100,000 tracks, 200 playlists of 500 items, 5,000 likes; median of %d runs, ms; load average %s\n",
      runs, kal::bench::load_average_line().c_str());
  std::printf("%-34s %9s %9s %8s\n", "", "sqlite3", "ours", "ratio");

  const fs::path file = work.path() / "export.json";
  kal::service::export_::ExportSummary summary;
  // Each run writes the same path; the file left by the last one is the input of everything below.
  const double exported =
      time_ms(runs, [&] { summary = check(kal::service::export_::export_service::export_to(pool, file)); });
  std::printf("%-34s %9s %9.1f %8s  %llu bytes, %llu tracks, %llu liked\n", "export", "-", exported, "-",
              static_cast<unsigned long long>(summary.bytes), static_cast<unsigned long long>(summary.tracks),
              static_cast<unsigned long long>(summary.liked));

  kal::service::export_::ImportReport report;
  const double previewed = time_ms(runs, [&] {
    report = check(kal::commands::playlist::preview_import(target, file.string(), std::nullopt));
  });
  std::printf("%-34s %9s %9.1f %8s  %llu by path, %llu missing\n", "preview_import", "-", previewed, "-",
              static_cast<unsigned long long>(report.tracks_matched_by_path),
              static_cast<unsigned long long>(report.tracks_missing));

  // Where the time goes: reading and checking the file, the index, the apply.
  {
    namespace import_service = kal::service::export_::import_service;
    // Text and bundle live outside the lambdas because each step feeds the next: the last text
    // read is what read_bundle parses, and the last bundle is what apply receives.
    std::string text;
    const double read = time_ms(runs, [&] { text = check(import_service::read_text(file.string())); });
    kal::service::export_::ExportBundle bundle;
    const double parsed = time_ms(runs, [&] { bundle = check(import_service::read_bundle(text)); });
    const double indexed = time_ms(runs, [&] { (void)import_service::build_index(*target.pool).value(); });
    const double dry =
        time_ms(runs, [&] { (void)import_service::apply(*target.pool, bundle, {}, true).value(); });
    std::printf("%-34s %9s %9.1f %8s\n", "  read the file", "-", read, "-");
    std::printf("%-34s %9s %9.1f %8s\n", "  read_bundle", "-", parsed, "-");
    std::printf("%-34s %9s %9.1f %8s\n", "  build_index", "-", indexed, "-");
    std::printf("%-34s %9s %9.1f %8s\n", "  apply, dry run", "-", dry, "-");
  }

  std::vector<double> ours;
  for (int r = 0; r < runs; ++r) {
    // Clearing happens before the clock starts, so its cost stays out of the figure and each run
    // inserts into empty tables.
    clear_user_data(*target.pool);
    const auto start = Clock::now();
    // Replaces the preview's report, so the counts in the goal line are those of the last real
    // import.
    report =
        check(kal::commands::playlist::import_settings_and_playlists(target, file.string(), std::nullopt));
    ours.push_back(ms_since(start));
  }

  // The tool, the same writes committed, from a script; each run starts from
  // the same empty user data.
  const fs::path script = work.path() / "import.sql";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before sqlite3 reads it. Generating the text is not timed.
  std::ofstream(script) << tool_script(pool);
  std::vector<double> tool;
  const std::string command = "sqlite3 '" + target_file.string() + "' < '" + script.string() + "'";
  for (int r = 0; r < runs; ++r) {
    clear_user_data(*target.pool);
    const auto start = Clock::now();
    // The tool's time also covers starting the shell and sqlite3, opening the database and parsing
    // the script.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sqlite3 failed");
    tool.push_back(ms_since(start));
  }
  kal::bench::goal_line("import_settings_and_playlists", kal::bench::median(tool), kal::bench::median(ours),
                        2000,
                        std::to_string(report.playlists_created) + " playlists, " +
                            std::to_string(report.tracks_matched_by_path) + " items, " +
                            std::to_string(report.liked) + " liked");
  target.pool->close();
  std::printf("load average at the end: %s\n", kal::bench::load_average_line().c_str());
  return 0;
}
