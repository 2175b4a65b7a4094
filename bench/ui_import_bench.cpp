// The folder import through the real window (WebKitGTK under Xvfb), beside
// MPD's update of the same tree in the same run: the trees of import_bench
// imported into a new library, re-imported unchanged (median of 3, asking
// only for the number of rows as the page does, and again with the rows) and
// rescanned after 1 % renamed and 1 % deleted, each timed in the page from the
// bridge call to its parsed answer, so the answer's way through the bridge
// (or the application scheme, for large ones) counts. Each phase prints
// where the call's time went: the backend's own time (its log line), the
// import events and what their handlers cost the page, the answer's reply,
// transfer and parse, the page's stalls and the calls the page made meanwhile.
// The re-import is then run once more from the page's import action, timed to
// the frame after the library shows it, and a 20 MB answer is timed through
// the scheme and through the script-message reply.
//
// KAL_BENCH_CACHE, KAL_BENCH_ALBUMS and KAL_BENCH_TREES as for import_bench;
// KAL_BENCH_MPD=0 leaves MPD out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import_trees.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;
using Clock = std::chrono::steady_clock;

// Installed once in the page: the import events as they arrive, the answers
// fetched from the scheme, and every gap of the page's thread over 50 ms (a
// timer that should fire every 10 ms).
constexpr const char* probe_script = R"JS(
if (window.__kvBench) return true;
const b = window.__kvBench = { events: [], answers: [], stalls: [] };
for (const name of ['import-start', 'import-listing', 'import-progress', 'import-complete'])
  window.__KV_IPC__.listen(name, () => b.events.push([name, performance.now()]));
let last = performance.now();
const tick = () => {
  const now = performance.now();
  if (now - last > 60) b.stalls.push([last + 10, now]);
  last = now;
  setTimeout(tick, 10);
};
setTimeout(tick, 10);
// The bridge fetches a large answer from the scheme by the global fetch.
const fetched = window.fetch.bind(window);
window.fetch = (url, init) => {
  if (!String(url).includes('/__kv_answer/')) return fetched(url, init);
  const a = { start: performance.now() };
  b.answers.push(a);
  return fetched(url, init).then((r) => {
    a.response = performance.now();
    a.bytes = 0;
    a.chunks = 0;
    const counted = r.body.pipeThrough(new TransformStream({ transform(chunk, c) {
      a.bytes += chunk.byteLength;
      a.chunks++;
      a.end = performance.now();
      c.enqueue(chunk);
    } }));
    return new Response(counted, { status: r.status, headers: r.headers });
  });
};
return true;
)JS";

// Where one call's time went, read from the page after it.
constexpr const char* breakdown_script = R"JS(
const [t0, t1, at0, split] = arguments;
const b = window.__kvBench;
const events = b.events.filter((e) => e[1] >= t0 && e[1] <= t1);
const count = (n) => events.filter((e) => e[0] === n).length;
const complete = events.find((e) => e[0] === 'import-complete');
const answer = b.answers.filter((a) => a.start >= t0 && a.start <= t1).pop() ?? null;
let stalled = 0, longest = 0, n = 0;
for (const [s, e] of b.stalls) {
  const d = Math.min(e, t1) - Math.max(s, t0);
  if (d > 0) { stalled += d; longest = Math.max(longest, d); n++; }
}
// Calls by name, split at the answer: [count, longest ms] each side.
const answerAt = performance.timeOrigin + (split ?? t1);
const calls = { before: {}, after: {} };
for (const c of window.__kvCallJournal) {
  if (c.at < at0) continue;
  const side = c.at < answerAt ? calls.before : calls.after;
  const k = side[c.name] ??= { n: 0, ms: 0, pending: 0 };
  k.n++; k.ms = Math.max(k.ms, c.ms ?? 0); if (c.outcome === 'pending') k.pending++;
}
const lastEnd = Math.max(0, ...window.__kvCallJournal.filter((c) => c.at >= at0 && c.ms !== undefined)
  .map((c) => c.at + c.ms - performance.timeOrigin - t0));
return { progress: count('import-progress'), listing: count('import-listing'),
         complete: complete ? complete[1] - t0 : null, answer: answer && { start: answer.start - t0,
         response: answer.response - t0, end: answer.end - t0, bytes: answer.bytes, chunks: answer.chunks },
         stalled, longest, stalls: n, calls, lastEnd, cost: window.__kvEventCost ?? {} };
)JS";

struct Timed {
  double ms = 0;
  std::size_t rows = 0;
  Json breakdown;
  double log_s = -1;  // the backend's own line, when found
};

// The last "Import terminé : … en X s" of the program's log, in seconds.
double last_logged_import(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  double seconds = -1;
  static const std::regex pattern(R"(Import termin.*fichiers en ([0-9.]+)s)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) seconds = std::stod(m[1]);
  }
  return seconds;
}

// The calls the page made since `at0` (ms since the epoch) have all settled.
bool page_settled(kal::test::WindowHarness& harness, double at0) {
  return harness.wait_for_script(
             "return window.__kvCallJournal.every((c) => c.at < arguments[0] || c.outcome !== 'pending')",
             120s) &&
         harness.session()
             .execute(
                 "return window.__kvCallJournal.every((c) => c.at < arguments[0] || c.outcome !== 'pending')",
                 Json::array({at0}))
             .get<bool>();
}

// One command through the page's bridge module (so the page knows the call
// runs, as for its own), timed in the page. `counted`: as the page's import
// actions call it, asking only for the number of rows; else with the rows.
Timed timed_call(kal::test::WindowHarness& harness, const std::string& name, const Json& args,
                 bool counted = true) {
  const Json start = harness.session().execute(
      "window.__kvImport = null; const t0 = performance.now(); const at0 = Date.now();"
      "const t = window.__kvAutomation.tracks;"
      "(arguments[2] ? t.invokeCount : t.invoke)(arguments[0], arguments[1]).then("
      "  (v) => { window.__kvImport = {t1: performance.now(),"
      "    rows: Array.isArray(v) ? v.length : typeof v === 'number' ? v : 0}; },"
      "  (e) => { window.__kvImport = {error: String(e)}; });"
      "return [t0, at0];",
      Json::array({name, args, counted}));
  if (!harness.wait_for_script("return window.__kvImport !== null", 30min))
    throw std::runtime_error(name + ": no answer");
  const Json answer = harness.session().execute("return window.__kvImport");
  if (answer.contains("error")) throw std::runtime_error(name + ": " + answer["error"].get<std::string>());
  const double t0 = start[0].get<double>(), t1 = answer["t1"].get<double>();
  // The reloads the events started end before the figures are read.
  page_settled(harness, start[1].get<double>());
  Timed t{t1 - t0, answer["rows"].get<std::size_t>(), {}, -1};
  t.breakdown = harness.session().execute(breakdown_script, Json::array({t0, t1, start[1]}));
  t.log_s = last_logged_import(harness.environment().app_data_dir() / "logs/kalvestra.log");
  return t;
}

// The re-import as a person starts it: the page's import action, which goes
// to the library and tells the outcome; timed to the frame after it is told.
Timed import_from_page(kal::test::WindowHarness& harness, const Json& library, const std::string& tree) {
  const Json start = harness.session().execute(
      "window.__kvShown = null; const t0 = performance.now(); const at0 = Date.now();"
      "window.__kvAutomation.imports.importFolder(arguments[0], true, arguments[1]).then(() =>"
      "  requestAnimationFrame(() => requestAnimationFrame(() => { window.__kvShown = performance.now(); })),"
      "  (e) => { window.__kvShown = String(e); });"
      "return [t0, at0];",
      Json::array({library, tree}));
  if (!harness.wait_for_script("return window.__kvShown !== null", 30min))
    throw std::runtime_error("importFolder");
  const Json shown = harness.session().execute("return window.__kvShown");
  if (!shown.is_number()) throw std::runtime_error("importFolder: " + shown.dump());
  const double t0 = start[0].get<double>(), t1 = shown.get<double>();
  // The split: when the import's own call had its answer.
  const Json answered = harness.session().execute(
      "const c = window.__kvCallJournal.find((c) => c.at >= arguments[0] && c.name === 'add_directory');"
      "return c && c.ms !== undefined ? c.at + c.ms - performance.timeOrigin : null;",
      Json::array({start[1]}));
  Timed t{t1 - t0, 0, {}, -1};
  t.breakdown = harness.session().execute(
      breakdown_script, Json::array({t0, t1, start[1], answered.is_number() ? answered : Json(t1)}));
  if (answered.is_number()) t.breakdown["called"] = answered.get<double>() - t0;
  t.log_s = last_logged_import(harness.environment().app_data_dir() / "logs/kalvestra.log");
  return t;
}

// A figure and its peer, with the goal's verdict.
void verdict(const char* what, double ours, double peer, double goal) {
  const double ratio = peer > 0 ? ours / peer : 0;
  std::printf("  %-36s %9.0f %9.0f %8.2fx  goal %.0fx %s\n", what, ours, peer, ratio, goal,
              ratio >= goal ? "met" : "not met");
}

void print_breakdown(const Timed& t) {
  const Json& b = t.breakdown;
  std::printf("      call %.0f ms", t.ms);
  if (t.log_s >= 0)
    std::printf("; backend's log %.0f ms; window's share %.0f ms (%.1f %%)", t.log_s * 1000,
                t.ms - t.log_s * 1000, 100 * (t.ms - t.log_s * 1000) / t.ms);
  std::printf("\n");
  std::printf("      events: %d listing, %d progress; import-complete at %s ms\n", b["listing"].get<int>(),
              b["progress"].get<int>(),
              b["complete"].is_null() ? "-" : std::to_string(b["complete"].get<long>()).c_str());
  if (b["answer"].is_object()) {
    const Json& a = b["answer"];
    const double start = a["start"].get<double>(), response = a["response"].get<double>(),
                 end = a["end"].get<double>();
    std::printf(
        "      answer by the scheme: reply at %.0f ms, headers +%.0f, last byte +%.0f (%.1f MB in %d chunks),"
        " decoded and parsed +%.0f\n",
        start, response - start, end - response, a["bytes"].get<double>() / 1e6, a["chunks"].get<int>(),
        (b.contains("called") ? b["called"].get<double>() : t.ms) - end);
  } else {
    std::printf("      answer by the script-message reply (no scheme fetch seen)\n");
  }
  std::printf("      page's thread stalled %.0f ms in %d gaps over 50 ms (longest %.0f)\n",
              b["stalled"].get<double>(), b["stalls"].get<int>(), b["longest"].get<double>());
  std::printf("      handlers:");
  for (const char* e : {"import-progress", "import-complete"}) {
    if (!b["cost"].contains(e)) continue;
    std::printf(" %s %.1f ms over %d deliveries (all the run so far);", e, b["cost"][e]["ms"].get<double>(),
                b["cost"][e]["count"].get<int>());
  }
  std::printf("\n");
  for (const char* side : {"before", "after"}) {
    std::printf("      calls started %s the answer:", side);
    for (const auto& [name, c] : b["calls"][side].items())
      std::printf(" %s%s %.0f ms;", name.c_str(),
                  c["n"].get<int>() > 1 ? ("×" + std::to_string(c["n"].get<int>())).c_str() : "",
                  c["ms"].get<double>());
    std::printf("\n");
  }
  std::printf("      the page's last call ended at %.0f ms\n", b["lastEnd"].get<double>());
}

// MPD on a loopback port with its own database, timed by `mpc update --wait`.
class Mpd {
 public:
  Mpd(const fs::path& dir, const fs::path& music) : dir_(dir), port_(kal::test::free_loopback_port()) {
    fs::create_directories(dir / "playlists");
    std::ofstream(dir / "mpd.conf") << "music_directory \"" << music.string() << "\"\n"
                                    << "playlist_directory \"" << (dir / "playlists").string() << "\"\n"
                                    << "db_file \"" << (dir / "mpd.db").string() << "\"\n"
                                    << "log_file \"" << (dir / "mpd.log").string() << "\"\n"
                                    << "state_file \"" << (dir / "state").string() << "\"\n"
                                    << "bind_to_address \"127.0.0.1\"\nport \"" << port_ << "\"\n"
                                    << "auto_update \"no\"\nzeroconf_enabled \"no\"\n"
                                    << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";
    service_ = kal::test::Service({"/usr/bin/mpd", "--no-daemon", (dir / "mpd.conf").string()},
                                  kal::test::isolated_env(dir), dir / "mpd.out");
    if (!kal::test::wait_until([&] { return mpc({"status"}).status == 0; }, 20s))
      throw std::runtime_error("mpd did not start");
  }
  ~Mpd() { service_.stop(); }

  double update_seconds() {
    const auto start = Clock::now();
    const auto r = mpc({"update", "--wait"});
    if (r.timed_out || r.status != 0) throw std::runtime_error("mpc update: " + r.err);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  kal::test::ProcessResult mpc(std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/mpc", "-q", "-h", "127.0.0.1", "-p", std::to_string(port_)};
    argv.insert(argv.end(), args.begin(), args.end());
    return kal::test::run_process(argv, kal::test::isolated_env(dir_), 30min);
  }

  fs::path dir_;
  int port_;
  kal::test::Service service_;
};

double median_of_3(const std::function<double()>& f) {
  std::vector<double> v = {f(), f(), f()};
  std::sort(v.begin(), v.end());
  return v[1];
}

// A 20 MB JSON answer through the reply and through the scheme, timed in the
// page from the call to the parsed value (median of 3 each).
void bench_transport(kal::test::WindowHarness& harness) {
  const auto one = [&](const char* route) {
    const Json r = harness.session().execute_async(
        "const done = arguments[arguments.length - 1]; const t0 = performance.now();"
        "window.__KV_IPC__.invoke('automation:answer', {bytes: 20000000, route: arguments[0]}).then("
        "  (v) => done({ms: performance.now() - t0, n: Array.isArray(v) ? v.length : -1}),"
        "  (e) => done({error: String(e)}));",
        Json::array({route}));
    if (r.contains("error"))
      throw std::runtime_error(std::string("20 MB answer: ") + r["error"].get<std::string>());
    return r["ms"].get<double>();
  };
  // Alternated, so both see the same load.
  std::vector<double> replies, schemes;
  for (int i = 0; i < 5; ++i) {
    replies.push_back(one("reply"));
    schemes.push_back(one("scheme"));
  }
  std::sort(replies.begin(), replies.end());
  std::sort(schemes.begin(), schemes.end());
  const double reply = replies[2], scheme = schemes[2];
  std::printf(
      "  20 MB answer, call to parsed value: script-message reply %.0f ms, scheme %.0f ms (%s faster)\n",
      reply, scheme, reply < scheme ? "reply" : "scheme");
}

void bench_tree(const std::string& kind, const fs::path& kept, bool with_mpd) {
  fs::path tree;
  std::vector<fs::path> files;
  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    tree = env.root() / "music";
    // A hard-linked copy, so the renames and deletes leave the kept tree whole.
    auto r = kal::test::run_process({"/bin/cp", "-al", kept.string(), tree.string()},
                                    kal::test::isolated_env(env.root()), std::chrono::minutes(5));
    if (r.timed_out || r.status != 0) {
      fs::remove_all(tree);
      r = kal::test::run_process({"/bin/cp", "-a", kept.string(), tree.string()}, kal::test::isolated_env(env.root()),
                                 std::chrono::minutes(10));
    }
    if (r.timed_out || r.status != 0) throw std::runtime_error("copy of the tree: " + r.err);
    files = kal::bench::audio_files(tree);
    kal::bench::warm(tree);
  });
  if (!harness.wait_for_script(kal::test::frame_ready, 120s)) throw std::runtime_error("the window did not start");
  harness.session().execute(probe_script);

  std::optional<Mpd> mpd;
  double mpd_first = 0, mpd_again = 0;
  if (with_mpd) {
    mpd.emplace(harness.environment().root() / "mpd", tree);
    mpd_first = mpd->update_seconds();
    mpd_again = median_of_3([&] { return mpd->update_seconds(); });
  }

  std::printf("\n%s tree through the window: %zu files; load average %s\n", kind.c_str(), files.size(),
              kal::bench::load_average().c_str());
  std::printf("  %-36s %9s %9s %9s\n", "", "files/s", "s", "rows");
  harness.session().execute(
      "window.__kvLib = null; window.__KV_IPC__.invoke('create_library', {payload: {profil_id: 1, name: 'Bench'}})"
      ".then((v) => { window.__kvLib = v.id; }, (e) => { window.__kvLib = String(e); });");
  if (!harness.wait_for_script("return window.__kvLib !== null", 60s)) throw std::runtime_error("create_library");
  const Json library = harness.session().execute("return window.__kvLib");
  if (!library.is_number_integer()) throw std::runtime_error("create_library: " + library.dump());
  const Json import_args = {{"libraryId", library}, {"directory", tree.string()}};
  const auto line = [](const char* what, std::size_t n, const Timed& t) {
    const double s = t.ms / 1000.0;
    std::printf("  %-36s %9.0f %9.2f %9zu\n", what, s > 0 ? static_cast<double>(n) / s : 0.0, s, t.rows);
    print_breakdown(t);
  };

  const Timed first = timed_call(harness, "add_directory", import_args);
  line("first import", files.size(), first);
  std::vector<Timed> again, whole;
  for (int i = 0; i < 3; ++i) {
    again.push_back(timed_call(harness, "add_directory", import_args));
    whole.push_back(timed_call(harness, "add_directory", import_args, false));
  }
  const auto by_time = [](const Timed& a, const Timed& b) { return a.ms < b.ms; };
  std::sort(again.begin(), again.end(), by_time);
  std::sort(whole.begin(), whole.end(), by_time);
  line("unchanged re-import (median of 3)", files.size(), again[1]);
  std::printf("      (min %.0f ms, max %.0f ms)\n", again[0].ms, again[2].ms);
  line("the same with the rows to the page", files.size(), whole[1]);
  std::printf("      (min %.0f ms, max %.0f ms)\n", whole[0].ms, whole[2].ms);
  const Timed page = import_from_page(harness, library, tree.string());
  const double shown = page.ms;
  std::printf("  %-36s %9.0f %9.2f\n", "re-import from the page, to shown", files.size() / (shown / 1000),
              shown / 1000);
  if (page.breakdown.contains("called"))
    std::printf("      add_directory answered at %.0f ms; then the reloads and the frame\n",
                page.breakdown["called"].get<double>());
  print_breakdown(page);

  const std::uint64_t remaining = kal::bench::rename_and_delete(files);
  double mpd_rescan = 0;
  if (mpd) mpd_rescan = mpd->update_seconds();
  const Timed rescan = timed_call(harness, "rescan_library", {{"libraryId", library}});
  line("rescan after 1 % renamed, 1 % deleted", remaining, rescan);

  if (mpd) {
    std::printf("  MPD update: first %.2f s, unchanged %.2f s (median of 3), rescan %.2f s\n", mpd_first,
                mpd_again, mpd_rescan);
    std::printf("  %-36s %9s %9s %9s\n", "files/s", "window", "MPD", "ratio");
    const double n = static_cast<double>(files.size());
    verdict("first import", n / (first.ms / 1000), n / mpd_first, 2);
    verdict("unchanged re-import", n / (again[1].ms / 1000), n / mpd_again, 1);
    verdict("re-import from the page, to shown", n / (shown / 1000), n / mpd_again, 1);
    verdict("rescan", remaining / (rescan.ms / 1000), remaining / mpd_rescan, 1);
  }
  for (const auto& [what, t] : {std::pair<const char*, const Timed*>{"first import", &first},
                                {"unchanged re-import", &again[1]},
                                {"re-import with the rows", &whole[1]}}) {
    if (t->log_s < 0) continue;
    const double share = 100 * (t->ms - t->log_s * 1000) / t->ms;
    std::printf("  window's share of the %s: %.1f %% of the call  goal < 10 %% %s\n", what, share,
                share < 10 ? "met" : "not met");
  }
  bench_transport(harness);
}

}  // namespace

int main() try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int albums = std::stoi(kal::bench::env_or("KAL_BENCH_ALBUMS", "1000"));
  const std::string trees = kal::bench::env_or("KAL_BENCH_TREES", "uniform,realistic");
  const bool with_mpd = kal::bench::env_or("KAL_BENCH_MPD", "1") != "0" && fs::exists("/usr/bin/mpd");
  const fs::path cache = kal::bench::env_or("KAL_BENCH_CACHE", std::string(KAL_BINARY_DIR) + "/bench-cache");
  for (const std::string kind : {"uniform", "realistic"}) {
    if (trees.find(kind) == std::string::npos) continue;
    bench_tree(kind, kal::bench::import_tree(cache, kind, albums), with_mpd);
  }
  std::printf("load average at the end %s\n", kal::bench::load_average().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "ui_import_bench: %s\n", e.what());
  return 1;
}
