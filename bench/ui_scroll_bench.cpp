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
// Then the tracks page itself: for each sort of its menu and its reverse, the time from the menu
// click to the frame after the new first rows (beside the command's own answer time, called
// alone, and the time until the page's 100 rows are all mounted), and a scroll through 5,000
// rows as its window of at most 500 shifts, with the frame intervals and the page requests it
// made.
//
// The albums list, in a window of its own on a catalogue of 10,000 albums whose covers are one
// file each in the cover store (hard links to the four pictures, their 2x variants made first):
// the time from the navigation to the route to its first painted cards (fresh, then again from
// the cached list), the frame intervals of the grid scrolled as above beside the same page area
// as static markup (every card the windowed grid mounts over the scrolled stretch, with every
// cover in, one innerHTML, no listeners), resolve_cover_thumbnail calls per card shown (counted
// from the page's call journal), the most cards mounted at a frame beside three screens of them,
// and the DOM node count of the page area; then the goals, met or not.
//
// The playlist page (a playlist of 10,000 of the catalogue's tracks, in list
// and in grid view) and the liked page (10,000 likes), in the tracks' window:
// the time from the navigation to the first painted rows beside the page's
// answer and the command called alone, the frame intervals of the scroll
// above beside the static rows in the same page area and run, the most rows
// mounted at a frame of it, and the frames until the view is covered by rows
// after a jump to the middle.
//
// KAL_BENCH_DB=<file> keeps the catalogues between runs (as the other
// catalogue benchmarks do); KAL_BENCH_ROUNDS sets the rounds (default 2);
// KAL_BENCH_SECTIONS=table,tracks-page,albums,playlist,liked,rename,workshop chooses the
// sections (default all seven; "rename" is the rename dialog's preview, see
// ui_scroll_rename.cpp; "workshop" the tag editor's grid, see ui_scroll_workshop.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "page_calls.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "support/images.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "ui_scroll_rename.hpp"
#include "ui_scroll_workshop.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

// Main picks the sections, and run_tracks and run_albums prepare a database and its pictures in
// the harness callback, then drive a script object in the page: show content, scroll it, read the
// frame intervals back as JSON. Page::call serves work that spans frames, Page::execute answers
// that are ready at once. The intervals go through figures, both per round and pooled. Order
// matters: the script must be put in again after a reload, static rows are copied from a table
// already on screen, and static content takes the place of the routed page until the next reload.
constexpr int page_rows = 500;
// The recorder stops once it holds more than this many timestamps, so 601 callbacks give 600
// intervals. The last callback does not scroll, which leaves 600 scroll steps.
constexpr int frames = 600;
// With 600 steps a pass travels 600 x 40 = 24,000 px in total, whatever the height of the content;
// a shorter page is covered back and forth.
constexpr int step_px = 40;
// Also the divisor that spreads the pictures over tracks (id % 4) and albums (index % 4), so the
// names made in store_pictures must run from 0 to pictures - 1.
constexpr int pictures = 4;

// The page counts as ready when the document is complete, the bridge and the automation object
// exist, the element with id demarrage is gone and the page area is there. It is waited for after
// the first load and after a refresh, before bench_script is put in, since the script uses the
// automation object and the page area.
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
  // no buttons (native or by role), check boxes or resize handles (unless keepHidden).
  staticMarkup(keepHidden) {
    const copy = area().querySelector('[data-track-table]').cloneNode(true);
    if (!keepHidden) copy.querySelectorAll('button, [role="button"], input, [role="separator"]').forEach((e) => e.remove());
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
  // Scrolls `frames` frames by `step` px, back at either end; the intervals
  // (and, given `counted`, the most of those elements mounted at a frame).
  record(frames, step, counted) {
    run(async () => {
      const scroller = area();
      scroller.scrollTop = 0;
      await frame();
      await frame();
      const times = [];
      let direction = 1;
      let reached = 0;
      let mounted = 0;
      await new Promise((done) => {
        const tick = (t) => {
          times.push(t);
          reached = Math.max(reached, scroller.scrollTop);
          if (counted) mounted = Math.max(mounted, scroller.querySelectorAll(counted).length);
          if (times.length > frames) return done();
          const max = scroller.scrollHeight - scroller.clientHeight;
          if (scroller.scrollTop + direction * step > max || scroller.scrollTop + direction * step < 0) direction = -direction;
          scroller.scrollTop += direction * step;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      return { intervals: times.slice(1).map((t, i) => t - times[i]), height: scroller.scrollHeight, view: scroller.clientHeight, reached, mounted };
    });
  }
};
// The tracks page: a menu sort to its first painted rows, and the command alone.
// Beside the total: from the click to the page's request, that request's answer time, the other
// calls made meanwhile, and the time to the whole first page of rows mounted. Each click and the
// command alone wait for the page to be idle: its page of rows in and ten frames without a call.
const pageIdle = async () => {
  const t0 = performance.now();
  for (let quiet = 0; quiet < 10 && performance.now() - t0 < 30000; ) {
    await frame();
    const l = document.querySelector('[data-tracks-list]');
    const full = !!l && Number(l.dataset.rows) >= Math.min(100, Number(l.dataset.total));
    quiet = full && !window.__kvCallJournal.some((e) => e.outcome === 'pending') ? quiet + 1 : 0;
  }
};
bench.pageSort = (libraryId, key, dir) => run(async () => {
  await pageIdle();
  const t0 = performance.now();
  document.querySelector('[data-sort-menu]').click();
  await frame();
  const journal = () => window.__kvCallJournal;
  const n0 = journal().length;
  const last = journal()[n0 - 1];
  const w0 = Date.now();
  const reverse = dir === 'desc';
  document.querySelector(reverse ? '[data-sort-reverse]' : `[data-sort="${key}"]`).click();
  // The page's request answered, then its rows painted.
  let request = null;
  for (;;) {
    await frame();
    const fresh = journal().slice(journal().indexOf(last) + 1);
    request = fresh.find((e) => e.name === 'get_tracks_paginated' && e.outcome === 'ok');
    if (request) break;
    if (performance.now() - t0 > 60000) throw new Error('no rows for ' + key);
  }
  await frame();
  const first = performance.now() - t0;
  for (;;) {
    const l = document.querySelector('[data-tracks-list]');
    if (Number(l.dataset.rows) >= Math.min(100, Number(l.dataset.total))) break;
    await frame();
    if (performance.now() - t0 > 60000) throw new Error('no whole page for ' + key);
  }
  await frame();
  const whole = performance.now() - t0;
  const others = journal().slice(journal().indexOf(last) + 1).filter((e) => e !== request).map((e) => e.name);
  await pageIdle();
  const c0 = performance.now();
  await window.__kvAutomation.tracks.invoke('get_tracks_paginated', { libraryId, sortBy: key, sortDir: dir, offset: 0, limit: 100 });
  return { first, whole, command: performance.now() - c0, sent: request.at - w0, answer: request.ms, others };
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
// The albums list. The call journal keeps the last 256 calls: it is read every frame and each
// entry counted once (`overran`: a read found only new entries, so some may have been missed).
const watch = { seen: new WeakSet(), counts: new Map(), overran: false, on: false };
const poll = () => {
  const journal = window.__kvCallJournal || [];
  let fresh = 0;
  for (const e of journal) {
    if (watch.seen.has(e)) continue;
    watch.seen.add(e);
    watch.counts.set(e.name, (watch.counts.get(e.name) || 0) + 1);
    fresh++;
  }
  if (fresh > 0 && fresh === journal.length && journal.length >= 256) watch.overran = true;
};
bench.watchCalls = () => {
  for (const e of window.__kvCallJournal || []) watch.seen.add(e);
  watch.counts = new Map();
  watch.overran = false;
  if (watch.on) return;
  watch.on = true;
  const tick = () => { poll(); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
};
bench.calls = (name) => { poll(); return { calls: watch.counts.get(name) || 0, overran: watch.overran }; };
// Ten frames in a row without a pending call (30 s at most).
bench.settle = () => run(async () => {
  const t0 = performance.now();
  for (let quiet = 0; quiet < 10; ) {
    await frame();
    quiet = (window.__kvCallJournal || []).some((e) => e.outcome === 'pending') ? 0 : quiet + 1;
    if (performance.now() - t0 > 30000) return false;
  }
  return true;
});
const card = () => area().querySelector('[data-album-card]');
const until = async (test, what) => {
  const t0 = performance.now();
  for (;;) {
    await frame();
    if (test()) return;
    if (performance.now() - t0 > 300000) throw new Error(what);
  }
};
// From the navigation to the frame after the first cards (and the first cover) were in.
bench.openAlbums = (path) => run(async () => {
  const t0 = performance.now();
  window.__kvAutomation.navigate(path);
  await until(card, 'no album card');
  const inDom = performance.now() - t0;
  await frame();
  const painted = performance.now() - t0;
  await until(() => area().querySelector('[data-album-card] img[data-cover-loaded="true"]'), 'no cover loaded');
  await frame();
  // The list's commands answered on the way (the longest of each name), from the navigation.
  const start = performance.timeOrigin + t0;
  const answered = {};
  for (const e of window.__kvCallJournal || []) {
    if (e.at < start || e.ms === undefined || e.name === 'resolve_cover_thumbnail') continue;
    const end = e.at + e.ms - start;
    if (!answered[e.name] || answered[e.name].end < end) answered[e.name] = { end, ms: e.ms };
  }
  return { inDom, painted, cover: performance.now() - t0, cards: area().querySelectorAll('[data-album-card]').length, answered };
});
bench.leaveAlbums = () => run(async () => {
  window.__kvAutomation.navigate('/');
  await until(() => !card(), 'the albums list stayed');
  await frame();
  return true;
});
const nodes = (root) => {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
  let n = 0;
  while (walker.nextNode()) n++;
  return { nodes: n, elements: root.getElementsByTagName('*').length };
};
// The most cards three screens of rows hold (a row cut at either end), from the grid shown.
const bound = () => {
  const w = area().querySelector('[data-card-window]');
  const first = area().querySelector('[data-album-card]');
  if (!w || !first) return 0;
  const columns = Number(w.dataset.columns);
  const pitch = first.getBoundingClientRect().height + parseFloat(getComputedStyle(w.querySelector('[data-card-grid]')).rowGap || '0');
  return (Math.ceil((3 * area().clientHeight) / pitch) + 2) * columns;
};
// The cards that came into view while the page area scrolled down to `reached`.
bench.albumFigures = (reached) => {
  const a = area();
  const box = a.getBoundingClientRect();
  const all = a.querySelectorAll('[data-album-card]');
  let shown = 0, shownWithCover = 0;
  for (const c of all) {
    const r = c.getBoundingClientRect();
    const top = r.top - box.top + a.scrollTop;
    if (top >= reached + a.clientHeight || top + r.height <= 0) continue;
    shown++;
    if (c.querySelector('[data-cover-image]')) shownWithCover++;
  }
  // How far below the view the lazy trigger asked for covers, and the scrolling root it watches.
  let reach = -Infinity;
  for (const h of a.querySelectorAll('[data-album-card] [data-cover-image][data-cover-near="true"]'))
    reach = Math.max(reach, h.getBoundingClientRect().top - box.top + a.scrollTop - (reached + a.clientHeight));
  let root = 'the viewport';
  const any = a.querySelector('[data-album-card] [data-cover-image]');
  for (let n = any && any.parentElement; n && n !== document.documentElement; n = n.parentElement) {
    const st = getComputedStyle(n);
    if (/^(auto|scroll|overlay)$/.test(st.overflowY) || /^(auto|scroll|overlay)$/.test(st.overflowX)) {
      root = n === a ? 'the page area' : n.tagName.toLowerCase() + (n.className ? '.' + String(n.className).split(' ')[0] : '');
      break;
    }
  }
  return {
    reach: Number.isFinite(reach) ? Math.round(reach) : null,
    root,
    cards: all.length,
    withCover: a.querySelectorAll('[data-album-card] [data-cover-image]').length,
    shown,
    shownWithCover,
    triggered: a.querySelectorAll('[data-album-card] [data-cover-image][data-cover-near="true"]').length,
    loaded: a.querySelectorAll('[data-album-card] img[data-cover-loaded="true"]').length,
    bound: bound(),
    ...nodes(a)
  };
};
bench.pageNodes = () => nodes(area());
// The page area as static markup: the cards the windowed grid mounts while the view goes down to
// `reached` (gathered by scrolling there a screen at a time), all at once, each cover given the
// picture a loaded one shows (its album id in the file name), the spacer below keeping the
// grid's height. Built in a document without a window, so no picture loads before it is shown.
bench.staticAlbums = (reached) => run(async () => {
  const a = area();
  const cards = new Map();
  for (let y = 0; ; y += a.clientHeight) {
    a.scrollTop = y;
    await frame();
    await frame();
    for (const c of a.querySelectorAll('[data-album-card]')) if (!cards.has(c.dataset.albumCard)) cards.set(c.dataset.albumCard, c.outerHTML);
    if (y > reached + a.clientHeight || a.scrollTop + a.clientHeight >= a.scrollHeight) break;
  }
  a.scrollTop = 0;
  await frame();
  await frame();
  const model = a.querySelector('[data-album-card] img[data-cover-loaded="true"]');
  const modelId = model.closest('[data-album-card]').dataset.albumCard;
  const src = model.getAttribute('src');
  const at = src.lastIndexOf(modelId);
  const grid = a.querySelector('[data-card-grid]');
  const columns = Number(a.querySelector('[data-card-window]').dataset.columns);
  const live = [...grid.children].map((c) => c.getBoundingClientRect().top);
  const pitch = live.length > columns ? live[columns] - live[0] : 0;
  const total = a.querySelector('[data-card-window]').getBoundingClientRect().height;
  const inert = document.implementation.createHTMLDocument('');
  const copy = inert.importNode(a, true);
  const staticGrid = copy.querySelector('[data-card-grid]');
  staticGrid.innerHTML = [...cards.values()].join('');
  let filled = 0;
  for (const c of staticGrid.querySelectorAll('[data-album-card]')) {
    const holder = c.querySelector('[data-cover-image]');
    if (!holder) continue;
    const img = inert.importNode(model, false);
    img.setAttribute('src', src.slice(0, at) + c.dataset.albumCard + src.slice(at + modelId.length));
    holder.replaceChildren(img);
    holder.setAttribute('data-cover-near', 'true');
    filled++;
  }
  const rows = Math.ceil(cards.size / Math.max(1, columns));
  copy.querySelector('[data-window-pad="top"]').style.height = '0px';
  copy.querySelector('[data-window-pad="bottom"]').style.height = Math.max(0, total - rows * pitch) + 'px';
  bench.albumsHtml = copy.innerHTML;
  return { filled, cards: cards.size, bytes: bench.albumsHtml.length };
});
bench.showStaticAlbums = () => run(async () => {
  bench.clear();
  await frame();
  return mounted(() => { area().innerHTML = bench.albumsHtml; });
});
// The playlist and liked pages. The view is the shared one, set with the page's own switch.
bench.setView = (path, view) => run(async () => {
  window.__kvAutomation.navigate(path);
  await until(() => document.querySelector(`button[data-view="${view}"]`), 'no view switch on ' + path);
  document.querySelector(`button[data-view="${view}"]`).click();
  await until(() => document.querySelector(`[data-track-list-body][data-view="${view}"]`), 'the view stayed on ' + path);
  return true;
});
bench.leave = (rows) => run(async () => {
  window.__kvAutomation.navigate('/');
  await until(() => !area().querySelector(rows), 'the page stayed');
  await frame();
  return true;
});
// From the navigation to the frame after the first rows, and when the last of the page's
// requests (`names`) was answered: each new journal entry, seen while pending, notes the time
// its outcome is set (else the time it was seen answered).
bench.openRows = (path, rows, names) => run(async () => {
  const before = new Set(window.__kvCallJournal || []);
  const okAt = new Map();
  let answer = null;
  const t0 = performance.now();
  const note = (e) => {
    if (okAt.has(e) || e.__kvBenchWatched) return;
    if (e.outcome === 'ok') return okAt.set(e, performance.now());
    let outcome = e.outcome;
    e.__kvBenchWatched = true;
    Object.defineProperty(e, 'outcome', {
      get: () => outcome,
      set: (v) => { outcome = v; if (v === 'ok') okAt.set(e, performance.now()); },
      configurable: true,
      enumerable: true
    });
  };
  const answered = () => {
    const fresh = (window.__kvCallJournal || []).filter((e) => !before.has(e) && names.includes(e.name));
    fresh.forEach(note);
    if (!names.every((n) => fresh.some((e) => e.name === n)) || !fresh.every((e) => okAt.has(e))) return false;
    answer = Math.max(...fresh.map((e) => okAt.get(e))) - t0;
    return true;
  };
  let watching = true;
  const poll = () => {
    if (!watching) return;
    if (answer === null && !answered()) setTimeout(poll, 1);
  };
  window.__kvAutomation.navigate(path);
  poll();
  await until(() => area().querySelector(rows), 'no rows on ' + path);
  const inDom = performance.now() - t0;
  await frame();
  const painted = performance.now() - t0;
  await until(() => answer !== null || answered(), 'no answer on ' + path);
  watching = false;
  return { inDom, painted, answer, mounted: area().querySelectorAll(rows).length };
});
// The page's commands called alone.
bench.commandAlone = (playlistId) => run(async () => {
  const invoke = window.__kvAutomation.tracks.invoke;
  const t0 = performance.now();
  if (playlistId !== null) {
    const views = await invoke('get_playlist_tracks_view', { playlistId });
    return { ms: performance.now() - t0, rows: views.length };
  }
  const records = await invoke('get_tracks_liked', { profilId: 1, sourceId: null });
  const liked = performance.now() - t0;
  const paths = [...new Set(records.map((r) => r.path))];
  const views = await invoke('get_tracks_view_by_paths', { paths });
  return { ms: performance.now() - t0, liked, rows: views.length };
});
// Whether the mounted `rows` leave no gap over the page area's view.
const covered = (rows) => {
  const a = area();
  const top = a.getBoundingClientRect().top;
  const bottom = top + a.clientHeight;
  const boxes = [...a.querySelectorAll(rows)].map((e) => e.getBoundingClientRect())
    .filter((r) => r.height > 0 && r.bottom > top && r.top < bottom).sort((x, y) => x.top - y.top);
  if (boxes.length === 0 || boxes[0].top > top + 1) return false;
  let reach = boxes[0].bottom;
  for (const r of boxes) {
    if (r.top > reach + 2) return false;
    reach = Math.max(reach, r.bottom);
  }
  return reach >= bottom - 1;
};
// A jump to the middle of the page area: frames until its view is covered by mounted rows.
bench.jumpMiddle = (rows) => run(async () => {
  const a = area();
  a.scrollTop = Math.floor((a.scrollHeight - a.clientHeight) / 2);
  const t0 = performance.now();
  let n = 0;
  while (!covered(rows)) {
    await frame();
    if (++n > 600) throw new Error('the view stayed uncovered after a jump');
  }
  return { frames: n, ms: performance.now() - t0, top: a.scrollTop, height: a.scrollHeight };
});
window.__kvBench = bench;
)js";

// Summary of one set of frame intervals, in milliseconds apart from the counts. The values come
// from sorted samples, so they say nothing about when in the scroll a slow frame fell.
struct Figures {
  double p50 = 0, p95 = 0, max = 0;
  // A frame over 33 ms is counted in both fields, so over_33 is a part of over_16 and the two must
  // not be added.
  int over_16 = 0, over_33 = 0;
  std::size_t frames = 0;
};

// Takes the vector by value because it sorts it; the caller's samples keep their order in time. An
// empty input gives zeros in every field.
Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  // The rank is floor(q x n), held to the last index, with no interpolation between neighbours.
  // For 600 intervals p50 is the sorted value at index 300 and p95 the one at index 570; for a
  // single sample both are that sample.
  auto rank = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  f.p50 = rank(0.50);
  f.p95 = rank(0.95);
  f.max = v.back();
  for (double d : v) {
    // Each comparison adds 0 or 1. Both limits are strict, so an interval of exactly 16.7 ms is
    // not counted as over.
    f.over_16 += d > 16.7;
    f.over_33 += d > 33.0;
  }
  f.frames = v.size();
  return f;
}

// Column widths here and in print_row must stay the same (34, three of 7, three of 6), or the
// headings no longer stand over their figures.
void print_head(const char* what) {
  std::printf("\n%-34s %7s %7s %7s %6s %6s %6s\n", what, "p50", "p95", "max", ">16.7", ">33", "frames");
}

// A label longer than 34 characters is printed whole and pushes its figures to the right.
void print_row(const char* what, const Figures& f) {
  std::printf("%-34s %7.1f %7.1f %7.1f %6d %6d %6zu\n", what, f.p50, f.p95, f.max, f.over_16, f.over_33, f.frames);
}

// The first three fields of /proc/loadavg, kept as text because they are only printed. If the file
// cannot be read the strings stay empty and the line shows blanks; the run goes on.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Thin access to the page for the measuring code. It holds a reference to the harness, so the
// harness must outlive it; a refresh of the session does not invalidate it, but it does remove the
// script object that call depends on.
class Page {
 public:
  explicit Page(kal::test::WindowHarness& harness) : harness_(harness) {}

  // Runs one of the bench's calls and waits for its answer (10 minutes at
  // most: 600 frames of a loaded software renderer take a while).
  Json call(const std::string& script, const Json& args = Json::array()) {
    // Work that awaits frames cannot be returned by the script itself: it leaves its result in the
    // answer field of __kvBench, the object named here. Two calls must not overlap, since they
    // would share that one field.
    return kal::bench::page_call(harness_, "__kvBench", script, args);
  }
  Json execute(const std::string& script, const Json& args = Json::array()) {
    // Gives back what the script returns at once. It suits the synchronous helpers (coversIn,
    // staticMarkup, pageNodes, albumFigures, calls); a function built on run would return before
    // its work was done.
    return harness_.session().execute(script, args);
  }

 private:
  kal::test::WindowHarness& harness_;
};

// Copies the samples out of the answer of record or pageScroll, both of which name the field
// intervals.
std::vector<double> intervals(const Json& recorded) { return recorded["intervals"].get<std::vector<double>>(); }

// Four pictures in the cover store, no variant made yet.
std::vector<fs::path> store_pictures(const fs::path& data_dir) {
  // The folder name full matters: make_variants goes up from it and down into a sibling folder
  // named after the variant size.
  const fs::path full = data_dir / "covers" / "albums" / "full";
  fs::create_directories(full);
  std::vector<fs::path> out;
  for (int i = 0; i < pictures; ++i) {
    const fs::path file = full / ("bench-cover-" + std::to_string(i) + ".jpg");
    // A fixed seed per picture (11 to 14) gives four different images that come out alike from run
    // to run, so decoding and painting cost the same. The helper hands back an error text, empty
    // on success.
    const std::string error = kal::test::magick(
        {"-size", "800x800", "-seed", std::to_string(11 + i), "plasma:fractal", "-quality", "88", file.string()});
    // Without the pictures the covers would measure nothing, so a failed conversion ends the run
    // through main's handler.
    if (!error.empty()) throw std::runtime_error("convert: " + error);
    out.push_back(file);
  }
  return out;
}

// Asks the backend for the `size` variant of each picture and waits until the files are made.
void make_variants(Page& page, const std::vector<fs::path>& covers, const std::string& size) {
  // The path asked for is the variant's own, not the original's:
  // covers/albums/full/bench-cover-0.jpg with size 1x becomes covers/albums/1x/bench-cover-0.jpg.
  // All requests are sent first, then the files are awaited.
  std::vector<fs::path> made;
  for (const fs::path& cover : covers) {
    made.push_back(cover.parent_path().parent_path() / size / cover.filename());
    // The script does not return the promise, so nothing here learns of its result; the appearance
    // of the file below is the sign that the work is done.
    page.execute("window.__kvAutomation.tracks.invoke('resolve_cover_thumbnail', {path: arguments[0]});",
                 Json::array({made.back().string()}));
  }
  // The limit of 60 s holds for each file in turn. Going on without a variant would let its making
  // fall inside a measured scroll.
  for (const fs::path& file : made)
    if (!kal::test::wait_until([&] { return fs::exists(file); }, 60s, 50ms))
      throw std::runtime_error("no " + size + " variant " + file.string());
}

// A fixed id, so that a later run on a kept catalogue finds the playlist again, and so that the
// route to it can be built without a lookup.
constexpr std::int64_t bench_playlist = 90'001;
// Used for the playlist, for the likes and for the check whether both are already complete. A kept
// catalogue with another count of playlist items has its playlist rebuilt.
constexpr int listed = 10'000;

// `sql` with each of {id}, {lib} and {n} replaced.
std::string filled(std::string sql, const std::map<std::string, std::string>& values) {
  // The search goes on behind the inserted value, so a value that contained its own key could not
  // loop forever. This is plain text replacement without quoting, fit for the numbers passed here
  // and not for free text.
  for (const auto& [key, value] : values)
    for (std::size_t at = sql.find(key); at != std::string::npos; at = sql.find(key, at + value.size()))
      sql.replace(at, key.size(), value);
  return sql;
}

// The playlist of the first 10,000 tracks of `library` and as many likes, unless already there.
void write_playlist_and_likes(kal::platform::db::Pool& pool, std::int64_t library) {
  // The map is shared by the three statements; a placeholder that does not occur in one of them is
  // simply not found.
  const std::map<std::string, std::string> values = {{"{id}", std::to_string(bench_playlist)},
                                                     {"{lib}", std::to_string(library)},
                                                     {"{n}", std::to_string(listed)}};
  // One write transaction (BEGIN IMMEDIATE), as the program writes.
  auto write = [&](const std::string& sql) {
    // Every statement in the text goes into the same transaction, so the playlist, its items and
    // its totals appear together or not at all. A failure to begin or to commit is thrown.
    auto tx = kal::platform::db::Transaction::begin_write(pool);
    if (!tx) throw std::runtime_error("begin: " + tx.error().text());
    kal::test::exec(*tx, sql);
    if (auto done = tx->commit(); !done) throw std::runtime_error("commit: " + done.error().text());
  };
  // Anything but exactly 10,000 items counts as unfinished: the old playlist is deleted and built
  // anew in one transaction. ROW_NUMBER() - 1 numbers the items 0 to 9,999 in rowid order, and the
  // last statement stores the count and the summed duration with the playlist.
  if (kal::test::text_of(pool, filled("SELECT COUNT(*) FROM playlist_items WHERE playlist_id = {id}",
                                      values)) != std::to_string(listed))
    write(filled(R"sql(
DELETE FROM playlist_items WHERE playlist_id = {id};
DELETE FROM playlists WHERE id = {id};
INSERT INTO playlists (id, profil_id, name, pinned) VALUES ({id}, 1, 'Bench 10,000', 0);
INSERT INTO playlist_items (playlist_id, library_track_id, sort_index)
  SELECT {id}, id, ROW_NUMBER() OVER (ORDER BY rowid) - 1
  FROM (SELECT id, rowid FROM library_tracks WHERE library_id = {lib} ORDER BY rowid LIMIT {n});
UPDATE playlists SET track_count = {n},
  duration = (SELECT CAST(COALESCE(SUM(t.duration), 0) AS INTEGER) FROM playlist_items i
              JOIN library_tracks t ON t.id = i.library_track_id WHERE i.playlist_id = {id})
  WHERE id = {id};
)sql",
                 values));
  // Likes are topped up rather than rebuilt: INSERT OR IGNORE passes over the ones that would
  // clash with a row already there. With 10,000 or more likes for profile 1 nothing is written, so
  // a second run on a kept catalogue skips this.
  if (std::stoi(kal::test::text_of(pool, "SELECT COUNT(*) FROM track_liked WHERE profil_id = 1")) < listed)
    write(filled(R"sql(
INSERT OR IGNORE INTO track_liked (profil_id, path, library_cache_id, source_id)
  SELECT 1, f.path, t.cache_id, 0 FROM library_tracks t JOIN library_files f ON f.id = t.file_id
  WHERE t.library_id = {lib} ORDER BY t.rowid LIMIT {n};
)sql",
                 values));
  // Moves what the write-ahead log holds into the main database file and empties the log. It runs
  // even when both parts were already there, which costs little.
  kal::test::exec(pool, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// One of the pages measured: the route, its view, the rows it mounts and the
// command it waits for.
struct RowsPage {
  // The name is printed and is also the key of the collected results, so it must differ between
  // pages. Two entries may share a path and differ in view, as the playlist's list and grid do.
  std::string name, path, view;
  // This selector tells openRows that the page has arrived, tells leave that it has gone, and is
  // what record counts at each frame.
  const char* rows;   // a mounted row
  // Used by jumpMiddle, which allows a gap of at most 2 px between these elements. In the grid it
  // therefore names whole rows, while the mounted count above goes by single tracks.
  const char* cover;  // the elements that tile the view
  // Each name must turn up in the call journal after the navigation, and every such call must have
  // succeeded, before openRows gives its answer time. A name the page never requests would make it
  // wait until its time limit.
  Json requests;      // the page's requests its rows wait for
  // Decides which command is timed alone: the two liked commands when set, the playlist view
  // otherwise.
  bool liked = false;
};

// The playlist and liked pages beside the static rows, in the same page area and run.
void run_playlist_pages(kal::test::WindowHarness& harness, Page& page, std::int64_t library,
                        bool playlist_section, bool liked_section, std::string static_html, int rounds) {
  const std::string playlist_path = "/playlist/" + std::to_string(bench_playlist);
  std::vector<RowsPage> pages;
  // Shared by the list and grid entries, which open the same route.
  const Json playlist_calls =
      Json::array({"get_playlist", "get_playlist_tracks_view", "get_playlist_tracks"});
  // The list comes before the grid, and each entry sets the view again before it is measured,
  // because the setting is shared between the pages and would otherwise stay as the entry before
  // left it.
  if (playlist_section) {
    pages.push_back({"playlist, list", playlist_path, "list", "[data-track-list-body] [data-track-row]",
                     "[data-track-list-body] [data-track-row]", playlist_calls});
    pages.push_back({"playlist, grid", playlist_path, "grid", "[data-track-list-body] [data-playlist-track]",
                     "[data-track-list-body] [data-grid-row]", playlist_calls});
  }
  if (liked_section)
    pages.push_back({"liked, list", "/playlist/liked", "list", "[data-track-list-body] [data-track-row]",
                     "[data-track-list-body] [data-track-row]",
                     Json::array({"get_tracks_liked", "get_tracks_view_by_paths"}), true});
  std::printf(
      "\nui_scroll_bench: playlist of %d tracks and %d liked tracks over the catalogue, %d frames x %d px, "
      "%d rounds\n",
      listed, listed, frames, step_px, rounds);
  std::printf("load average before: %s\n", load_average().c_str());

  // The static peer: the table's own 500 rows, taken once a pass has shown every cover.
  if (static_html.empty()) {
    // Needed when the table section did not run and so left no markup. The same steps as there:
    // load one page of rows, mount the table, scroll through it once so that the covers load, then
    // copy.
    page.call("window.__kvBench.loadRows(arguments[0], arguments[1])", Json::array({library, page_rows}));
    page.call("window.__kvBench.showTable(arguments[0], null)", Json::array({library}));
    page.call("window.__kvBench.record(arguments[0], arguments[1])", Json::array({frames, step_px}));
    const Json c = page.execute("return window.__kvBench.coversIn()");
    // Missing pictures are reported and not fatal; the static rows then show as many covers as had
    // loaded by now.
    if (c["loaded"] != c["covers"])
      std::printf("  (covers loaded %d of %d)\n", c["loaded"].get<int>(), c["covers"].get<int>());
    // The copy has to be taken while the table is still in the page area, before any refresh or
    // navigation.
    static_html = page.execute("return window.__kvBench.staticMarkup(false)").get<std::string>();
  }

  // Everything measured for one page over the rounds. The vectors other than intervals get one
  // entry a round, so the same index in each belongs to the same round; intervals pools the
  // samples of all rounds.
  struct Seen {
    // The value of after_answer is painted minus answer: rows painted at 180 ms with the last
    // answer at 140 ms give 40. It can be negative, when rows are painted before the last of the
    // page's requests is answered.
    std::vector<double> intervals, painted, in_dom, answer, after_answer, command, jump_frames, jump_ms;
    std::vector<Figures> rounds;
    std::vector<int> first_rows;
    // The largest count over all rounds, to be held against command_rows, the number of rows the
    // command itself returned.
    int mounted = 0;
    Json command_rows;
  };
  std::map<std::string, Seen> seen;
  std::vector<double> static_all;
  std::vector<Figures> static_rounds;
  int static_mounted = 0;
  // The static copy stands alone in the page area, so the plain row selector is enough; the routed
  // pages need the list body in front of it.
  const char* static_rows = "[data-track-row]";
  for (int r = 1; r <= rounds; ++r) {
    // The static rows of the last round took the router's page away.
    harness.session().refresh();
    // A refresh also drops the lists and the script state of the round before, so the rounds start
    // alike.
    if (!harness.wait_for_script(frame_shown, 120s))
      throw std::runtime_error("the window did not show its frame again");
    // The reload threw away window.__kvBench with the old document; without this line the next
    // call would find no such object.
    page.execute(bench_script);
    for (const RowsPage& p : pages) {
      Seen& s = seen[p.name];
      // Setting the view means opening the page once, so its code has already run when the
      // measured navigation comes.
      page.call("window.__kvBench.setView(arguments[0], arguments[1])", Json::array({p.path, p.view}));
      // Old rows still in the page area would satisfy openRows at its first look and give a time
      // near zero, so the page is left and its rows are awaited to be gone.
      page.call("window.__kvBench.leave(arguments[0])", Json::array({p.rows}));
      // Waits for ten frames in a row without a pending call, so that leftovers of the page just
      // left do not compete with the measured one. After 30 s it gives up, and the measure goes on
      // regardless.
      page.call("window.__kvBench.settle()");
      // The clock starts just before the navigation. The call returns after both the first painted
      // frame and the last answer, whichever is later.
      const Json opened = page.call("window.__kvBench.openRows(arguments[0], arguments[1], arguments[2])",
                                    Json::array({p.path, p.rows, p.requests}));
      s.in_dom.push_back(opened["inDom"].get<double>());
      s.painted.push_back(opened["painted"].get<double>());
      s.answer.push_back(opened["answer"].get<double>());
      // The share of the wait that belongs to the page itself: building and painting rows once the
      // data is there. The goal of 200 ms is set on this figure and not on the whole time.
      s.after_answer.push_back(opened["painted"].get<double>() - opened["answer"].get<double>());
      s.first_rows.push_back(opened["mounted"].get<int>());
      // The command alone must not queue behind calls the page is still making, or its time would
      // include theirs.
      page.call("window.__kvBench.settle()");
      // A null id makes commandAlone run the liked pair, get_tracks_liked and then the view by
      // paths, with duplicate paths taken out in between.
      const Json alone = page.call("window.__kvBench.commandAlone(arguments[0])",
                                   Json::array({p.liked ? Json(nullptr) : Json(bench_playlist)}));
      s.command.push_back(alone["ms"].get<double>());
      s.command_rows = alone["rows"];
      // The third argument makes the recorder count the mounted rows at every frame. The static
      // rows below are recorded with a selector too, so both sides carry the cost of that query.
      const Json recorded = page.call("window.__kvBench.record(arguments[0], arguments[1], arguments[2])",
                                      Json::array({frames, step_px, p.rows}));
      // The samples go both into the pool for the overall figures and into a summary of this round
      // alone.
      const auto v = intervals(recorded);
      s.intervals.insert(s.intervals.end(), v.begin(), v.end());
      s.rounds.push_back(figures(v));
      s.mounted = std::max(s.mounted, recorded["mounted"].get<int>());
      // Comes last because it leaves the page in the middle; the recorder sets the scroll position
      // to the top itself, so the next one is not affected.
      const Json jumped = page.call("window.__kvBench.jumpMiddle(arguments[0])", Json::array({p.cover}));
      // Zero means the view was already covered right after the position was set, before any new
      // frame. More than 600 frames without cover ends the run with an error.
      s.jump_frames.push_back(jumped["frames"].get<double>());
      s.jump_ms.push_back(jumped["ms"].get<double>());
    }
    // Last in the round: showing the static rows empties the page area, after which no routed page
    // can be measured until the refresh at the top of the loop.
    page.call("window.__kvBench.showStatic(arguments[0])", Json::array({static_html}));
    const Json recorded = page.call("window.__kvBench.record(arguments[0], arguments[1], arguments[2])",
                                    Json::array({frames, step_px, static_rows}));
    const auto v = intervals(recorded);
    static_all.insert(static_all.end(), v.begin(), v.end());
    static_rounds.push_back(figures(v));
    // The count hardly needs a maximum, as static rows do not come and go; it is kept in the same
    // form as the pages' own for the report.
    static_mounted = std::max(static_mounted, recorded["mounted"].get<int>());
  }

  std::printf("\n%-34s %8s %8s %8s %8s %8s %6s\n", "navigation to first rows (ms)", "in DOM", "painted",
              "answer", "after", "alone", "rows");
  for (const RowsPage& p : pages) {
    const Seen& s = seen[p.name];
    // One line for each round, all columns read at the same index.
    for (std::size_t i = 0; i < s.painted.size(); ++i)
      std::printf("%-34s %8.0f %8.0f %8.0f %8.0f %8.0f %6d\n",
                  (p.name + ", round " + std::to_string(i + 1)).c_str(), s.in_dom[i], s.painted[i],
                  s.answer[i], s.after_answer[i], s.command[i], s.first_rows[i]);
  }
  std::printf(
      "(answer: the page's own requests all answered, from the call journal; after: painted - answer;\n"
      " alone: the command called by itself through the bridge, get_playlist_tracks_view, or\n"
      " get_tracks_liked then get_tracks_view_by_paths; rows: mounted at the first paint)\n");

  print_head("intervals (ms)");
  for (int r = 0; r < rounds; ++r) {
    for (const RowsPage& p : pages)
      print_row((p.name + ", round " + std::to_string(r + 1)).c_str(), seen[p.name].rounds[r]);
    print_row(("static rows, round " + std::to_string(r + 1)).c_str(), static_rounds[r]);
  }
  // Percentiles are taken over the pooled intervals, not averaged from the rounds. With two rounds
  // of 600 frames p95 is the sorted value at index 1,140 of 1,200.
  const Figures plain = figures(static_all);
  for (const RowsPage& p : pages)
    print_row((p.name + ", all rounds").c_str(), figures(seen[p.name].intervals));
  print_row("static rows, all rounds", plain);

  std::printf("\n");
  for (const RowsPage& p : pages) {
    const Seen& s = seen[p.name];
    const Figures f = figures(s.intervals);
    // A p50 of 20.0 ms beside a static 16.7 ms gives 1.198, which is printed as 1.20 and meets the
    // goal; 20.1 ms gives 1.204 and does not, though it prints alike.
    const double r50 = f.p50 / plain.p50, r95 = f.p95 / plain.p95;
    // The median over the rounds, so one slow navigation weighs less than it would in a mean once
    // there are three rounds or more.
    const double after = kal::bench::median(s.after_answer);
    std::printf("%s: ratio to static p50 %.2f  p95 %.2f  max %.2f  (goal: p50 and p95 within 1.2: %s)\n",
                p.name.c_str(), r50, r95, f.max / plain.max, r50 <= 1.2 && r95 <= 1.2 ? "met" : "not met");
    std::printf(
        "%s: first painted rows median %.0f ms after navigation, %.0f ms after the answer\n"
        "  (command alone %.0f ms) (goal: under 200 ms from the answer: %s)\n",
        p.name.c_str(), kal::bench::median(s.painted), after, kal::bench::median(s.command),
        after < 200 ? "met" : "not met");
    // Bounded here means fewer rows mounted than the command returned: 10,000 mounted of 10,000
    // would fail, any smaller number passes. The figure itself shows how tight the window is.
    std::printf(
        "%s: most rows mounted at a frame of the scroll %d of %d (static rows %d) (goal: bounded: %s)\n",
        p.name.c_str(), s.mounted, s.command_rows.get<int>(), static_mounted,
        s.mounted < s.command_rows.get<int>() ? "met" : "not met");
    // The two lists are built side by side, one entry a round, so the frames and the milliseconds
    // of a round stand at the same place.
    std::string frames_text, ms_text;
    for (std::size_t i = 0; i < s.jump_frames.size(); ++i) {
      frames_text += (i ? ", " : "") + std::to_string(static_cast<int>(s.jump_frames[i]));
      char t[32];
      std::snprintf(t, sizeof t, "%s%.0f", i ? ", " : "", s.jump_ms[i]);
      ms_text += t;
    }
    std::printf("%s: jump to the middle, frames until the view is covered by rows: %s (%s ms)\n",
                p.name.c_str(), frames_text.c_str(), ms_text.c_str());
  }
}

// The track table and the tracks page, on the browse catalogue.
void run_tracks(bool table_section, bool page_section, bool playlist_section, bool liked_section,
                int rounds) {
  // The same specification serves the lookup of a kept catalogue and the making of a new one, and
  // gives the track count printed in the headings.
  const kal::test::CatalogueSpec spec = kal::bench::browse_catalogue_spec();
  std::int64_t library = 0;
  std::vector<fs::path> covers;

  // Fills library and covers by reference; the code after the harness is built relies on both.
  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    // The program's database: the catalogue, its thumbnails pointed at the
    // pictures.
    fs::create_directories(env.app_data_dir());
    // The pictures come before the database work because their paths are written into its
    // thumbnail column further down.
    covers = store_pictures(env.app_data_dir());
    const fs::path db = env.app_data_dir() / "kalvestra.db";
    {
      // The inner block ends the catalogue's life, and with it this use of its pool, before the
      // database is opened again below.
      kal::bench::Catalogue catalogue(spec, kal::bench::find_browse_catalogue, db);
      library = catalogue.library;
      // Written into the catalogue itself and before the copy, so a kept file holds the playlist
      // and the likes for the next run and the copy has them too.
      if (playlist_section || liked_section) write_playlist_and_likes(*catalogue.pool, library);
      // A kept catalogue is copied in.
      if (catalogue.file != db) kal::test::exec(*catalogue.pool, "VACUUM INTO '" + db.string() + "'");
    }
    auto pool = kal::test::open_program_database(db);
    // Builds one CASE with a branch for each remainder: id 10 gives 10 % 4 = 2 and so the path of
    // bench-cover-2.jpg. There is no ELSE, which is why the branches must cover every remainder.
    std::string cases = "CASE id % " + std::to_string(pictures);
    for (int i = 0; i < pictures; ++i) cases += " WHEN " + std::to_string(i) + " THEN '" + covers[i].string() + "'";
    // Tracks without a thumbnail stay without one, so the share of rows with a cover remains the
    // catalogue's own. The paths belong to this run's data folder; when a kept catalogue is used
    // they go into the copy.
    kal::test::exec(*pool, "UPDATE library_cache SET thumbnail_path = " + cases + " END WHERE thumbnail_path IS NOT NULL");
    kal::test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    // The pool is closed before the callback returns, so the preparation leaves no connection of
    // its own open on the database.
    pool->close();
  });
  // The bench script needs the page area and the automation object, so nothing is put into the
  // page before this has come true.
  if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame");
  Page page(harness);
  page.execute(bench_script);

  // The 1x variants made before any measure, as a used library has them.
  make_variants(page, covers, "1x");

  // Samples by kind of content, pooled over the rounds. The tracks page section reads the static
  // kind from here as well.
  std::map<std::string, std::vector<double>> all;
  // Scrolls whatever the page area shows at the moment, so the content must have been shown just
  // before. The kind is a label for the pool and chooses nothing; the return value covers this
  // pass alone.
  auto measure = [&](const std::string& kind) {
    const Json recorded = page.call("window.__kvBench.record(arguments[0], arguments[1])", Json::array({frames, step_px}));
    const auto v = intervals(recorded);
    all[kind].insert(all[kind].end(), v.begin(), v.end());
    return figures(v);
  };

  // Stays empty when the table section is off, which tells run_playlist_pages to make its own
  // copy.
  std::string static_html;
  if (table_section) {
    // The rows are kept in the page and used again for each mount, so the time to fetch them is no
    // part of the mount times.
    const Json count = page.call("window.__kvBench.loadRows(arguments[0], arguments[1])", Json::array({library, page_rows}));
    std::printf("ui_scroll_bench: %d rows of get_tracks_paginated over %d tracks, %d frames x %d px, %d rounds\n",
                count.get<int>(), spec.tracks_per_library, frames, step_px, rounds);
    std::printf("load average before: %s\n", load_average().c_str());

    // A null for the columns leaves that property out, and the table shows its default set.
    auto show_table = [&](const Json& columns) {
      return page.call("window.__kvBench.showTable(arguments[0], arguments[1])", Json::array({library, columns}));
    };
    auto show_static = [&](const std::string& html) {
      return page.call("window.__kvBench.showStatic(arguments[0])", Json::array({html}));
    };
    // Reads the table on screen at this moment, with whichever columns and covers it has. It must
    // be called before anything else is shown.
    auto markup = [&](bool keep_hidden) {
      return page.execute("return window.__kvBench.staticMarkup(arguments[0])", Json::array({keep_hidden})).get<std::string>();
    };

    print_head("intervals (ms)");
    std::vector<double> table_mount, table_script, static_mount;
    std::string static_hidden_html;
    // Table first, then static rows, within the same round, so that a slow drift of the machine's
    // load falls on both alike.
    for (int r = 1; r <= rounds; ++r) {
      const Json m = show_table(nullptr);
      // Mount runs from just before the rows are shown to the second animation frame after; script
      // is the synchronous part of it, before any frame.
      table_mount.push_back(m["mount"].get<double>());
      table_script.push_back(m["script"].get<double>());
      print_row(("track table, round " + std::to_string(r)).c_str(), measure("table"));
      // True in the first round only. The measured pass just above has scrolled through the table,
      // and later rounds reuse this copy, so the static side is the same each time.
      if (static_html.empty()) {
        // The copy is taken once every cover has its picture (one pass shows them all).
        const Json c = page.execute("return window.__kvBench.coversIn()");
        if (c["loaded"] != c["covers"]) std::printf("  (covers loaded %d of %d)\n", c["loaded"].get<int>(), c["covers"].get<int>());
        // Both copies come from the same table state; they differ in the buttons, inputs and
        // handles that the second one keeps.
        static_html = markup(false);
        static_hidden_html = markup(true);
      }
      static_mount.push_back(show_static(static_html)["mount"].get<double>());
      print_row(("static rows, round " + std::to_string(r)).c_str(), measure("static"));
    }

    // Where the time goes.
    show_static(static_hidden_html);
    // These variants are measured once and not per round, so their figures rest on fewer samples
    // than the two main kinds.
    print_row("static rows with hidden buttons", measure("static_hidden"));
    // The column list leaves out the cover and names the rest, for a table that differs from the
    // full one in that column alone.
    show_table(Json::array({"index", "title", "album", "quality", "rating", "duration"}));
    print_row("track table without covers", measure("table_no_cover"));
    // The argument is worked out first, while the table without covers is still shown; showStatic
    // then clears the page area and puts the copy there.
    show_static(markup(false));
    print_row("static rows without covers", measure("static_no_cover"));

    const Figures table = figures(all["table"]);
    const Figures plain = figures(all["static"]);
    std::printf("\n");
    print_row("track table, all rounds", table);
    print_row("static rows, all rounds", plain);
    // The ratio compares pooled percentiles of two passes with the same number of frames, so a
    // value of 1 means the table scrolls as evenly as plain markup does.
    const double r50 = table.p50 / plain.p50;
    const double r95 = table.p95 / plain.p95;
    std::printf("ratio table / static: p50 %.2f  p95 %.2f  max %.2f  (goal: p50 and p95 within 1.2: %s)\n", r50, r95,
                table.max / plain.max, r50 <= 1.2 && r95 <= 1.2 ? "met" : "not met");
    // If this ratio lies clearly nearer to 1 than the one above, the extra time belongs to the
    // cover column.
    const Figures table_nc = figures(all["table_no_cover"]);
    const Figures plain_nc = figures(all["static_no_cover"]);
    std::printf("ratio without covers:  p50 %.2f  p95 %.2f\n", table_nc.p50 / plain_nc.p50, table_nc.p95 / plain_nc.p95);
    std::printf("table mount to its first painted frame: median %.0f ms (script %.0f ms); static innerHTML %.0f ms\n",
                kal::bench::median(table_mount), kal::bench::median(table_script), kal::bench::median(static_mount));
  }

  if (page_section) {
    if (!table_section) std::printf("ui_scroll_bench: the tracks page over %d tracks\n", spec.tracks_per_library);
    std::printf("load average before the tracks page: %s\n", load_average().c_str());
    // Rows put straight into the page area took the router's page away: a fresh load gives it back.
    page.execute("localStorage.removeItem('morceaux:tri');");
    // The stored entry is removed before the reload, so that the page coming up finds none and
    // does not carry over a state from earlier.
    harness.session().refresh();
    if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame again");
    page.execute(bench_script);
    // Navigation goes through the automation object to the library's own route; the wait below is
    // for an actual row and not just for the list's frame.
    page.execute("window.__kvAutomation.navigate(arguments[0]);", Json::array({"/library/" + std::to_string(library) + "/tracks"}));
    if (!harness.wait_for_script("return !!document.querySelector('[data-tracks-list] [data-track-row]')", 120s))
      throw std::runtime_error("the tracks page showed no rows");
    // Each key of the menu, then its reverse: from the click to the request, the request's
    // answer, the painted first rows, and the command called alone.
    std::printf("\n%-28s %9s %9s %9s %9s %9s  %s\n", "tracks page, first rows (ms)", "request", "answer",
                "painted", "command", "100 rows", "goal: painted within 300 ms");
    int sorts_met = 0, sorts = 0;
    // The order of the two directions matters: for desc pageSort clicks the reverse control
    // without choosing a key, so the key must have been chosen by the asc step just before.
    for (const char* key : {"title", "artist", "album", "rating", "duration", "date"})
      for (const char* dir : {"asc", "desc"}) {
        // All times in the answer start at the click or just before it, except command, which is
        // timed by itself once the page is idle again, and answer, which is the request's own
        // duration from the journal.
        const Json r = page.call("window.__kvBench.pageSort(arguments[0], arguments[1], arguments[2])",
                                 Json::array({library, key, dir}));
        const double first = r["first"].get<double>();
        // Other calls made between the click and the full page, as they may explain a slow sort.
        // Two names A and B become " (also A, B)"; none leaves the text empty.
        std::string others;
        for (const Json& name : r["others"])
          others += (others.empty() ? " (also " : ", ") + name.get<std::string>();
        if (!others.empty()) others += ")";
        ++sorts;
        // The limit counts as met at exactly 300 ms, and the test adds 0 or 1. It is repeated in
        // the printed row, so both must change together.
        sorts_met += first <= 300;
        std::printf("%-28s %9.1f %9.1f %9.1f %9.1f %9.1f  %s%s\n", (std::string(key) + " " + dir).c_str(),
                    r["sent"].get<double>(), r["answer"].get<double>(), first, r["command"].get<double>(),
                    r["whole"].get<double>(), first <= 300 ? "met" : "not met", others.c_str());
      }
    std::printf("sorts painted within 300 ms: %d of %d (goal: all: %s)\n", sorts_met, sorts,
                sorts_met == sorts ? "met" : "not met");
    // The loop ended on date descending. Choosing the title again gives the long scroll a fixed
    // order to run through, whatever the last sort was.
    page.call("window.__kvBench.pageSort(arguments[0], 'title', 'asc')", Json::array({library}));
    // pageScroll goes on from the present position instead of starting at the top, so the position
    // is set here.
    page.execute("document.querySelector('main[data-page-area]').scrollTop = 0;");
    // Ends when the window's offset plus its rows reach the target: offset 4,500 with 500 rows is
    // enough. The number of frames is not fixed, and more than 40,000 of them is treated as a
    // failure.
    const Json scrolled = page.call("window.__kvBench.pageScroll(arguments[0], arguments[1])", Json::array({5'000, step_px}));
    const Figures shifting = figures(intervals(scrolled));
    print_head("intervals (ms)");
    print_row("tracks page, 5,000 rows", shifting);
    // The static samples exist only if the table section ran in this call; without them there is
    // nothing to divide by and the ratio is left out.
    if (table_section) {
      const Figures plain = figures(all["static"]);
      print_row("static rows, all rounds", plain);
      std::printf("ratio tracks page / static: p50 %.2f  p95 %.2f; ", shifting.p50 / plain.p50, shifting.p95 / plain.p95);
    }
    std::printf("%d page requests\n", scrolled["requests"].get<int>());
  }

  // Runs after the table and tracks page sections in the same window, and starts each of its
  // rounds with a refresh, so what they left in the page area does not matter.
  if (playlist_section || liked_section)
    run_playlist_pages(harness, page, library, playlist_section, liked_section, static_html, rounds);
  std::printf("load average after: %s\n", load_average().c_str());
}

// The albums catalogue: 10,000 albums of six tracks on average.
kal::test::CatalogueSpec albums_catalogue_spec() {
  // 60,000 tracks over 10,000 albums gives the average of six. The fixed seed keeps the generated
  // catalogue alike between runs.
  kal::test::CatalogueSpec spec;
  spec.libraries = 1;
  spec.tracks_per_library = 60'000;
  spec.albums_per_library = 10'000;
  spec.artists = 3'000;
  spec.seed = 6;
  return spec;
}
// The placeholder takes the track count, while the album count is written into the text. If
// albums_per_library changes, this number has to change with it, or a kept catalogue is not
// recognised.
constexpr const char* find_albums_catalogue =
    "SELECT id FROM library WHERE total_tracks = ? AND total_albums = 10000 LIMIT 1";

// Made for counts that may well be zero. Nothing on both sides reads as 1.00, something against
// nothing as a dash, since no factor describes it; 12 against 8 gives 1.50.
std::string ratio(double ours, double peer) {
  if (peer <= 0) return ours <= 0 ? "1.00" : "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / peer);
  return text;
}

// The albums list route on 10,000 albums.
void run_albums(int rounds) {
  const kal::test::CatalogueSpec spec = albums_catalogue_spec();
  std::int64_t library = 0;
  std::vector<fs::path> covers;
  // Ids in rowid order. The index in this list picks the picture, both for the full file and for
  // its 2x variant, so the order must not change between the two loops.
  std::vector<std::string> covered;  // albums with a cover, each its own file

  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    fs::create_directories(env.app_data_dir());
    covers = store_pictures(env.app_data_dir());
    const fs::path db = env.app_data_dir() / "kalvestra.db";
    {
      // As for the tracks, a catalogue kept elsewhere is copied into the program's folder, and the
      // cover paths below are written to the database in that folder.
      kal::bench::Catalogue catalogue(spec, find_albums_catalogue, db);
      library = catalogue.library;
      if (catalogue.file != db) kal::test::exec(*catalogue.pool, "VACUUM INTO '" + db.string() + "'");
    }
    auto pool = kal::test::open_program_database(db);
    // Each album with a cover gets its own file in the store, a link to one of the pictures.
    auto ids = kal::platform::db::Query(
                   "SELECT id FROM library_albums WHERE library_id = ? AND cover_url IS NOT NULL ORDER BY rowid")
                   .bind(library)
                   .fetch_all<std::string>(*pool);
    if (!ids) throw std::runtime_error("albums with a cover: " + ids.error().text());
    covered = std::move(*ids);
    // The links go into the folder the pictures already lie in, so both names are on one file
    // system, as hard links require.
    const fs::path full = covers.front().parent_path();
    // The album at index 5 gets picture 5 % 4 = 1 under its own id. Each cover thus has a path of
    // its own to resolve, while the image data is stored four times and not thousands of times. A
    // name that already exists would throw.
    for (std::size_t i = 0; i < covered.size(); ++i)
      fs::create_hard_link(covers[i % covers.size()], full / (covered[i] + ".jpg"));
    // SQLite joins folder, id and extension for each row, which must give the very names linked
    // above. Albums without a cover are left as they are.
    kal::test::exec(*pool, "UPDATE library_albums SET cover_url = '" + full.string() + "/' || id || '.jpg' WHERE library_id = " +
                               std::to_string(library) + " AND cover_url IS NOT NULL");
    kal::test::exec(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
    pool->close();
  });
  if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame");
  Page page(harness);
  page.execute(bench_script);

  // The cards show 2x variants: made for the pictures, then linked under every album's name.
  make_variants(page, covers, "2x");
  // The sibling of full, where make_variants has just seen the four 2x files appear; linking
  // before that would fail for want of a source.
  const fs::path two_x = covers.front().parent_path().parent_path() / "2x";
  // The same index rule as for the full files, so an album's variant shows the same picture as its
  // original. With these in place no measured scroll includes the making of a variant.
  for (std::size_t i = 0; i < covered.size(); ++i)
    fs::create_hard_link(two_x / covers[i % covers.size()].filename(), two_x / (covered[i] + ".jpg"));

  const std::string path = "/library/" + std::to_string(library) + "/albums";
  std::printf("ui_scroll_bench: albums list of %d albums (%zu with a cover, one file each) over %d tracks, %d frames x %d px, %d rounds\n",
              spec.albums_per_library, covered.size(), spec.tracks_per_library, frames, step_px, rounds);
  std::printf("load average before: %s\n", load_average().c_str());

  std::map<std::string, std::vector<double>> all;
  // Counts the mounted cards at every frame, for the static copy as well. Callers that need more
  // than the intervals, such as the lowest position reached, get the whole answer through the
  // pointer.
  auto measure = [&](const std::string& kind, Json* recorded_out = nullptr) {
    const Json recorded = page.call("window.__kvBench.record(arguments[0], arguments[1], arguments[2])",
                                    Json::array({frames, step_px, "[data-album-card]"}));
    const auto v = intervals(recorded);
    all[kind].insert(all[kind].end(), v.begin(), v.end());
    if (recorded_out) *recorded_out = recorded;
    return figures(v);
  };
  // Gives the running total since watchCalls, not the calls since the last reading; the report
  // takes the differences. A warning is printed when the journal may have dropped entries between
  // two reads.
  auto calls = [&] {
    const Json c = page.execute("return window.__kvBench.calls('resolve_cover_thumbnail')");
    if (c["overran"].get<bool>()) std::printf("  (the call journal overran between two frames: calls undercounted)\n");
    return c["calls"].get<int>();
  };

  // One round's readings, kept whole so that the report can be printed after the last measure and
  // not between them.
  struct Round {
    Json fresh, again, seen;
    double static_mount = 0;
    Json static_nodes, first_nodes;
    // The first three are readings of one running counter: 20, 24 and 90 mean 20 calls for the
    // fresh list, 4 more for the second visit and 66 more for the scroll.
    int calls_fresh = 0, calls_again = 0, calls_scroll = 0, most_mounted = 0, stretch_covers = 0;
    Figures grid, plain;
  };
  std::vector<Round> done;
  for (int r = 1; r <= rounds; ++r) {
    Round round;
    // The first round starts from the window as it opened. Later ones must get rid of the static
    // cards and of the cached list, or their first visit would not be a fresh one.
    if (r > 1) {
      // A fresh page: no list loaded, no thumbnail answer kept, not on the list's route.
      page.execute("history.replaceState(history.state, '', '/')");
      harness.session().refresh();
      if (!harness.wait_for_script(frame_shown, 120s)) throw std::runtime_error("the window did not show its frame again");
      page.execute(bench_script);
    }
    // The calls of the program's start must have ended here, as the counting begins with the next
    // line.
    page.call("window.__kvBench.settle()");
    // Marks the entries already in the journal as seen and sets the counts to zero, then reads the
    // journal at each frame.
    page.execute("window.__kvBench.watchCalls()");
    round.fresh = page.call("window.__kvBench.openAlbums(arguments[0])", Json::array({path}));
    // Read before the page settles, while the page area still holds what the first cards brought.
    // openAlbums has just returned, after the first cover had loaded.
    round.first_nodes = page.execute("return window.__kvBench.pageNodes()");
    page.call("window.__kvBench.settle()");
    // Cover requests go on after the first paint, so the total is read once no call is pending any
    // more.
    round.calls_fresh = calls();
    page.call("window.__kvBench.leaveAlbums()");
    // No reload lies between the two visits, so this one can use the list the page has kept, and
    // measures the building of the grid more than the fetching.
    round.again = page.call("window.__kvBench.openAlbums(arguments[0])", Json::array({path}));
    page.call("window.__kvBench.settle()");
    round.calls_again = calls();
    Json recorded;
    // Scrolls the live grid of the second visit, with its cover requests still part of the
    // picture.
    round.grid = measure("grid", &recorded);
    round.most_mounted = recorded["mounted"].get<int>();
    page.call("window.__kvBench.settle()");
    // Read before the static copy is gathered: that step scrolls the grid again and could add
    // calls that do not belong to the measured pass.
    round.calls_scroll = calls();
    // Needs the live grid and the lowest position of the pass; once the static cards stand in the
    // page area the window's figures can no longer be had.
    round.seen = page.execute("return window.__kvBench.albumFigures(arguments[0])", Json::array({recorded["reached"]}));
    // Goes down to the same depth as the recorded pass, a screen at a time, and keeps each card
    // once by its album id, so the peer holds the cards that stretch mounts.
    const Json copied =
        page.call("window.__kvBench.staticAlbums(arguments[0])", Json::array({recorded["reached"]}));
    round.stretch_covers = copied["filled"].get<int>();
    // Clears the grid and sets the gathered markup at once. From here to the end of the round the
    // page area is static.
    round.static_mount = page.call("window.__kvBench.showStaticAlbums()")["mount"].get<double>();
    round.static_nodes = page.execute("return window.__kvBench.pageNodes()");
    round.plain = measure("static");
    // The size of the copy is printed for the first round alone, as a measure of what the static
    // side has to paint.
    if (r == 1)
      std::printf("static copy: %d cards (the scrolled stretch), %d with a cover, %.1f MB of markup\n",
                  copied["cards"].get<int>(), copied["filled"].get<int>(),
                  copied["bytes"].get<double>() / 1e6);
    done.push_back(round);
  }

  std::printf("\n%-34s %10s %10s %10s %7s\n", "navigation to the list (ms)", "in DOM", "painted", "1st cover", "cards");
  std::vector<double> fresh_painted, again_painted, static_mounts;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // Prints either visit in the same columns. The cover time is later than the painted one, as
    // openAlbums waits for the first loaded cover after the first painted frame.
    auto line = [](const std::string& what, const Json& m) {
      std::printf("%-34s %10.0f %10.0f %10.0f %7d\n", what.c_str(), m["inDom"].get<double>(), m["painted"].get<double>(),
                  m["cover"].get<double>(), m["cards"].get<int>());
    };
    line("fresh, round " + n, done[i].fresh);
    // For each command the call that ended last, with its end counted from the navigation and its
    // own duration. An end of 400 ms with a duration of 150 ms means the request left at about 250
    // ms.
    for (const auto& [name, when] : done[i].fresh["answered"].items())
      std::printf("  %s answered at %.0f ms (took %.0f ms)\n", name.c_str(), when["end"].get<double>(),
                  when["ms"].get<double>());
    line("again (list cached), round " + n, done[i].again);
    std::printf("%-34s %10s %10.0f\n", ("static cards innerHTML, round " + n).c_str(), "", done[i].static_mount);
    fresh_painted.push_back(done[i].fresh["painted"].get<double>());
    again_painted.push_back(done[i].again["painted"].get<double>());
    static_mounts.push_back(done[i].static_mount);
  }
  std::printf("first painted cards: median fresh %.0f ms, again %.0f ms; static innerHTML %.0f ms\n",
              kal::bench::median(fresh_painted), kal::bench::median(again_painted), kal::bench::median(static_mounts));

  print_head("intervals (ms)");
  for (std::size_t i = 0; i < done.size(); ++i) {
    print_row(("albums grid, round " + std::to_string(i + 1)).c_str(), done[i].grid);
    print_row(("static cards, round " + std::to_string(i + 1)).c_str(), done[i].plain);
  }
  // Pooled over the rounds, like the goals further down, which use these two and not the figures
  // of a single round.
  const Figures grid = figures(all["grid"]);
  const Figures plain = figures(all["static"]);
  print_row("albums grid, all rounds", grid);
  print_row("static cards, all rounds", plain);
  std::printf("ratio grid / static: p50 %s  p95 %s  max %s  >16.7 %s  >33 %s\n", ratio(grid.p50, plain.p50).c_str(),
              ratio(grid.p95, plain.p95).c_str(), ratio(grid.max, plain.max).c_str(),
              ratio(grid.over_16, plain.over_16).c_str(), ratio(grid.over_33, plain.over_33).c_str());

  std::printf("\nresolve_cover_thumbnail from the call journal (fresh list, again, scroll)\n");
  for (std::size_t i = 0; i < done.size(); ++i) {
    const Round& d = done[i];
    // The grid is windowed: the cards shown over the scroll are the ones gathered for the static copy.
    const int stretch = d.stretch_covers;
    // The running total of the whole round, both visits included, divided by the cards with a
    // cover: 45 calls for 60 covers give 0.75. When the stretch held no cover the result is set to
    // 0 to avoid a division by zero.
    const double per_card = stretch > 0 ? static_cast<double>(d.calls_scroll) / stretch : 0;
    std::printf(
        "round %zu: %d calls (%d, +%d, +%d) for %d cards with a cover mounted over the scrolled stretch (in "
        "view at "
        "the end: %d cards, %d with a cover, %d covers asked for by the lazy trigger, %d loaded): %.3f per "
        "card "
        "(goal at most 1: %s)\n",
        i + 1, d.calls_scroll, d.calls_fresh, d.calls_again - d.calls_fresh, d.calls_scroll - d.calls_again,
        stretch, d.seen["shown"].get<int>(), d.seen["shownWithCover"].get<int>(),
        d.seen["triggered"].get<int>(), d.seen["loaded"].get<int>(), per_card,
        per_card <= 1.0 ? "met" : "not met");
  }
  // The value is null when no cover in the grid had been asked for, and prints as a dash. A
  // negative number means the lowest such cover began above the bottom of the view. The figures
  // are those of the first round.
  std::printf("lowest cover asked for: %s px below the view's bottom (lazy trigger margin 600 px, root %s)\n",
              done.front().seen["reach"].is_null() ? "-" : std::to_string(done.front().seen["reach"].get<int>()).c_str(),
              done.front().seen["root"].get<std::string>().c_str());
  const Round& d = done.front();
  const int cards = d.seen["cards"].get<int>();
  std::printf("\nDOM nodes of the page area (elements): grid at its first paint %d (%d), %.1f per card; after the "
              "scroll %d (%d); static cards %d (%d)\n",
              d.first_nodes["nodes"].get<int>(), d.first_nodes["elements"].get<int>(),
              cards > 0 ? d.first_nodes["nodes"].get<double>() / cards : 0.0, d.seen["nodes"].get<int>(),
              d.seen["elements"].get<int>(), d.static_nodes["nodes"].get<int>(), d.static_nodes["elements"].get<int>());
  // The worst round counts: one round over the limit is enough to miss the goal.
  int most = 0;
  for (const Round& x : done) most = std::max(most, x.most_mounted);
  // Three screens of rows plus two for rows cut at either end, times the columns. A view of 900 px
  // with rows 250 px apart and 5 columns gives (11 + 2) x 5 = 65 cards.
  const int bound = d.seen["bound"].get<int>();
  std::printf(
      "cards mounted: at most %d at a frame of the scroll (three screens of cards: %d), %d after it, of %d\n",
      most, bound, cards, spec.albums_per_library);

  const double fresh_ms = kal::bench::median(fresh_painted), again_ms = kal::bench::median(again_painted);
  // Tests the cards alone; the node counts printed beside it are for information and decide
  // nothing.
  const bool bounded = most <= bound;
  std::printf("\ngoals (albums)\n");
  std::printf("  first cards painted within 1 s, fresh: %.0f ms (static innerHTML %.0f ms): %s\n", fresh_ms,
              kal::bench::median(static_mounts), fresh_ms <= 1000 ? "met" : "not met");
  std::printf("  first cards painted within 1 s, cached: %.0f ms (static innerHTML %.0f ms): %s\n", again_ms,
              kal::bench::median(static_mounts), again_ms <= 1000 ? "met" : "not met");
  std::printf(
      "  DOM bounded: %d cards mounted at most, three screens %d; %d nodes after the scroll (static cards "
      "%d): %s\n",
      most, bound, d.seen["nodes"].get<int>(), d.static_nodes["nodes"].get<int>(),
      bounded ? "met" : "not met");
  // Compares with a product instead of the printed ratio, so no division is involved: 20.0 ms
  // against 16.7 ms passes, as 1.2 x 16.7 = 20.04.
  std::printf("  scrolling p50 within 1.2x of static: %.1f ms vs %.1f ms (%s): %s\n", grid.p50, plain.p50,
              ratio(grid.p50, plain.p50).c_str(), grid.p50 <= 1.2 * plain.p50 ? "met" : "not met");
  std::printf("  scrolling p95 within 1.2x of static: %.1f ms vs %.1f ms (%s): %s\n", grid.p95, plain.p95,
              ratio(grid.p95, plain.p95).c_str(), grid.p95 <= 1.2 * plain.p95 ? "met" : "not met");
  std::printf("load average after: %s\n", load_average().c_str());
}

}  // namespace

// Runs the chosen sections one after the other and returns 0 even when goals are missed, since
// they are reported and not enforced. A standard exception from any section ends the run with
// status 1, and the later sections are skipped.
int main() try {
  // Line buffering holds even when the output goes to a file or a pipe, so the lines printed
  // before an error are not lost behind it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  const char* rounds_env = std::getenv("KAL_BENCH_ROUNDS");
  // Text that is no number reads as 0, and like a negative value it falls back to 2, so there is
  // at least one round to take medians and ratios from.
  const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 2;
  std::set<std::string> sections = {"table", "tracks-page", "albums",  "playlist",
                                    "liked", "rename",      "workshop"};
  // An empty variable counts as not set and leaves every section on.
  if (const char* chosen = std::getenv("KAL_BENCH_SECTIONS"); chosen && *chosen) {
    std::set<std::string> wanted;
    std::string text = chosen;
    // Splits at commas and drops empty parts. In "table,,liked" the parts end at 5, 6 and 12: the
    // first and last are kept, the middle one is empty. The end is held to the text's length when
    // no comma follows, and the next start then lies beyond it and ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find(',', at), text.size());
      if (end > at) wanted.insert(text.substr(at, end - at));
      at = end + 1;
    }
    // Checked before any window is opened, so a misspelt name stops the run at once instead of
    // leaving its section out unnoticed.
    for (const std::string& name : wanted)
      if (!sections.count(name))
        throw std::runtime_error("KAL_BENCH_SECTIONS: no section " + name +
                                 " (table, tracks-page, albums, playlist, liked, rename, workshop)");
    sections = wanted;
  }
  // These four share one catalogue and one window in run_tracks, so choosing any of them pays for
  // the set-up once.
  const bool on_tracks = sections.count("table") || sections.count("tracks-page") ||
                         sections.count("playlist") || sections.count("liked");
  if (on_tracks)
    run_tracks(sections.count("table") > 0, sections.count("tracks-page") > 0, sections.count("playlist") > 0,
               sections.count("liked") > 0, rounds);
  // Opens a harness of its own after the one in run_tracks has been destroyed, so the two
  // catalogues are not in use at the same time.
  if (sections.count("albums")) {
    if (on_tracks) std::printf("\n");
    run_albums(rounds);
  }
  // The number of rounds is passed on, so KAL_BENCH_ROUNDS holds for this section and the next as
  // well.
  if (sections.count("rename")) {
    if (on_tracks || sections.count("albums")) std::printf("\n");
    kal::bench::run_rename_preview(rounds);
  }
  if (sections.count("workshop")) {
    // A blank line parts the sections, but only if one has printed before this.
    if (on_tracks || sections.count("albums") || sections.count("rename")) std::printf("\n");
    kal::bench::run_workshop_grid(rounds);
  }
  return 0;
} catch (const std::exception& e) {
  // The message goes to the error stream, apart from the figures, so a saved report holds results
  // alone.
  std::fprintf(stderr, "ui_scroll_bench: %s\n", e.what());
  return 1;
}
