// The track table scrolling in the real window (WebKitGTK under Xvfb, software
// rendering) against the real backend: a database of 100,000 tracks from the
// catalogue generator whose thumbnails point at four pictures in the cover
// store, and the table showing the 500 rows of one get_tracks_paginated page
// (the tracks page's window) in the page area. An in-page recorder scrolls the
// page area 40 px per animation frame for 600 frames (turning back at either
// end) and keeps the intervals between requestAnimationFrame callbacks.
//
// The peer, in the same run and page area: the same 500 rows as static
// markup of the same look, set with one innerHTML (the table's own rows once
// every cover is in, without their buttons and listeners): what the
// renderer can paint. Rounds alternate table and static rows; each prints
// p50, p95 and maximum intervals and the frames over 16.7 and 33 ms, then the
// ratios, the mount times and the load average.
//
// Variants that show where the time goes: the table without its cover
// column beside static rows without it, and the static rows with every
// hidden button kept.
//
// Then the tracks page itself: for each sort of its menu, the time from the menu click to the
// frame after the new first rows (beside the command's own answer time, called alone), and a
// scroll through 5,000 rows as its window of at most 500 shifts, with the frame intervals and
// the page requests it made.
//
// KAL_BENCH_DB=<file> keeps the catalogue between runs (as the other
// catalogue benchmarks do); KAL_BENCH_ROUNDS sets the rounds (default 2).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "migrations/migrations_support.hpp"
#include "support/images.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

constexpr int page_rows = 500;
constexpr int frames = 600;
constexpr int step_px = 40;
constexpr int pictures = 4;

constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null && !!window.__kvAutomation &&"
                                    " !!document.querySelector('main[data-page-area]')";

// The recorder and the two kinds of rows. Each call leaves its answer in
// window.__kvBench.answer (null while it runs, {error} when it failed).
constexpr const char* bench_script = R"js(
const frame = () => new Promise((r) => requestAnimationFrame(r));
const area = () => document.querySelector('main[data-page-area]');
const run = (work) => {
  bench.answer = null;
  work().then((v) => { bench.answer = v; }, (e) => { bench.answer = { error: String(e && e.stack || e) }; });
};
// Time from `show` to the frame after the first one painted with its rows.
async function mounted(show) {
  const t0 = performance.now();
  show();
  const script = performance.now() - t0;
  await frame();
  await frame();
  return { mount: performance.now() - t0, script };
}
const bench = {
  answer: null,
  rows: null,
  unmount: null,
  loadRows(libraryId, limit) {
    run(async () => {
      const page = await window.__kvAutomation.tracks.invoke('get_tracks_paginated', { libraryId, offset: 0, limit });
      bench.rows = page.tracks;
      return bench.rows.length;
    });
  },
  clear() {
    if (bench.unmount) bench.unmount();
    bench.unmount = null;
    area().replaceChildren();
    area().scrollTop = 0;
  },
  showTable(libraryId, columns) {
    run(async () => {
      bench.clear();
      await frame();
      const props = { libraryId, rows: bench.rows };
      if (columns) props.columns = columns;
      return mounted(() => { bench.unmount = window.__kvAutomation.mount('TrackTable', props); });
    });
  },
  // The shown table's rows as plain markup: covers as their loaded pictures,
  // no buttons, check boxes or resize handles (unless keepHidden).
  staticMarkup(keepHidden) {
    const copy = area().querySelector('[data-track-table]').cloneNode(true);
    if (!keepHidden) copy.querySelectorAll('button, input, [role="separator"]').forEach((e) => e.remove());
    copy.querySelectorAll('img').forEach((img) => img.removeAttribute('loading'));
    return copy.outerHTML;
  },
  showStatic(html) {
    run(async () => {
      bench.clear();
      await frame();
      return mounted(() => { area().innerHTML = html; });
    });
  },
  // Covers in the shown rows that have their picture.
  coversIn() {
    const all = area().querySelectorAll('[data-cover-image]');
    return { covers: all.length, loaded: area().querySelectorAll('[data-cover-image] img[data-cover-loaded="true"]').length };
  },
  // Scrolls `frames` frames by `step` px, back at either end; the intervals.
  record(frames, step) {
    run(async () => {
      const scroller = area();
      scroller.scrollTop = 0;
      await frame();
      await frame();
      const times = [];
      let direction = 1;
      await new Promise((done) => {
        const tick = (t) => {
          times.push(t);
          if (times.length > frames) return done();
          const max = scroller.scrollHeight - scroller.clientHeight;
          if (scroller.scrollTop + direction * step > max || scroller.scrollTop + direction * step < 0) direction = -direction;
          scroller.scrollTop += direction * step;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      return { intervals: times.slice(1).map((t, i) => t - times[i]), height: scroller.scrollHeight, view: scroller.clientHeight };
    });
  }
};
// The tracks page: a menu sort to its first painted rows, and the command alone.
bench.pageSort = (libraryId, key) => run(async () => {
  const t0 = performance.now();
  document.querySelector('[data-sort-menu]').click();
  await frame();
  const n0 = window.__kvCallJournal.length;
  document.querySelector(`[data-sort="${key}"]`).click();
  // The page's request answered, then its rows painted.
  for (;;) {
    await frame();
    if (window.__kvCallJournal.slice(n0).some((e) => e.name === 'get_tracks_paginated' && e.outcome === 'ok')) break;
    if (performance.now() - t0 > 60000) throw new Error('no rows for ' + key);
  }
  await frame();
  const first = performance.now() - t0;
  const c0 = performance.now();
  await window.__kvAutomation.tracks.invoke('get_tracks_paginated', { libraryId, sortBy: key, sortDir: 'asc', offset: 0, limit: 100 });
  return { first, command: performance.now() - c0 };
});
// Scrolls the page area down `step` px a frame until the window reaches row `target`.
bench.pageScroll = (target, step) => run(async () => {
  const scroller = area();
  const requests = () => window.__kvCallJournal.filter((e) => e.name === 'get_tracks_paginated').length;
  const r0 = requests();
  const times = [];
  await new Promise((done, fail) => {
    const tick = (t) => {
      times.push(t);
      const l = document.querySelector('[data-tracks-list]');
      if (Number(l.dataset.offset) + Number(l.dataset.rows) >= target) return done();
      if (times.length > 40000) return fail(new Error('the window did not reach row ' + target));
      scroller.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return { intervals: times.slice(1).map((t, i) => t - times[i]), requests: requests() - r0 };
});
window.__kvBench = bench;
)js";

struct Figures {
  double p50 = 0, p95 = 0, max = 0;
  int over_16 = 0, over_33 = 0;
  std::size_t frames = 0;
};

Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  auto rank = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  f.p50 = rank(0.50);
  f.p95 = rank(0.95);
  f.max = v.back();
  for (double d : v) {
    f.over_16 += d > 16.7;
    f.over_33 += d > 33.0;
  }
  f.frames = v.size();
  return f;
}

void print_row(const char* what, const Figures& f) {
  std::printf("%-34s %7.1f %7.1f %7.1f %6d %6d %6zu\n", what, f.p50, f.p95, f.max, f.over_16, f.over_33, f.frames);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

class Page {
 public:
  explicit Page(kal::test::WindowHarness& harness) : harness_(harness) {}

  // Runs one of the bench's calls and waits for its answer (10 minutes at
  // most: 600 frames of a loaded software renderer take a while).
  Json call(const std::string& script, const Json& args = Json::array()) {
    harness_.session().execute(script, args);
    if (!harness_.wait_for_script("return window.__kvBench.answer !== null", 600s))
      throw std::runtime_error("the page did not answer: " + script);
    Json answer = harness_.session().execute("return window.__kvBench.answer");
    if (answer.is_object() && answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
    return answer;
  }
  Json execute(const std::string& script, const Json& args = Json::array()) {
    return harness_.session().execute(script, args);
  }

 private:
  kal::test::WindowHarness& harness_;
};

std::vector<double> intervals(const Json& recorded) { return recorded["intervals"].get<std::vector<double>>(); }

// Four pictures in the cover store, their 1x variants not yet made.
std::vector<fs::path> store_pictures(const fs::path& data_dir) {
  const fs::path full = data_dir / "covers" / "albums" / "full";
  fs::create_directories(full);
  std::vector<fs::path> out;
  for (int i = 0; i < pictures; ++i) {
    const fs::path file = full / ("bench-cover-" + std::to_string(i) + ".jpg");
    const std::string error = kal::test::magick(
        {"-size", "800x800", "-seed", std::to_string(11 + i), "plasma:fractal", "-quality", "88", file.string()});
    if (!error.empty()) throw std::runtime_error("convert: " + error);
    out.push_back(file);
  }
  return out;
}

}  // namespace

int main() try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  const char* rounds_env = std::getenv("KAL_BENCH_ROUNDS");
  const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 2;
  const kal::test::CatalogueSpec spec = kal::bench::browse_catalogue_spec();
  std::int64_t library = 0;
  std::vector<fs::path> covers;

  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    // The program's database: the catalogue, its thumbnails pointed at the
    // pictures.
    fs::create_directories(env.app_data_dir());
    covers = store_pictures(env.app_data_dir());
    const fs::path db = env.app_data_dir() / "kalvestra.db";
    {
      kal::bench::Catalogue catalogue(spec, kal::bench::find_browse_catalogue, db);
      library = catalogue.library;
      // A kept catalogue is copied in.
      if (catalogue.file != db) kal::test::exec(*catalogue.pool, "VACUUM INTO '" + db.string() + "'");
    }
    auto pool = kal::test::open_program_database(db);
    std::string cases = "CASE id % " + std::to_string(pictures);
    for (int i = 0; i < pictures; ++i) cases += " WHEN " + std::to_string(i) + " THEN '" + covers[i].string() + "'";
    kal::test::exec(*pool, "UPDATE library_cache SET thumbnail_path = " + cases + " END WHERE thumbnail_path IS NOT NULL");
    kal::test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    pool->close();
  });
  if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame");
  Page page(harness);
  page.execute(bench_script);

  // The 1x variants made before any measure, as a used library has them.
  for (const fs::path& cover : covers) {
    page.execute("window.__kvAutomation.tracks.invoke('resolve_cover_thumbnail', {path: arguments[0]});",
                 Json::array({(cover.parent_path().parent_path() / "1x" / cover.filename()).string()}));
  }
  for (const fs::path& cover : covers) {
    const fs::path small = cover.parent_path().parent_path() / "1x" / cover.filename();
    if (!kal::test::wait_until([&] { return fs::exists(small); }, 60s, 50ms))
      throw std::runtime_error("no 1x variant of " + cover.string());
  }

  const Json count = page.call("window.__kvBench.loadRows(arguments[0], arguments[1])", Json::array({library, page_rows}));
  std::printf("ui_scroll_bench: %d rows of get_tracks_paginated over %d tracks, %d frames x %d px, %d rounds\n",
              count.get<int>(), spec.tracks_per_library, frames, step_px, rounds);
  std::printf("load average before: %s\n", load_average().c_str());

  std::map<std::string, std::vector<double>> all;
  auto measure = [&](const std::string& kind) {
    const Json recorded = page.call("window.__kvBench.record(arguments[0], arguments[1])", Json::array({frames, step_px}));
    const auto v = intervals(recorded);
    all[kind].insert(all[kind].end(), v.begin(), v.end());
    return figures(v);
  };
  auto show_table = [&](const Json& columns) {
    return page.call("window.__kvBench.showTable(arguments[0], arguments[1])", Json::array({library, columns}));
  };
  auto show_static = [&](const std::string& html) {
    return page.call("window.__kvBench.showStatic(arguments[0])", Json::array({html}));
  };
  auto markup = [&](bool keep_hidden) {
    return page.execute("return window.__kvBench.staticMarkup(arguments[0])", Json::array({keep_hidden})).get<std::string>();
  };

  std::printf("\n%-34s %7s %7s %7s %6s %6s %6s\n", "intervals (ms)", "p50", "p95", "max", ">16.7", ">33", "frames");
  std::vector<double> table_mount, table_script, static_mount;
  std::string static_html, static_hidden_html;
  for (int r = 1; r <= rounds; ++r) {
    const Json m = show_table(nullptr);
    table_mount.push_back(m["mount"].get<double>());
    table_script.push_back(m["script"].get<double>());
    print_row(("track table, round " + std::to_string(r)).c_str(), measure("table"));
    if (static_html.empty()) {
      // The copy is taken once every cover has its picture (one pass shows them all).
      const Json c = page.execute("return window.__kvBench.coversIn()");
      if (c["loaded"] != c["covers"]) std::printf("  (covers loaded %d of %d)\n", c["loaded"].get<int>(), c["covers"].get<int>());
      static_html = markup(false);
      static_hidden_html = markup(true);
    }
    static_mount.push_back(show_static(static_html)["mount"].get<double>());
    print_row(("static rows, round " + std::to_string(r)).c_str(), measure("static"));
  }

  // Where the time goes.
  show_static(static_hidden_html);
  print_row("static rows with hidden buttons", measure("static_hidden"));
  show_table(Json::array({"index", "title", "album", "quality", "rating", "duration"}));
  print_row("track table without covers", measure("table_no_cover"));
  show_static(markup(false));
  print_row("static rows without covers", measure("static_no_cover"));

  const Figures table = figures(all["table"]);
  const Figures plain = figures(all["static"]);
  std::printf("\n");
  print_row("track table, all rounds", table);
  print_row("static rows, all rounds", plain);
  const double r50 = table.p50 / plain.p50;
  const double r95 = table.p95 / plain.p95;
  std::printf("ratio table / static: p50 %.2f  p95 %.2f  max %.2f  (goal: p50 and p95 within 1.2: %s)\n", r50, r95,
              table.max / plain.max, r50 <= 1.2 && r95 <= 1.2 ? "met" : "not met");
  const Figures table_nc = figures(all["table_no_cover"]);
  const Figures plain_nc = figures(all["static_no_cover"]);
  std::printf("ratio without covers:  p50 %.2f  p95 %.2f\n", table_nc.p50 / plain_nc.p50, table_nc.p95 / plain_nc.p95);
  std::printf("table mount to its first painted frame: median %.0f ms (script %.0f ms); static innerHTML %.0f ms\n",
              kal::bench::median(table_mount), kal::bench::median(table_script), kal::bench::median(static_mount));

  // The tracks page over the same catalogue.
  // The rows above were put straight into the page area: a fresh load gives the router its page back.
  page.execute("localStorage.removeItem('morceaux:tri');");
  harness.session().refresh();
  if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame again");
  page.execute(bench_script);
  page.execute("window.__kvAutomation.navigate(arguments[0]);", Json::array({"/library/" + std::to_string(library) + "/tracks"}));
  if (!harness.wait_for_script("return !!document.querySelector('[data-tracks-list] [data-track-row]')", 120s))
    throw std::runtime_error("the tracks page showed no rows");
  std::printf("\n%-34s %10s %10s\n", "tracks page, first rows (ms)", "painted", "command");
  for (const char* key : {"title", "artist", "album", "rating", "duration", "date"}) {
    const Json r = page.call("window.__kvBench.pageSort(arguments[0], arguments[1])", Json::array({library, key}));
    std::printf("%-34s %10.1f %10.1f\n", key, r["first"].get<double>(), r["command"].get<double>());
  }
  page.call("window.__kvBench.pageSort(arguments[0], 'title')", Json::array({library}));
  page.execute("document.querySelector('main[data-page-area]').scrollTop = 0;");
  const Json scrolled = page.call("window.__kvBench.pageScroll(arguments[0], arguments[1])", Json::array({5'000, step_px}));
  const Figures shifting = figures(intervals(scrolled));
  std::printf("\n%-34s %7s %7s %7s %6s %6s %6s\n", "intervals (ms)", "p50", "p95", "max", ">16.7", ">33", "frames");
  print_row("tracks page, 5,000 rows", shifting);
  print_row("static rows, all rounds", plain);
  std::printf("ratio tracks page / static: p50 %.2f  p95 %.2f; %d page requests\n", shifting.p50 / plain.p50,
              shifting.p95 / plain.p95, scrolled["requests"].get<int>());
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "ui_scroll_bench: %s\n", e.what());
  return 1;
}
