// The tag editor's grid in the real window against the real backend: 5,000
// one-second files (half FLAC, half MP3, each with an embedded front cover,
// made by the bulk path) imported into a library, loaded into the tag
// workshop and shown by the editor page. An in-page recorder scrolls the grid
// 40 px per animation frame for 600 frames (turning back at either end) and
// keeps the intervals between requestAnimationFrame callbacks.
//
// The peer, in the same run and the same scroller: the 5,000 rows as static
// markup of the same look (the grid's own row cloned with each file's values
// and cover, one innerHTML, no listeners). Rounds alternate grid and static
// rows; each prints p50, p95 and maximum intervals and the frames over 16.7
// and 33 ms, then the ratios.
//
// Also: the time from the load to the frame after the first rows, beside
// read_workshop_tracks called alone; the DOM nodes of the page area; the time
// from a panel commit over the 5,000 selected files to the next frame, and of
// one undo. Goals: within 1.2x of the static rows at p50 and p95; commit and
// undo under 100 ms.
#include "ui_scroll_workshop.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/music_library.hpp"
#include "page_calls.hpp"
#include "support/window_harness.hpp"

namespace kal::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

// Even numbers become FLAC and odd ones MP3, so this count gives 2,500 of each. It also sizes the
// static peer, which mounts one row for every file at once.
constexpr int file_count = 5000;
// One pass of the recorder yields this many intervals, and a pass moves the scroller 600 * 40 =
// 24,000 px in total, turning back at an end if it reaches one.
constexpr int frames = 600;
constexpr int step_px = 40;

// The page side, after page_prelude("__kvWorkshopBench").
constexpr const char* page_script = R"js(
const grid = () => document.querySelector('[data-workshop-grid]');
const state = () => { let s; a.tags.tagWorkshop.subscribe((v) => (s = v))(); return s; };
// Loads the files with the editor shown; the time to the frame after its first rows.
b.open = (paths, route) => run(async () => {
  a.tags.tagWorkshop.clear();
  await a.navigate(route);
  const start = performance.now();
  const loading = a.tags.tagWorkshop.load(paths, 'Bench');
  await until(() => !!document.querySelector('[data-row]'), 'the first rows');
  await frame();
  const first = performance.now() - start;
  await loading;
  const t0 = performance.now();
  await a.tracks.invoke('read_workshop_tracks', { paths });
  const alone = performance.now() - t0;
  return { first, alone, files: state().files.length, nodes: document.querySelector('main[data-page-area]').getElementsByTagName('*').length };
});
// Scrolls the shown scroller; the frame intervals and the most rows mounted at a frame.
b.scroll = () => run(async () => {
  const g = grid();
  g.scrollTop = 0;
  await frame(); await frame();
  const intervals = [];
  let dir = 1, most = 0, last = performance.now();
  for (let i = 0; i < ${FRAMES}; i++) {
    const max = g.scrollHeight - g.clientHeight;
    if (g.scrollTop + dir * ${STEP} > max || g.scrollTop + dir * ${STEP} < 0) dir = -dir;
    g.scrollTop += dir * ${STEP};
    await frame();
    const now = performance.now();
    intervals.push(now - last);
    last = now;
    most = Math.max(most, g.querySelectorAll('[data-row]').length);
  }
  return { intervals, most };
});
// The static peer: the grid's content replaced by every row as markup, covers in.
b.showStatic = () => run(async () => {
  const g = grid();
  b.saved = g.firstElementChild;
  const row = g.querySelector('[data-row]');
  const s = state();
  const esc = (t) => String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const html = [b.saved.querySelector('[data-grid-header]').outerHTML];
  for (const f of s.files) {
    const copy = row.cloneNode(true);
    copy.removeAttribute('data-row');
    copy.querySelectorAll('[data-cell]').forEach((c) => {
      const k = c.dataset.cell;
      c.textContent = k === 'file' ? f.path.slice(f.path.lastIndexOf('/') + 1) : (f.edits[k] ?? f.original[k] ?? '') || '—';
    });
    const img = copy.querySelector('img');
    const src = f.cover && !/^(https?:|data:|blob:|asset:)/i.test(f.cover) ? 'asset://localhost/' + encodeURIComponent(f.cover) : f.cover;
    if (img) img.setAttribute('src', src ?? '');
    html.push(copy.outerHTML);
  }
  const holder = document.createElement('div');
  holder.style.minWidth = b.saved.style.minWidth;
  b.saved.replaceWith(holder);
  holder.innerHTML = html.join('');
  await until(() => [...holder.querySelectorAll('img')].slice(0, 40).every((i) => i.complete), 'the static covers');
  await frame();
  return holder.children.length - 1;
});
b.showGrid = () => run(async () => {
  const g = grid();
  g.firstElementChild.replaceWith(b.saved);
  g.scrollTop = 0;
  await frame(); await frame();
  return true;
});
// A panel commit over every file, then one undo: each to the next frame.
b.commit = (value) => run(async () => {
  a.tags.tagWorkshop.selectAll();
  await until(() => document.querySelector('[data-workshop-panel]')?.dataset.workshopPanel === String(state().files.length), 'the panel over every file');
  const input = document.querySelector('[data-panel-input="genre"]');
  input.value = value;
  const t0 = performance.now();
  input.dispatchEvent(new Event('change', { bubbles: true }));
  await frame();
  const commit = performance.now() - t0;
  const changed = Object.keys(state().files[0].edits).length;
  const t1 = performance.now();
  a.tags.tagWorkshop.undo();
  await frame();
  const undo = performance.now() - t1;
  return { commit, undo, changed, after: Object.keys(state().files[0].edits).length };
});
)js";

// Fills the placeholders of page_script from the C++ constants, so the page and the program share
// one value for each. The script has to go through here before it is installed: the placeholders
// stand in plain JavaScript, not in a template string, and would not parse as they are.
std::string with_constants(std::string script) {
  for (const auto& [name, value] : {std::pair{std::string("${FRAMES}"), std::to_string(frames)},
                                    std::pair{std::string("${STEP}"), std::to_string(step_px)}}) {
    // The search resumes at the replaced spot, so a placeholder used several times, as the step is
    // in the scroll function, is filled everywhere. It ends because the digits put in never
    // contain the placeholder's name.
    for (std::size_t at = script.find(name); at != std::string::npos; at = script.find(name, at))
      script.replace(at, name.size(), value);
  }
  return script;
}

// Runs one function of the page object and returns its result. The object's name here must match
// the one given to page_prelude when the script is installed. Values in `args` reach the script as
// arguments[0], arguments[1] and so on.
Json call(kal::test::WindowHarness& harness, const std::string& script, const Json& args = Json::array()) {
  return page_call(harness, "__kvWorkshopBench", script, args);
}

// Summary of a set of frame intervals, in milliseconds. The two counters overlap: a 40 ms frame
// adds one to both over16 and over33.
struct Figures {
  double p50 = 0, p95 = 0, max = 0;
  int over16 = 0, over33 = 0;
};

// Takes the intervals by value because it sorts them; the caller's list keeps its order. An empty
// list gives all zeros, since there would be no element to index. For 600 intervals p50 is the
// sorted element 300 and p95 the element 600 * 95 / 100 = 570, with no interpolation between
// neighbours.
Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.p50 = v[v.size() / 2];
  f.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
  f.max = v.back();
  for (double x : v) {
    if (x > 16.7) ++f.over16;
    if (x > 33) ++f.over33;
  }
  return f;
}

// The column widths repeat those of the header printed before the rounds; change both together or
// the table no longer lines up.
void print_row(const std::string& what, const Figures& f) {
  std::printf("%-16s %8.1f %8.1f %8.1f %8d %8d\n", what.c_str(), f.p50, f.p95, f.max, f.over16, f.over33);
}

// Pads to four digits, 7 giving "0007", so that titles and file names sort as text in the order of
// their numbers up to 9999. The buffer has room for seven characters and the terminator.
std::string number(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

}  // namespace

void run_workshop_grid(int rounds) {
  kal::test::WindowHarness harness;
  if (!harness.wait_for_script(kal::test::frame_ready, 120s))
    throw std::runtime_error("the window did not start");
  const fs::path folder = harness.environment().root() / "music";
  std::vector<kal::test::MusicTrack> tracks;
  // Twenty tracks make an album and five albums an artist: 250 albums and 50 artists. File 4999 is
  // an MP3, track 20 of "Album 249" by "Artist 49", stored as Bench/Album 249/4999.mp3.
  for (int i = 0; i < file_count; ++i) {
    kal::test::MusicTrack t;
    t.format = i % 2 ? "mp3" : "flac";
    t.title = "Bench " + number(i);
    t.artist = "Artist " + std::to_string(i / 100);
    t.album = "Album " + std::to_string(i / 20);
    t.track = i % 20 + 1;
    // Sample depth is set for the FLAC half only; the MP3 half gets 0.
    t.bits = t.format == "flac" ? 16 : 0;
    t.cover = true;
    t.file = "Bench/" + t.album + "/" + number(i) + "." + t.format;
    tracks.push_back(std::move(t));
  }
  if (std::string e = kal::test::write_tracks_bulk(folder, tracks); !e.empty()) throw std::runtime_error(e);
  std::string error;
  // The id is kept, not just checked, because the route of the editor page is built from it below.
  // Zero or less counts as a failed import, and `error` then holds the text thrown.
  const std::int64_t library = kal::test::import_library(harness, "Bench", folder, &error);
  if (library <= 0) throw std::runtime_error(error);
  Json paths = Json::array();
  for (const auto& t : tracks) paths.push_back((folder / t.file).string());

  // Must come before the first call, as every later step uses the functions this installs on the
  // page object.
  harness.session().execute(page_prelude("__kvWorkshopBench") + with_constants(page_script));
  // The page is opened before the load starts, so the first figure leaves out the navigation. The
  // separate read_workshop_tracks call waits until the load has finished, so the two do not
  // compete.
  const Json opened = call(harness, "window.__kvWorkshopBench.open(arguments[0], arguments[1])",
                           Json::array({paths, "/library/" + std::to_string(library) + "/tags"}));
  std::printf("ui_scroll_bench: the tag editor's grid over %d files, %d rounds\n", opened["files"].get<int>(),
              rounds);
  std::printf(
      "first rows %.1f ms after the load (read_workshop_tracks alone %.1f ms); %d DOM nodes in the page "
      "area\n",
      opened["first"].get<double>(), opened["alone"].get<double>(), opened["nodes"].get<int>());

  std::vector<double> ours, peer;
  int most = 0;
  std::printf("\n%-16s %8s %8s %8s %8s %8s\n", "scroll (ms)", "p50", "p95", "max", ">16.7", ">33");
  for (int r = 0; r < rounds; ++r) {
    // The grid goes first in each round because showStatic clones one of its mounted rows.
    const Json g = call(harness, "window.__kvWorkshopBench.scroll()");
    const auto gi = g["intervals"].get<std::vector<double>>();
    // Read from the grid's pass only: the static copies lose their data-row attribute, so the same
    // count would be 0 for them.
    most = std::max(most, g["most"].get<int>());
    print_row("grid " + std::to_string(r + 1), figures(gi));
    // Raw intervals are pooled, so the final percentiles are taken over all rounds together and
    // are not averages of the per-round ones.
    ours.insert(ours.end(), gi.begin(), gi.end());
    call(harness, "window.__kvWorkshopBench.showStatic()");
    const Json s = call(harness, "window.__kvWorkshopBench.scroll()");
    const auto si = s["intervals"].get<std::vector<double>>();
    print_row("static " + std::to_string(r + 1), figures(si));
    peer.insert(peer.end(), si.begin(), si.end());
    // Puts back the grid content that showStatic set aside. The next round needs a live row to
    // clone, and the commit after the loop is timed with the real grid in place.
    call(harness, "window.__kvWorkshopBench.showGrid()");
  }
  const Figures grid = figures(ours), plain = figures(peer);
  print_row("grid, all", grid);
  print_row("static, all", plain);
  std::printf("most rows mounted at a frame: %d\n", most);

  // Runs last because it selects every file and edits the genre. Both edit counts in the result
  // are those of the first file: after the commit, then after the undo.
  const Json c = call(harness, "window.__kvWorkshopBench.commit(arguments[0])", Json::array({"Bench Genre"}));
  std::printf(
      "panel commit over %d files: %.1f ms to the next frame (%d field edited); one undo: %.1f ms (%d "
      "left)\n",
      opened["files"].get<int>(), c["commit"].get<double>(), c["changed"].get<int>(), c["undo"].get<double>(),
      c["after"].get<int>());

  // Used for the printed figure only, with 0 standing in when the static value is 0. The verdicts
  // compare against the product instead: 20 ms against 16 ms prints 1.25x and is not met, the
  // limit being 19.2 ms.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\ngoals:\n");
  std::printf("  scrolling p50 within 1.2x of static: %.1f vs %.1f ms (%.2fx): %s\n", grid.p50, plain.p50,
              ratio(grid.p50, plain.p50), grid.p50 <= 1.2 * plain.p50 ? "met" : "not met");
  std::printf("  scrolling p95 within 1.2x of static: %.1f vs %.1f ms (%.2fx): %s\n", grid.p95, plain.p95,
              ratio(grid.p95, plain.p95), grid.p95 <= 1.2 * plain.p95 ? "met" : "not met");
  // The limit is strict, so exactly 100 ms is not met. A missed goal is only printed; unlike a
  // failed step it does not throw.
  std::printf("  commit under 100 ms: %s; undo under 100 ms: %s\n",
              c["commit"].get<double>() < 100 ? "met" : "not met",
              c["undo"].get<double>() < 100 ? "met" : "not met");
}

}  // namespace kal::bench
