// Idle memory after a tour of the pages in the real window (WebKitGTK under Xvfb, software
// rendering), on a library of 10,000 files: the realistic tree of import_bench (1,000 albums,
// KAL_BENCH_ALBUMS), imported once into a database kept in the cache folder (KAL_BENCH_CACHE,
// else bench-cache in the build folder) and started from a copy of it, the files hard-linked
// from the kept tree (a file the tour writes gets a copy of its own first), with a ".lrc" beside
// the first track of every album. The program runs in a network namespace holding only lo, so
// the online lookups fail as they do offline; its tracks play on a PulseAudio null sink.
//
// It prints the resident memory (RSS, and its anonymous part) of the program and of its WebKit
// web process (a child of the program) at idle after start (KAL_TOUR_IDLE_SECONDS, default 60),
// then tours the pages in a loop for KAL_TOUR_MINUTES (default 30): the search page, the quick
// search, the albums list scrolled, an album page, a track played, its lyrics panel, a title
// edited from the row menu, the next track, a tag batch over the album, its undo from the
// workshop's history, a playlist made, shown and deleted, the artists list and an artist page,
// the tracks page scrolled, the six settings sections, a stop. Each loop's line gives both
// processes' memory after it; at the end, the memory after the tour and after the idle time
// again, and the growth per loop (least squares over the loops after the first).
//
// KAL_TOUR_LOOPS=n stops after n loops instead (for a quick look); KAL_TOUR_STEPS=a,b,... takes
// only those steps (search, quickSearch, albums, album, play, lyrics, tagEdit, next, batch,
// history, playlist, artists, tracks, settings, stop: see ui_tour_script.hpp); KAL_TOUR_TRIM=1 has the
// program's allocator give back its free memory (malloc_trim through gdb) before each
// figure, to tell what is held from what is free but kept; KAL_TOUR_PROGRAM_ENV="NAME=value ..."
// sets variables in the program's environment (MALLOC_ARENA_MAX=2, ...; the web process takes
// JavaScriptCore's options from it too, JSC_useJIT=0 runs the page without the JIT);
// KAL_TOUR_TRACK_ELEMENTS=1 counts, by the page left and the loop, the elements each navigation
// took out of the page and those the engine collected since (a page the engine never collects is
// held by something);
// KAL_TOUR_REUSE_FILES=1 keeps the copy of the files a run left (a run of the list pages beside
// another).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import_trees.hpp"
#include "support/music_library.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"
#include "support/window_harness.hpp"
#include "ui_tour_script.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;
using Clock = std::chrono::steady_clock;

struct Memory {
  double rss = 0;   // MB
  double anon = 0;  // MB
};

Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    double kb = 0;
    fields >> name >> kb;
    if (name == "Rss:") m.rss = kb / 1024;
    if (name == "Anonymous:") m.anon = kb / 1024;
  }
  return m;
}

// The web process among the program's children.
pid_t web_process(pid_t program) {
  for (const auto& child : kal::test::child_processes(program))
    if (child.program.rfind("WebKitWebProces", 0) == 0) return child.pid;
  return -1;
}

// Has the program's allocator give back what it keeps free (gdb attached for one call).
void trim(pid_t pid) {
  const auto r = kal::test::run_process({"/usr/bin/gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex",
                                         "call (int) malloc_trim(0)", "-ex", "detach"},
                                        kal::test::isolated_env(fs::temp_directory_path()), 2min);
  if (r.timed_out || r.status != 0) std::fprintf(stderr, "gdb malloc_trim: %s\n", r.err.c_str());
}

struct Figures {
  Memory program, web;
};

class Probe {
 public:
  Probe(pid_t program, bool trim) : program_(program), web_(web_process(program)), trim_(trim) {
    if (web_ <= 0) throw std::runtime_error("no web process under the program");
  }
  Figures read() const {
    if (trim_) trim(program_);
    return {memory_of(program_), memory_of(web_)};
  }
  pid_t web() const { return web_; }

 private:
  pid_t program_, web_;
  bool trim_;
};

void print(const char* what, const Figures& f) {
  std::printf("  %-28s program %7.1f MB (anon %7.1f)   web %7.1f MB (anon %7.1f)\n", what, f.program.rss,
              f.program.anon, f.web.rss, f.web.anon);
}

// Least-squares slope of ys over xs.
double slope(const std::vector<double>& xs, const std::vector<double>& ys) {
  const double n = static_cast<double>(xs.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += xs[i] * xs[i];
    sxy += xs[i] * ys[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

void copy_tree_linked(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to.parent_path());
  const auto r = kal::test::run_process({"/bin/cp", "-al", from.string(), to.string()},
                                        kal::test::isolated_env(to.parent_path()), 10min);
  if (r.timed_out || r.status != 0) throw std::runtime_error("cp -al: " + r.err);
}

// The files of `folder` that share their bytes with the kept tree get a copy of their own (same
// bytes and times), so a write through the program leaves the kept tree whole.
void own_copies(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st {};
    if (!e.is_regular_file() || ::stat(e.path().c_str(), &st) != 0 || st.st_nlink < 2) continue;
    const fs::path copy = e.path().string() + ".own";
    fs::copy_file(e.path(), copy, fs::copy_options::overwrite_existing);
    fs::last_write_time(copy, fs::last_write_time(e.path()));
    fs::rename(copy, e.path());
  }
}

std::string lrc_for(const std::string& title) {
  return "[ti:" + title + "]\n[00:00.50]" + title + "\n[00:01.50]La nuit garde nos traces\n[00:03.00]Et le matin s'en souvient\n";
}

// The library as the tour reads it: the albums of two tracks or more that take tag writes, with
// their tracks in order.
Json tour_data(const fs::path& database, std::int64_t library) {
  const std::string lib = std::to_string(library);
  const Json albums = Json::parse(kal::test::database_text(
      database, "SELECT json_group_array(json_object('id', id, 'artist', artist_id)) FROM "
                "(SELECT id, artist_id FROM library_albums WHERE library_id = " + lib + " ORDER BY title_normalized, id)"));
  const Json tracks = Json::parse(kal::test::database_text(
      database, "SELECT json_group_array(json_object('id', t.id, 'album', t.library_album_id, 'path', f.path, "
                "'title', t.title)) FROM (SELECT * FROM library_tracks WHERE library_id = " + lib +
                    " ORDER BY library_album_id, disc_number, track_number) t JOIN library_files f ON f.id = t.file_id"));
  std::map<std::string, Json> by_album;
  for (const auto& t : tracks) by_album[t["album"].get<std::string>()].push_back(t);
  Json out = {{"library", library}, {"albums", Json::array()},
              {"words", {"night", "lune", "ebene", "orbit", "cafe", "zephyr", "marée", "glass", "fjord", "uber"}}};
  for (const auto& a : albums) {
    const auto it = by_album.find(a["id"].get<std::string>());
    if (it == by_album.end() || it->second.size() < 2) continue;
    // Albums whose files all take tag writes (FLAC, MP3, M4A).
    const bool writable = std::all_of(it->second.begin(), it->second.end(), [](const Json& t) {
      const std::string ext = fs::path(t["path"].get<std::string>()).extension().string();
      return ext == ".flac" || ext == ".mp3" || ext == ".m4a";
    });
    if (!writable) continue;
    Json album = a;
    album["tracks"] = it->second;
    out["albums"].push_back(album);
  }
  if (out["albums"].empty()) throw std::runtime_error("no album of two tracks in the library");
  return out;
}

// The kept database of the tour's library: made once by importing `music` in a window of its own.
void make_snapshot(const fs::path& music, const fs::path& snapshot) {
  std::printf("importing %s once for the tour (kept in %s)\n", music.c_str(), snapshot.c_str());
  kal::test::WindowHarness harness;
  if (!harness.wait_for_script(kal::test::frame_ready, 120s)) throw std::runtime_error("the window did not start");
  const Json created =
      kal::test::page_invoke(harness, "create_library", {{"payload", {{"profil_id", 1}, {"name", "Tour"}}}});
  if (!created.contains("ok")) throw std::runtime_error("create_library: " + created.dump());
  const auto start = Clock::now();
  const Json imported = kal::test::page_invoke(
      harness, "add_directory", {{"libraryId", created["ok"]["id"]}, {"directory", music.string()}}, 60min);
  if (!imported.contains("ok")) throw std::runtime_error("add_directory: " + imported.dump());
  std::printf("  imported in %.0f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  const fs::path data = harness.environment().app_data_dir();
  const fs::path partial = snapshot.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(partial);
  // The database as one consistent file; the covers and the rest as they are.
  const std::string error =
      kal::test::database_exec(data / "kalvestra.db", "VACUUM INTO '" + (partial / "kalvestra.db").string() + "'");
  if (!error.empty()) throw std::runtime_error("VACUUM INTO: " + error);
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("kalvestra.db", 0) == 0 || name == "logs") continue;
    fs::copy(e.path(), partial / name, fs::copy_options::recursive);
  }
  fs::rename(partial, snapshot);
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

}  // namespace

int main() try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int minutes = env_int("KAL_TOUR_MINUTES", 30);
  const int max_loops = env_int("KAL_TOUR_LOOPS", 1 << 30);
  const int idle_seconds = env_int("KAL_TOUR_IDLE_SECONDS", 60);
  const bool trim_first = kal::bench::env_or("KAL_TOUR_TRIM", "0") == "1";
  const bool track_elements = kal::bench::env_or("KAL_TOUR_TRACK_ELEMENTS", "0") == "1";
  const int albums = std::stoi(kal::bench::env_or("KAL_BENCH_ALBUMS", "1000"));
  const fs::path cache = kal::bench::env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  Json only = Json::array();
  for (std::stringstream steps(kal::bench::env_or("KAL_TOUR_STEPS", "")); steps.good();) {
    std::string step;
    std::getline(steps, step, ',');
    if (!step.empty()) only.push_back(step);
  }

  // Everything from here on (Xvfb, the buses, the sound server, the program) lives offline.
  if (const std::string error = kal::test::enter_loopback_only_namespace(); !error.empty())
    throw std::runtime_error("no offline namespace: " + error);

  const fs::path kept = kal::bench::import_tree(cache, "realistic", albums);
  const fs::path place = cache / ("tour-" + std::to_string(albums));
  const fs::path music = place / "music", snapshot = place / "data";
  // KAL_TOUR_REUSE_FILES=1 keeps the folder a run left (a look at the list pages beside a run).
  if (kal::bench::env_or("KAL_TOUR_REUSE_FILES", "0") != "1" || !fs::exists(music)) copy_tree_linked(kept, music);
  if (!fs::exists(snapshot)) make_snapshot(music, snapshot);
  const std::int64_t library =
      kal::test::database_number(snapshot / "kalvestra.db", "SELECT id FROM library WHERE name = 'Tour'");
  if (library <= 0) throw std::runtime_error("no library in the kept database");
  const Json data = tour_data(snapshot / "kalvestra.db", library);
  for (const auto& album : data["albums"]) {
    const fs::path first = album["tracks"][0]["path"].get<std::string>();
    std::ofstream(fs::path(first).replace_extension(".lrc")) << lrc_for(album["tracks"][0]["title"].get<std::string>());
  }
  const std::int64_t track_count = kal::test::database_number(
      snapshot / "kalvestra.db", "SELECT COUNT(*) FROM library_tracks WHERE library_id = " + std::to_string(library));

  kal::test::SoundServer sound(kal::test::SoundServerKind::PulseAudio,
                               std::vector<kal::test::NullSink>{{"tour", "Tour Sink", "Kal", 48000}});
  sound.set_default_sink("tour");
  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    // KAL_TOUR_PROGRAM_ENV="NAME=value ..." adds variables to the program's environment.
    std::stringstream extra(kal::bench::env_or("KAL_TOUR_PROGRAM_ENV", ""));
    for (std::string pair; extra >> pair;)
      if (const auto eq = pair.find('='); eq != std::string::npos) env.set_env_var(pair.substr(0, eq), pair.substr(eq + 1));
    fs::create_directories(env.app_data_dir());
    fs::copy(snapshot, env.app_data_dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  });
  if (!harness.wait_for_script(kal::test::frame_ready, 120s)) throw std::runtime_error("the window did not start");
  if (!harness.wait_for_script(kal::test::playback_settled, 120s))
    throw std::runtime_error("the start-up did not settle");

  std::printf("ui_tour_bench: %lld tracks, %zu albums toured; %d min of tour; load average %s\n",
              static_cast<long long>(track_count), data["albums"].size(), minutes, kal::bench::load_average().c_str());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const Probe probe(harness.program_pid(), trim_first);
  const Figures started = probe.read();
  print("idle after start", started);

  auto& page = harness.session();
  std::vector<double> xs, program_rss, web_rss;
  std::map<std::string, double> step_ms;
  const auto tour_start = Clock::now();
  int loops = 0;
  while (loops < max_loops && Clock::now() - tour_start < std::chrono::minutes(minutes)) {
    // Installed again after a reload of the page, as the data it tours.
    if (page.execute(kal::bench::tour_script) != Json("installed")) page.execute("window.__kvTour.data = arguments[0]", Json::array({data}));
    const Json album = data["albums"][static_cast<std::size_t>(loops * 37) % data["albums"].size()];
    std::set<fs::path> folders;
    for (const auto& t : album["tracks"]) folders.insert(fs::path(t["path"].get<std::string>()).parent_path());
    for (const auto& folder : folders) own_copies(folder);
    page.execute("window.__kvTour.track = arguments[2]; window.__kvTour.loop(arguments[0], arguments[1])",
                 Json::array({loops, only, track_elements}));
    if (!harness.wait_for_script("return window.__kvTour.answer !== null", 30min))
      throw std::runtime_error("loop " + std::to_string(loops) + " did not end, at step " +
                               page.execute("return window.__kvTour.step").dump());
    const Json answer = page.execute("return window.__kvTour.answer");
    if (answer.contains("error"))
      throw std::runtime_error("loop " + std::to_string(loops) + ", step " + answer["step"].dump() + ": " +
                               answer["error"].get<std::string>() + "\n" + harness.environment().logs());
    for (const auto& [step, ms] : answer["ms"].items()) step_ms[step] += ms.get<double>();
    ++loops;
    const Figures f = probe.read();
    const double at = std::chrono::duration<double>(Clock::now() - tour_start).count();
    const Json nodes = page.execute(
        "return [document.getElementsByTagName('*').length, document.images.length]");
    std::printf("  loop %3d at %6.0f s               program %7.1f MB (anon %7.1f)   web %7.1f MB (anon %7.1f)"
                "   %d elements, %d images\n",
                loops, at, f.program.rss, f.program.anon, f.web.rss, f.web.anon, nodes[0].get<int>(),
                nodes[1].get<int>());
    if (loops > 1) {
      xs.push_back(loops);
      program_rss.push_back(f.program.rss);
      web_rss.push_back(f.web.rss);
    }
  }
  if (track_elements) {
    page.execute("window.__kvTour.churn()");
    harness.wait_for_script("return window.__kvTour.churned === true", 120s);
  }
  if (track_elements)
    std::printf("  elements taken out by leaving each page, and collected since: %s\n",
                page.execute("return {removed: window.__kvTour.removed, collected: window.__kvTour.collected}")
                    .dump()
                    .c_str());
  const Figures after = probe.read();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const Figures idle = probe.read();
  if (track_elements)
    std::printf("  after the idle time, collected: %s\n",
                page.execute("return window.__kvTour.collected").dump().c_str());
  std::printf("ui_tour_bench: %d loops in %.0f s on %lld tracks\n", loops,
              std::chrono::duration<double>(Clock::now() - tour_start).count() - idle_seconds,
              static_cast<long long>(track_count));
  print("idle after start", started);
  print("after the tour", after);
  char label[64];
  std::snprintf(label, sizeof label, "after %d s idle", idle_seconds);
  print(label, idle);
  std::printf("  growth per loop (after the first): program %+.2f MB, web %+.2f MB\n", slope(xs, program_rss),
              slope(xs, web_rss));
  std::printf("  time per step, mean of the loops (ms):");
  for (const auto& [step, ms] : step_ms) std::printf(" %s %.0f;", step.c_str(), ms / std::max(loops, 1));
  std::printf("\nload average at the end %s\n", kal::bench::load_average().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "ui_tour_bench: %s\n", e.what());
  return 1;
}
