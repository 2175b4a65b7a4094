// The remote library sync of import_bench's uniform tree, served by the
// Subsonic front of the tests from pages rendered once (the same songs, tags
// and cover files as the tree), beside the local first import of the tree
// and a curl run over the same pages and covers (the network floor), all in
// one run. Phases: first sync, unchanged re-sync, re-sync after 1 % of the
// songs changed on the server, and the account's removal. For each: time,
// songs per second, the split (listing, writes with their covers, regroup,
// favourites, playlists), statements, the longest write lock and peak RSS
// above the idle program; then the goals. The Jellyfin stand-in of the tests
// follows with as many generated songs (first sync and unchanged re-sync,
// without a goal).
//
// KAL_BENCH_ALBUMS sets the tree's size (10 tracks an album; default 200,
// the goals are set for 2000); KAL_BENCH_CACHE the folder the tree is kept
// in (else bench-cache in the build folder); KAL_BENCH_KEEP=1 keeps the work
// folder. Each phase runs in a child process of its own, so its peak memory
// is its own.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "commands/network/server_command.hpp"
#include "import_trees.hpp"
#include "migrations/migrations_support.hpp"
#include "service/external_server/server_port.hpp"
#include "service/external_server/sync_service.hpp"
#include "service/library/import/folder_import.hpp"
#include "service/library/import/import_guard.hpp"
#include "state/app_state.hpp"
#include "support/catalogue_dump.hpp"
#include "support/jellyfin_peer.hpp"
#include "support/process.hpp"
#include "support/subsonic_peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
namespace ext = kal::service::external_server;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- What a child measures of its own run through the statements of its main thread.

struct Probe {
  // The thread whose statements are counted; `on_statement` ignores the others. The fields without
  // atomics rely on that.
  std::thread::id thread;
  Clock::time_point start;
  std::atomic<long> statements{0};
  // Set from a BEGIN until the first statement after its COMMIT or ROLLBACK; empty when no
  // transaction is open.
  std::optional<Clock::time_point> lock_since;
  // The last statement seen was a COMMIT or ROLLBACK whose end is not known yet.
  bool committed = false;
  double longest_lock = 0;
  // Set by the sync's progress event once the last chunk is reported; until then no step is
  // marked.
  bool chunks_done = false;
  // Seconds since start at the first statement of each later step.
  std::map<std::string, double> marks;
  // The one step looked for at present. Steps are found strictly in the order of the table in
  // `on_statement`.
  std::string next_mark = "regroup";
};
// Global because neither the connection hook nor the trace callback is given a context here.
Probe probe;

// Ends the open lock interval at `now` and keeps it if it is the longest so far. Does nothing when
// no interval is open, so a stray COMMIT is harmless.
void close_lock(Clock::time_point now) {
  if (!probe.lock_since) return;
  probe.longest_lock =
      std::max(probe.longest_lock, std::chrono::duration<double>(now - *probe.lock_since).count());
  probe.lock_since.reset();
}

// SQLite calls this as a statement starts, with its text. No event tells when a COMMIT has
// finished, so the next statement's start stands for it. A lock figure therefore includes any
// pause between the COMMIT and that statement and is an upper bound.
int on_statement(unsigned, void*, void*, void* sql) {
  if (std::this_thread::get_id() != probe.thread) return 0;
  const std::string_view text(static_cast<const char*>(sql));
  // SQLite reports statements run by triggers as comments starting with "--"; only the statement
  // that set them off is counted.
  if (text.starts_with("--")) return 0;
  ++probe.statements;
  const auto now = Clock::now();
  // Must come before the test for BEGIN: when a new transaction directly follows a COMMIT, the old
  // interval has to be closed before its start is overwritten.
  if (std::exchange(probe.committed, false)) close_lock(now);
  // Timed from the issue of BEGIN, so waiting to get the lock counts as well.
  if (text.starts_with("BEGIN")) probe.lock_since = now;
  if (text.starts_with("COMMIT") || text.starts_with("ROLLBACK")) probe.committed = true;
  // The texts below are short fragments that statements of the listing or the chunks could also
  // contain, so the search starts only when the writes are done.
  if (probe.chunks_done) {
    static const std::pair<const char*, const char*> steps[] = {
        {"regroup", "FROM library_albums"},
        {"favourites", "FROM server_outbox"},
        {"playlists", "profil_id, username FROM media_servers"},
        {"stamp", "last_sync_at"}};
    // Only the awaited step can match: while "favourites" is awaited, a statement with
    // `last_sync_at` marks nothing. A step whose statement does not appear also holds back the
    // marks after it.
    for (std::size_t i = 0; i < std::size(steps); ++i)
      if (probe.next_mark == steps[i].first && text.find(steps[i].second) != std::string_view::npos) {
        // A step starts where its first statement does; its length is worked out in `child_main`
        // from the next mark.
        probe.marks[steps[i].first] = std::chrono::duration<double>(now - probe.start).count();
        // After the last step the name is empty, which matches no entry, so marking ends.
        probe.next_mark = i + 1 < std::size(steps) ? steps[i + 1].first : "";
        // Without this the loop would go on to the next entry, now the awaited one, and a single
        // statement could mark two steps.
        break;
      }
  }
  return 0;
}

// The largest anonymous resident memory (heap and stacks, not the mapped
// database file) seen every 20 ms while `running`, in MB; and the process's
// own resident peak (the rusage of a spawned child carries its parent's).
struct AnonSampler {
  // The flag and the peak stand before the thread because members are initialised in declaration
  // order, and the thread reads both as soon as it starts.
  std::atomic<bool> running{true};
  std::atomic<long> peak_kb{0};
  std::thread thread{[this] {
    // The count bounds the thread's life: 90,000 rounds of 20 ms are 30 minutes.
    for (int i = 0; running && i < 30 * 60 * 50; ++i) {
      std::ifstream status("/proc/self/status");
      // The kernel gives the value in kB after the label; the 8 skips the length of "RssAnon:".
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:")) peak_kb = std::max(peak_kb.load(), std::atol(line.c_str() + 8));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }};
  // Has to be called before the object is destroyed, since destroying a `std::thread` that was not
  // joined ends the program. Joining first also means the peak is final when read. Dividing kB by
  // 1024 gives the MB printed.
  double stop() {
    running = false;
    thread.join();
    return static_cast<double>(peak_kb.load()) / 1024.0;
  }
  static double resident_peak() {
    std::ifstream status("/proc/self/status");
    // Looks for the peak resident size that the kernel keeps for this process; 0 if the line is
    // absent.
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return static_cast<double>(std::atol(line.c_str() + 6)) / 1024.0;
    return 0;
  }
};

// SQLite runs this for each connection it opens once it is registered as an automatic extension.
// Any result but `SQLITE_OK` would make the opening fail.
int trace_connection(sqlite3* handle, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

// remote_sync_bench --child MODE DATABASE OUT [TREE]: MODE is idle, import,
// sync or remove; writes its figures as JSON to OUT.
int child_main(const std::string& mode, const std::string& database, const std::string& out,
               const char* tree) {
  // Set before any connection exists, because the callback compares against it from the first
  // statement on.
  probe.thread = std::this_thread::get_id();
  AnonSampler anon;
  // Before the pool opens: connections made earlier would not be traced.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_connection));
  auto pool = kal::test::open_program_database(database);
  ext::install_server_port(ext::inert_server_port());
  Json figures = Json::object();
  // Forgets the statements of opening the database; count and clock both start with the phase
  // itself. In idle mode no branch below applies, so its figures are those of a program that just
  // holds an open database.
  probe.statements = 0;
  probe.start = Clock::now();
  double listed_at = 0, saved_at = 0;
  bool ok = true;
  if (mode == "import") {
    // The import and the sync both need the guard of a running import. Each child is a new
    // process, so no other import can hold it here.
    auto guard = imp::try_start();
    auto rows = imp::save_dir_to_library({}, tree, pool, *guard, 1);
    ok = rows.has_value();
  } else if (mode == "sync") {
    auto guard = imp::try_start();
    // The sync's own progress events serve as time marks. Each event overwrites the earlier time,
    // so the last listing event and the last progress event are the ones that count.
    const kal::helper::event::Emitter emit = [&](std::string_view name, std::string payload) {
      if (name == "import-listing") listed_at = seconds_since(probe.start);
      if (name == "import-progress") {
        saved_at = seconds_since(probe.start);
        const auto value = Json::parse(payload);
        // The last chunk is written, which lets `on_statement` start looking for the steps that
        // follow.
        if (value["current"] == value["total"]) probe.chunks_done = true;
        figures["written"] = value["added"];
      }
    };
    const auto synced = ext::sync_service::sync_library(emit, pool, *guard, 7);
    ok = synced.has_value();
    if (!ok) std::fprintf(stderr, "sync: %s\n", synced.error().c_str());
  } else if (mode == "remove") {
    // The command takes the whole application state; only its pool is set here. The id 4 is the
    // account that `account_database` inserts.
    kal::state::AppState state;
    state.pool = pool;
    const auto removed = kal::commands::network::server_command::server_remove(state, 4);
    ok = removed.has_value();
  }
  // Taken before the sampler is stopped and the figures gathered, so neither adds to the phase's
  // time.
  const double total = seconds_since(probe.start);
  // If the phase ended on a COMMIT, no later statement closed its interval; without this the last
  // lock would be missed.
  if (probe.committed) close_lock(Clock::now());
  figures["seconds"] = total;
  figures["statements"] = probe.statements.load();
  figures["longest_lock"] = probe.longest_lock;
  figures["anon_mb"] = anon.stop();
  figures["rss_mb"] = AnonSampler::resident_peak();
  if (mode == "sync") {
    // A step that left no mark takes the time of the one before it, so its share comes out as 0
    // rather than negative or unset. A missing stamp falls back to the end of the run.
    const auto mark = [&](const char* name, double fallback) {
      return probe.marks.contains(name) ? probe.marks[name] : fallback;
    };
    const double regroup = mark("regroup", saved_at), favourites = mark("favourites", regroup),
                 playlists = mark("playlists", favourites), stamp = mark("stamp", total);
    figures["listing"] = listed_at;
    // Without a progress event `saved_at` stays 0 and the difference would be negative.
    figures["writes"] = std::max(0.0, saved_at - listed_at);
    // Counted from the last chunk, not from the regroup's first statement, so the work in between
    // is included: last chunk at 3.0 s and favourites at 3.4 s give 0.4 s.
    figures["regroup"] = favourites - saved_at;
    figures["favourites"] = playlists - favourites;
    figures["playlists"] = stamp - playlists;
  }
  pool->close();
  std::ofstream(out) << figures.dump();
  // The figures are written even for a failed phase; the exit code tells the parent that it
  // failed.
  return ok ? 0 : 2;
}

// ---- The parent.

struct Run {
  // How the child ended, which the table uses to mark a failed phase.
  kal::bench::Reaped reaped;
  Json figures;
};

// Starts this same program again in child mode and waits for its end, so phases never overlap. The
// arguments follow the order MODE, DATABASE, OUT, and the third is read back here as the result
// file.
Run run_child(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(), "--child"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = kal::bench::spawn_child(argv, nullptr);
  Run r;
  // The child did not start: the figures stay null, and `number` reads each of them as 0.
  if (pid < 0) return r;
  r.reaped = kal::bench::reap_child(pid);
  std::ifstream in(args.at(2));
  // Parsed without exceptions: a child that died before writing leaves no file or a broken one,
  // which becomes an empty object.
  r.figures = Json::parse(in, nullptr, false);
  if (r.figures.is_discarded()) r.figures = Json::object();
  return r;
}

// Figures a phase does not have, such as the listing of an import, read as 0 and print as such in
// the table.
double number(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_number() ? j[key].get<double>() : 0;
}

// The tree's songs as the import stored them, as Subsonic song objects, and
// each album's cover file.
std::pair<Json, Json> songs_of(const fs::path& database, const fs::path& tree) {
  auto pool = kal::test::open_program_database(database);
  // SQLite builds one JSON text of all rows, each an array in the order selected: 0 is the path, 5
  // the year, 7 and 8 the track and disc, 9 the duration, 12 the extension. The indexes below
  // depend on that order, so a column added in the middle shifts them.
  const std::string rows = kal::test::text_of(
      *pool,
      "SELECT json_group_array(json_array(f.path, c.title, c.artist, c.album, c.album_artist, c.year, "
      "c.genre, "
      "c.track_number, c.disc_number, c.duration, c.file_size, c.bitrate, f.extension)) FROM (SELECT * FROM "
      "library_files ORDER BY path) f JOIN library_tracks t ON t.file_id = f.id JOIN library_cache c ON c.id "
      "= "
      "t.cache_id");
  pool->close();
  Json songs = Json::array(), covers = Json::object();
  std::map<std::string, std::string> album_ids;
  int n = 0;
  for (const auto& row : Json::parse(rows)) {
    const fs::path file = row[0].get<std::string>();
    fs::path folder = file.parent_path();
    // A file in a disc subfolder without a cover belongs to the folder above when the cover is
    // there. Both discs of such an album then get the same album id.
    if (!fs::exists(folder / "cover.jpg") && fs::exists(folder.parent_path() / "cover.jpg"))
      folder = folder.parent_path();
    // The id is formed before the insertion, so the first folder becomes al0 and the next al1. For
    // a folder already known the new id is dropped and the stored one used.
    auto [it, fresh] = album_ids.try_emplace(folder.string(), "al" + std::to_string(album_ids.size()));
    if (fresh && fs::exists(folder / "cover.jpg")) covers[it->second] = (folder / "cover.jpg").string();
    // The cover id is given even when the album has no cover file; `covers` lists only those that
    // exist.
    Json song = {{"id", "t" + std::to_string(n)},
                 {"parent", it->second},
                 {"albumId", it->second},
                 {"isDir", false},
                 {"type", "music"},
                 {"coverArt", it->second},
                 {"path", fs::relative(file, tree).string()}};
    // Leaves the key out when the column is null, so an absent tag stays absent in the song object
    // instead of becoming an empty one.
    const auto text = [&](const char* key, int i) {
      if (row[i].is_string()) song[key] = row[i];
    };
    text("title", 1);
    text("artist", 2);
    text("album", 3);
    text("displayAlbumArtist", 4);
    text("genre", 6);
    text("suffix", 12);
    if (row[5].is_string() && !row[5].get<std::string>().empty())
      song["year"] = std::atoi(row[5].get<std::string>().c_str());
    if (row[7].is_number()) song["track"] = row[7];
    if (row[8].is_number()) song["discNumber"] = row[8];
    // Whole seconds, rounded to the nearest: 200.6 becomes 201.
    if (row[9].is_number()) song["duration"] = static_cast<int>(row[9].get<double>() + 0.5);
    if (row[10].is_number()) song["size"] = row[10];
    if (row[11].is_number()) song["bitRate"] = row[11];
    // Stars and ratings come from the song's number: song 13 is rated 1 + 13 % 5 = 4, and ratings
    // stay within 1 to 5. They give the favourites step something to apply.
    if (n % 9 == 0) song["starred"] = "2025-01-01T00:00:00.000Z";
    if (n % 13 == 0) song["userRating"] = 1 + n % 5;
    songs.push_back(std::move(song));
    ++n;
  }
  return {songs, covers};
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// front is told to read it.
void write_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Reduces the catalogue's dump to one comparable value. Both digests are made in this process, so
// it does not matter that `std::hash` may differ between builds. The pool is closed so that no
// connection is left open when the next child works on the same file.
std::string digest(const fs::path& database, const fs::path& root) {
  auto pool = kal::test::open_program_database(database);
  const std::string text = kal::test::dump_catalogue(*pool, root, root / "data");
  pool->close();
  // The stamp of the last sync moves by design.
  return std::to_string(std::hash<std::string>{}(text));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first: a child must not build the tree or start servers. TREE is optional and null
  // when absent; only the import mode uses it.
  if (argc >= 5 && std::string(argv[1]) == "--child")
    return child_main(argv[2], argv[3], argv[4], argc >= 6 ? argv[5] : nullptr);

  const int albums = std::stoi(kal::bench::env_or("KAL_BENCH_ALBUMS", "200"));
  const fs::path cache = kal::bench::env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  const fs::path tree = kal::bench::import_tree(cache, "uniform", albums);
  kal::bench::warm(tree);
  kal::test::TempDir temp;
  const fs::path work = temp.path();
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  std::printf("remote_sync_bench: uniform tree of %d albums, load %s\n", albums,
              kal::bench::load_average().c_str());

  // The idle program, then the local first import.
  const auto idle = run_child({"idle", (work / "idle.db").string(), (work / "idle.json").string()});
  {
    // The library row is inserted and the pool closed before the child opens the same file, so
    // this preparation is outside the child's figures.
    auto pool = kal::test::open_program_database(work / "import.db");
    kal::test::exec(*pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Locale')");
    pool->close();
  }
  const auto import =
      run_child({"import", (work / "import.db").string(), (work / "import.json").string(), tree.string()});
  // The served songs are read from what the import stored, so the import must have ended. Both
  // sides then handle the same songs with the same tags.
  const auto [songs, covers] = songs_of(work / "import.db", tree);
  const double count = static_cast<double>(songs.size());
  write_file(work / "songs.json", songs.dump());

  kal::test::SubsonicFront front(work / "front", "http://127.0.0.1:9", "lecteur", "secret", "cle-api");
  // Gives the front the current songs file and a revision number. A change on the server takes two
  // steps in this order: rewrite the file, then serve it under a higher revision.
  const auto serve = [&](int revision) {
    front.script(Json{{"_catalogue",
                       {{"songs_file", (work / "songs.json").string()},
                        {"cover_files", covers},
                        {"playlists", 3},
                        {"revision", revision}}}}
                     .dump());
  };
  serve(1);

  // The floor: one curl process over the same pages and covers, on kept connections.
  {
    std::string config;
    const std::string base = front.base() + "/rest/";
    const std::string auth = "apiKey=cle-api&v=1.16.1&c=Kalvestra&f=json";
    // The upper bound is included, so one page starts at or past the last full one: 2,000 songs
    // give offsets 0 to 2000, five pages with the last empty. This agrees with the `size / 500 +
    // 1` printed later.
    for (std::size_t offset = 0; offset <= songs.size(); offset += 500)
      config += "url = \"" + base + "search3?" + auth +
                "&query=&artistCount=0&albumCount=0&songCount=500&songOffset=" + std::to_string(offset) +
                "&musicFolderId=1\"\noutput = \"/dev/null\"\n";
    // curl pairs each address with the output line after it, so each one needs its own.
    for (const auto& [id, file] : covers.items())
      config +=
          "url = \"" + base + "getCoverArt?" + auth + "&id=" + id + "&size=600\"\noutput = \"/dev/null\"\n";
    write_file(work / "curl.cfg", config);
  }
  const auto floor_start = Clock::now();
  const auto curl = kal::test::run_process({"/usr/bin/curl", "-s", "-K", (work / "curl.cfg").string()},
                                           {"PATH=/usr/bin:/bin"}, std::chrono::minutes(10));
  const double floor = seconds_since(floor_start);

  // A database holding account 4 and its library 7 over `folder`.
  const auto account_database = [&](const char* file, const std::string& account, const std::string& folder) {
    // `account` is a piece of SQL that fills the columns from `kind` to `user_id`, quotes
    // included. The ids 4 and 7 are fixed because the child's remove and sync modes use them.
    auto pool = kal::test::open_program_database(work / file);
    kal::test::exec(
        *pool,
        "INSERT INTO media_servers (id, profil_id, kind, name, url, username, api_key, user_id) "
        "VALUES (4, 1, " +
            account +
            ");"
            "INSERT INTO library (id, profil_id, name, server_id, remote_folder_id) VALUES (7, 1, "
            "'Nuage', 4, '" +
            folder + "')");
    pool->close();
  };
  account_database("sync.db", "'subsonic', 'Nuage', '" + front.base() + "', 'lecteur', 'cle-api', NULL", "1");
  // The runs share one database, so their order is part of the test: the first fills it, the
  // second finds it up to date, the third meets the changes. The name only picks the result file.
  const auto sync = [&](const char* name) {
    return run_child({"sync", (work / "sync.db").string(), (work / (std::string(name) + ".json")).string()});
  };
  const auto first = sync("first");
  // Taken after the first sync and compared after the second; equality of the dumps shows that the
  // second left the dumped catalogue as it was.
  const std::string before = digest(work / "sync.db", work);
  const auto unchanged = sync("unchanged");
  const bool untouched = digest(work / "sync.db", work) == before;
  // 1 %: new titles on the server.
  Json changed = songs;
  // Every hundredth song: 20 titles out of 2,000. Only the title changes, while id and album stay,
  // so these are updates rather than new songs.
  for (std::size_t i = 0; i < changed.size(); i += 100)
    changed[i]["title"] = changed[i].value("title", "") + " (v2)";
  write_file(work / "songs.json", changed.dump());
  serve(2);
  const auto one_percent = sync("changed");
  // Last on this database, since it takes away the account the syncs need.
  const auto removal = run_child({"remove", (work / "sync.db").string(), (work / "remove.json").string()});

  // The same number of songs from the Jellyfin stand-in (its own generated items, no covers).
  kal::test::FakeJellyfin jellyfin(work / "jellyfin",
                                   Json{{"users", {{{"Name", "u"}, {"Id", "u1"}, {"Password", "x"}}}},
                                        {"api_keys", {"cle"}},
                                        {"folders", {{"f1", {{"count", songs.size()}}}}}});
  // A database of its own, because ids 4 and 7 are reused for this account.
  account_database("jellyfin.db", "'jellyfin', 'Salon', '" + jellyfin.base() + "', 'u', 'cle', 'u1'", "f1");
  const auto jellyfin_first =
      run_child({"sync", (work / "jellyfin.db").string(), (work / "jellyfin-first.json").string()});
  const auto jellyfin_unchanged =
      run_child({"sync", (work / "jellyfin.db").string(), (work / "jellyfin-unchanged.json").string()});

  const double idle_rss = number(idle.figures, "rss_mb");
  const double idle_anon = number(idle.figures, "anon_mb");
  std::printf("\n%-22s %8s %8s %8s %8s %8s %6s %6s %8s %10s %7s %8s %8s\n", "phase", "seconds", "songs/s",
              "listing", "writes", "regroup", "favs", "lists", "lock ms", "statements", "RSS MB", "anon MB",
              "+idle");
  // One table row for any phase. Songs per second uses the tree's count throughout, even for the
  // removal, and the test for a zero time covers a child that delivered no figures.
  const auto line = [&](const char* name, const Run& r) {
    const double s = number(r.figures, "seconds");
    std::printf("%-22s %8.2f %8.0f %8.2f %8.2f %8.2f %6.2f %6.2f %8.1f %10.0f %7.1f %8.1f %8.1f%s\n", name, s,
                s > 0 ? count / s : 0, number(r.figures, "listing"), number(r.figures, "writes"),
                number(r.figures, "regroup"), number(r.figures, "favourites"), number(r.figures, "playlists"),
                1000 * number(r.figures, "longest_lock"), number(r.figures, "statements"),
                number(r.figures, "rss_mb"), number(r.figures, "anon_mb"),
                number(r.figures, "anon_mb") - idle_anon, r.reaped.ok ? "" : "  FAILED");
  };
  line("local first import", import);
  line("first sync", first);
  line("unchanged re-sync", unchanged);
  line("1 % changed", one_percent);
  line("server_remove", removal);
  line("jellyfin first sync", jellyfin_first);
  line("jellyfin unchanged", jellyfin_unchanged);
  std::printf("%-22s %8.2f %8.0f   (%zu pages and %zu covers, curl status %d)\n", "curl floor", floor,
              floor > 0 ? count / floor : 0, songs.size() / 500 + 1, covers.size(), curl.status);
  std::printf(
      "idle program: %.1f MB resident, %.1f MB anonymous; %0.f songs, %zu covers (RSS counts the pages of "
      "the "
      "mapped database file; +idle is anonymous memory above the idle program's)\n",
      idle_rss, idle_anon, count, covers.size());

  // The lower bound on the time only prevents a division by zero when a figure is missing.
  const double import_rate = count / std::max(1e-9, number(import.figures, "seconds"));
  const double sync_rate = count / std::max(1e-9, number(first.figures, "seconds"));
  const double unchanged_s = number(unchanged.figures, "seconds");
  double longest = 0, peak = 0;
  // Only the Subsonic sync phases and the removal are held to the lock and memory goals; the local
  // import and the Jellyfin runs are left out.
  for (const Run* r : {&first, &unchanged, &one_percent, &removal}) {
    longest = std::max(longest, number(r->figures, "longest_lock"));
    peak = std::max(peak, number(r->figures, "anon_mb") - idle_anon);
  }
  const auto goal = [](const char* what, bool met, const std::string& figure) {
    std::printf("  %-58s %-6s %s\n", what, met ? "met" : "MISSED", figure.c_str());
  };
  std::printf("\ngoals (set for 2,000 albums):\n");
  // Reused for each goal: `goal` prints the text at once, so the next `snprintf` may overwrite it.
  // Longer texts would be cut at 127 characters.
  char text[128];
  std::snprintf(text, sizeof text, "%.2f× (%.0f against %.0f songs/s)", sync_rate / import_rate, sync_rate,
                import_rate);
  goal("first sync ≥ 1.0× the local first import's songs per second", sync_rate >= import_rate, text);
  // Both limits apply, and the smaller decides: a floor of 0.8 s allows 1.6 s, while one of 1.5 s
  // still allows less than 2 s.
  std::snprintf(text, sizeof text, "%.2f s, floor %.2f s", unchanged_s, floor);
  goal("unchanged re-sync under 2 s and within 2× the curl floor",
       unchanged_s < 2 && unchanged_s <= 2 * floor, text);
  goal("unchanged re-sync changes no row", untouched, untouched ? "no row changed" : "rows changed");
  // The bound follows the same floor: at 0.8 s it is min(2.0, 1.6) + 0.5 = 2.1 s, and it can never
  // exceed 2.5 s.
  std::snprintf(text, sizeof text, "%.2f s", number(one_percent.figures, "seconds"));
  goal("1 % changed within the unchanged bound plus 0.5 s",
       number(one_percent.figures, "seconds") <= std::min(2.0, 2 * floor) + 0.5, text);
  std::snprintf(text, sizeof text, "%.1f ms", 1000 * longest);
  goal("no write lock over 250 ms", longest <= 0.25, text);
  std::snprintf(text, sizeof text, "%.1f MB", peak);
  goal("peak RSS under 250 MB above the idle program (anonymous)", peak < 250, text);
  std::snprintf(text, sizeof text, "%.2f s", number(removal.figures, "seconds"));
  goal("server_remove under 2 s", number(removal.figures, "seconds") < 2, text);

  // Copied here because the temporary folder disappears when `main` returns. The earlier kept
  // folder is removed first, so files of two runs do not mix.
  if (kal::bench::env_or("KAL_BENCH_KEEP", "") == "1") {
    const fs::path kept = fs::path(KAL_BINARY_DIR) / "remote-sync-bench-work";
    fs::remove_all(kept);
    fs::copy(work, kept, fs::copy_options::recursive);
    std::printf("work folder kept in %s\n", kept.c_str());
  }
  // Missed goals and failed phases appear in the printed text only; the exit code does not depend
  // on them.
  return 0;
}
