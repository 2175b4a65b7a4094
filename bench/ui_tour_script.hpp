/*
 * Holds the JavaScript that drives the page through its own controls and stores and times each
 * step. A loop picks one album, then runs the steps one after another in the background, so the
 * caller polls for the answer, which is null until the loop ends or a step throws. Navigation goes
 * through one helper that waits for the expected elements, then for the journalled calls begun
 * since to leave pending, then two frames. Steps lean on earlier ones: play, lyrics and tagEdit
 * use the album page that album opened, and next expects a player already loaded. Loops share one
 * state object, so they must not overlap.
 */
#pragma once
// The page side of the tour benchmark: window.__kvTour.loop(data, i) tours the pages once, as
// a person would, over window.__kvTour.data (the library's albums and tracks), each step waiting for what it shows (90 s at most); its answer lands in
// window.__kvTour.answer ({ms: {step: ms}} or {error, step}).

namespace kal::bench {

// Evaluate this as a function body, since it returns at its top level. Set data after the first
// run: until then another run replaces the tour object and its counts, and loop throws before its
// promise starts, leaving answer null. The album is (i * 37) % length, so with 100 albums loops 0
// to 3 take 0, 37, 74 and 11. Conditions are polled every 40 ms, which limits how finely a step is
// timed; the batch report and the undo may take 300 s. tagEdit adds " ~" to a title or removes it,
// so a second visit restores the first title.
inline constexpr const char* tour_script = R"JS(
if (window.__kvTour?.data) return 'installed';
const A = window.__kvAutomation;
const q = (s) => document.querySelector(s);
const frame = () => new Promise((r) => requestAnimationFrame(r));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const read = (store) => { let v; store.subscribe((x) => { v = x; })(); return v; };
const tour = (window.__kvTour = { answer: null, step: '', removed: {}, collected: {} });
// With tour.track set, the elements each navigation takes out of the page, by the page left and
// the loop ("/search @2"), and those the engine has collected since.
tour.watched = new FinalizationRegistry((left) => { tour.collected[left] = (tour.collected[left] ?? 0) + 1; });
// Garbage enough for the engine to run full collections, then time for the registry's callbacks.
tour.churn = async () => {
  tour.churned = false;
  for (let k = 0; k < 60; k++) {
    let junk = [];
    for (let j = 0; j < 2000; j++) junk.push({ k, j, s: 'x'.repeat(64) + j });
    junk = new Array(250000).fill(k);
    await pause(20);
  }
  await pause(500);
  tour.churned = true;
};

async function until(what, test, ms = 90000) {
  const t0 = performance.now();
  for (;;) {
    let v = false;
    try { v = test(); } catch { v = false; }
    if (v) return v;
    if (performance.now() - t0 > ms) throw new Error('timed out: ' + what);
    await pause(40);
  }
}
// The calls the page started since `since` (Date.now()) have all ended, and two frames passed.
async function settled(since) {
  await until('the page\'s calls', () => window.__kvCallJournal.every((e) => e.at < since || e.outcome !== 'pending'));
  await frame();
  await frame();
}
async function go(path, ready) {
  const since = Date.now();
  // By page and loop: a page kept in most loops is held by something, not by chance.
  const left = location.pathname.replace(/\/[0-9a-f-]{8,}/g, '/:id') + ' @' + tour.i;
  const before = tour.track ? [...document.querySelectorAll('main[data-page-area] *')] : [];
  await A.navigate(path);
  for (const e of before) {
    if (e.isConnected) continue;
    tour.removed[left] = (tour.removed[left] ?? 0) + 1;
    tour.watched.register(e, left);
  }
  await until('shown ' + path, ready);
  await settled(since);
}
function typeInto(el, text) {
  el.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
  el.dispatchEvent(new Event('input', { bubbles: true }));
}
function key(el, name) {
  el.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
}
function contextMenu(el) {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 40, clientY: r.top + r.height / 2 }));
}
async function click(selector) {
  const el = await until(selector, () => { const e = q(selector); return e && !e.disabled ? e : null; })
    .catch((e) => { throw new Error(e.message + '; entries shown: ' + [...document.querySelectorAll('[data-menu-entry]')].map((m) => m.dataset.menuEntry).join(',') + '; popin ' + !!q('[data-popin]') + '; lyrics ' + q('[data-lyrics-panel]')?.dataset.lyricsPanel); });
  el.click();
  await frame();
}
// The page area scrolled `screens` screens down a tenth at a frame, then back to the top.
async function scroll(screens) {
  const area = q('main[data-page-area]');
  for (let k = 0; k < screens * 10; k++) {
    area.scrollTop += area.clientHeight / 10;
    await frame();
  }
  area.scrollTop = 0;
  await frame();
}
const playing = () => { const p = A.player.player.get(); return p.status === 'playing' && !p.isPreparing; };
async function closePopin() {
  if (!q('[data-popin]')) return;
  await A.popinStore.close();
  await until('the dialog closed', () => !q('[data-popin]'));
}

const steps = {
  async search(d, i) {
    const word = d.words[i % d.words.length];
    await go('/search?q=' + encodeURIComponent(word), () => q('[data-search-page]') && q('[data-search-count="tracks"]'));
  },
  async quickSearch(d, i) {
    const input = q('[data-quick-search-input]');
    const since = Date.now();
    typeInto(input, d.words[(i + 3) % d.words.length]);
    await until('quick search results', () => q('[data-search-results] [data-search-row], [data-quick-search-empty]'));
    await settled(since);
    key(input, 'Escape');
    typeInto(input, '');
    input.blur();
    await until('quick search closed', () => !q('[data-search-results]'));
  },
  async albums(d) {
    await go(`/library/${d.library}/albums`, () => q('[data-album-card]'));
    await scroll(4);
  },
  async album(d, i, album) {
    await go(`/library/${d.library}/albums/${album.id}`, () => q('[data-album-tracks] [data-album-row]'));
  },
  async play(d, i, album) {
    const row = q(`[data-album-tracks] [data-album-row="${album.tracks[0].id}"]`) ?? q('[data-album-tracks] [data-album-row]');
    row.click();
    await until('the track loaded', () => A.player.player.get().pathFile);
    await click('[data-player-bar] [data-play]');
    await until('playing', playing).catch((e) => { throw new Error(e.message + ' ' + JSON.stringify(A.player.player.get())); });
  },
  async rowClick(d, i, album) {
    const row = q('[data-album-tracks] [data-album-row]');
    row.click();
    await until('the track loaded', () => A.player.player.get().pathFile);
  },
  async rowMenu(d, i, album) {
    const row = q('[data-album-tracks] [data-album-row]');
    contextMenu(row);
    await until('menu', () => q('[data-row-menu]'));
    key(document.activeElement || document.body, 'Escape');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await until('menu closed', () => !q('[data-row-menu]'));
  },
  async tagOpen(d, i, album) {
    const row = q('[data-album-tracks] [data-album-row]');
    contextMenu(row);
    await click('[data-row-menu] [data-menu-entry="tags"]');
    await until('the tag dialog', () => !q('[data-tag-loading]') && q('[data-tag-input="title"]'));
    await closePopin();
  },
  async playBtn() {
    await click('[data-player-bar] [data-play]');
    await until('playing', playing);
  },
  async stopOnly() {
    await A.player.playerService.stopPlay();
    await until('stopped', () => A.player.player.get().status !== 'playing');
  },
  async home(d) {
    await go(`/library/${d.library}`, () => q('main[data-page-area]'));
  },
  async lyrics() {
    await click('[data-lyrics-toggle]');
    await until('the lyrics', () => ['ready', 'empty', 'error'].includes(q('[data-lyrics-panel]')?.dataset.lyricsState));
    await click('[data-lyrics-close]');
    await until('the lyrics closed', () => q('[data-lyrics-panel]')?.dataset.lyricsPanel !== 'open');
  },
  async next() {
    const before = A.player.player.get().pathFile;
    await A.player.playerService.nextTrack();
    await until('the next track', () => A.player.player.get().pathFile !== before && playing());
  },
  async tagEdit(d, i, album) {
    const track = album.tracks[Math.min(1, album.tracks.length - 1)];
    const row = await until('the row', () => q(`[data-album-tracks] [data-album-row="${track.id}"]`));
    contextMenu(row);
    await click('[data-row-menu] [data-menu-entry="tags"]');
    const input = await until('the tag dialog', () => !q('[data-tag-loading]') && q('[data-tag-input="title"]'));
    const title = input.value.endsWith(' ~') ? input.value.slice(0, -2) : input.value + ' ~';
    typeInto(input, title);
    const since = Date.now();
    await click('[data-tag-submit]');
    await until('the tags saved', () => !q('[data-popin]'));
    await until('the row shows it', () => q(`[data-album-tracks] [data-album-row="${track.id}"]`)?.textContent.includes(title));
    await settled(since);
  },
  async batch(d, i, album) {
    const s = A.tracks.selectionStore;
    s.start();
    await s.toggleGroupOf('album', d.library, album.id);
    await click('[data-selection-action="tags"]');
    const genre = await until('the batch dialog', () => q('[data-files-tag-dialog]') && !q('[data-tag-loading]') && q('[data-tag-input="genre"]'));
    typeInto(genre, 'Tour ' + i);
    const since = Date.now();
    await click('[data-tag-submit]');
    await until('the batch report', () => { const b = read(A.tags.batchStore); return b.report && !b.running; }, 300000);
    s.stop();
    await closePopin();
    await settled(since);
  },
  async history(d, i, album) {
    await go(`/library/${d.library}/tags?album=${album.id}`, () => q('[data-menu-button="files"]') && q('[data-row]'));
    await click('[data-menu-button="files"]');
    await click('[data-menu-entry="history"]');
    await until('the history', () => q('[data-batch]') || q('[data-history-empty]'));
    const undo = q('[data-batch][data-undone="false"] [data-batch-undo]:not([disabled])');
    if (undo) {
      undo.click();
      await click('[data-batch] [data-batch-confirm]');
      await until('the undo', () => q('[data-history-banner]'), 300000);
    }
    await closePopin();
  },
  async playlist(d, i, album) {
    const P = A.playlists.playlistStore;
    const list = await P.addPlaylist(1, 'Tour ' + i, null);
    for (const t of album.tracks) await A.tracks.invoke('add_track_to_playlist', { playlistId: list.id, path: t.path });
    await P.refresh();
    await go(`/playlist/${list.id}`, () => q(`[data-playlist-page="${list.id}"]`) && !q('[data-track-list-loading]'));
    await go('/playlists', () => location.pathname === '/playlists');
    await P.removePlaylist(list.id);
  },
  async artists(d, i, album) {
    await go(`/library/${d.library}/artists`, () => q('[data-person-card]'));
    await scroll(4);
    await go(`/library/${d.library}/artists/${album.artist}`, () => q('[data-artist-name]'));
  },
  async tracks(d) {
    await go(`/library/${d.library}/tracks`, () => q('[data-track-row]'));
    await scroll(8);
  },
  async settings() {
    for (const s of ['general', 'audio', 'network', 'appearance', 'storage', 'shortcuts'])
      await go('/settings/' + s, () => location.pathname === '/settings/' + s && q('[data-settings-nav]'));
  },
  async stop(d) {
    await A.player.playerService.stopPlay();
    await until('stopped', () => A.player.player.get().status !== 'playing');
    await go(`/library/${d.library}`, () => q('main[data-page-area]'));
  }
};
const order = ['search', 'quickSearch', 'albums', 'album', 'play', 'lyrics', 'tagEdit', 'next', 'batch', 'history',
               'playlist', 'artists', 'tracks', 'settings', 'stop'];

// The steps a loop takes: all, or those of `only` in their order (a look at one page's part).
tour.loop = (i, only) => {
  const chosen = only && only.length ? only.filter((s) => s in steps) : order;
  tour.answer = null;
  const d = tour.data;
  const album = d.albums[(i * 37) % d.albums.length];
  tour.i = i;
  (async () => {
    const ms = {};
    for (const name of chosen) {
      tour.step = name;
      const t0 = performance.now();
      await steps[name](d, i, album);
      ms[name] = Math.round(performance.now() - t0);
    }
    return { ms };
  })().then((v) => { tour.answer = v; },
            (e) => { tour.answer = { error: String(e && e.message || e), step: tour.step }; });
};
return true;
)JS";

}  // namespace kal::bench
