// The rename dialog's preview in the real window against the real backend:
// 5,000 one-second FLAC files imported into a library and loaded into the tag
// workshop, the rename dialog open over them. Each round types a pattern into
// the dialog (one input event per character, the way a keyboard does) and
// times from the last keystroke to the frame after the preview's first row
// shows the new name. Beside it: the dialog's own check_pattern and
// preview_rename calls (from the page's call journal), preview_rename called
// alone with the same files, and what the page adds beyond the 250 ms wait
// and the two calls. Goal: at most 150 ms added.
#include "ui_scroll_rename.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/music_library.hpp"
#include "bench_support.hpp"
#include "page_calls.hpp"
#include "support/window_harness.hpp"

namespace kal::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

constexpr int file_count = 5000;
constexpr double preview_wait_ms = 250;
constexpr double goal_ms = 150;

// The page side, after page_prelude("__kvRenameBench").
constexpr const char* page_script = R"js(
const firstTo = () => document.querySelector('[data-move-to]')?.textContent ?? null;
b.open = (paths) => run(async () => {
  await a.tags.tagWorkshop.load(paths, 'Bench');
  let tools;
  a.tags.tagTools.subscribe((v) => (tools = v))();
  a.popinStore.open('Renommer les fichiers', tools.rename, { libraryId: null, onapplied() {} }, { size: 'xl', flush: true });
  await until(() => firstTo() !== null, 'the first preview');
  let s;
  a.tags.tagWorkshop.subscribe((v) => (s = v))();
  return { files: s.files.length, rows: document.querySelectorAll('[data-move]').length };
});
// Types `pattern` over the current one; times the last keystroke to the frame after `expected` shows.
b.type = (pattern, expected) => run(async () => {
  const input = document.querySelector('[data-rename-pattern]');
  const seen = window.__kvCallJournal.length;
  let last = 0;
  for (let i = 1; i <= pattern.length; i++) {
    input.value = pattern.slice(0, i);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    last = performance.now();
    await new Promise((r) => setTimeout(r, 30));
  }
  await until(() => firstTo() === expected, 'the preview of ' + pattern);
  await frame();
  const painted = performance.now() - last;
  const calls = window.__kvCallJournal.slice(seen);
  const ms = (name) => calls.filter((c) => c.name === name && c.outcome === 'ok').map((c) => c.ms);
  return { painted, check: ms('check_pattern'), preview: ms('preview_rename'), rows: document.querySelectorAll('[data-move]').length };
});
// preview_rename alone, with the files the dialog sends.
b.alone = (pattern) => run(async () => {
  let s;
  a.tags.tagWorkshop.subscribe((v) => (s = v))();
  const fields = ['track_number', 'title', 'artist', 'album', 'album_artist', 'year', 'genre', 'disc_number', 'total_tracks', 'total_discs', 'composer', 'comment'];
  const files = s.files.map((f) => ({ path: f.path, tags: Object.fromEntries(fields.map((k) => [k, f.edits[k] ?? f.original[k] ?? ''])) }));
  const start = performance.now();
  await a.tracks.invoke('preview_rename', { files, pattern, restructure: false, libraryRoot: null });
  return performance.now() - start;
});
)js";

Json call(kal::test::WindowHarness& harness, const std::string& script, const Json& args = Json::array()) {
  return page_call(harness, "__kvRenameBench", script, args);
}

double sum(const Json& list) {
  double total = 0;
  for (const Json& v : list) total += v.get<double>();
  return total;
}

std::string number(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

}  // namespace

void run_rename_preview(int rounds) {
  kal::test::WindowHarness harness;
  if (!harness.wait_for_script(kal::test::frame_ready, 120s))
    throw std::runtime_error("the window did not start");
  const fs::path folder = harness.environment().root() / "music";
  std::vector<kal::test::MusicTrack> tracks;
  for (int i = 0; i < file_count; ++i) {
    kal::test::MusicTrack t;
    t.title = "Bench " + number(i);
    t.artist = "Artist " + std::to_string(i / 100);
    t.album = "Album " + std::to_string(i / 20);
    t.track = i % 20 + 1;
    t.bits = 16;
    t.file = "Bench/" + t.album + "/" + number(i) + ".flac";
    tracks.push_back(std::move(t));
  }
  if (std::string e = kal::test::write_tracks_bulk(folder, tracks); !e.empty()) throw std::runtime_error(e);
  std::string error;
  if (kal::test::import_library(harness, "Bench", folder, &error) <= 0) throw std::runtime_error(error);
  Json paths = Json::array();
  for (const auto& t : tracks) paths.push_back((folder / t.file).string());

  harness.session().execute(page_prelude("__kvRenameBench") + page_script);
  const Json opened = call(harness, "window.__kvRenameBench.open(arguments[0])", Json::array({paths}));
  std::printf("ui_scroll_bench: rename preview over %d files (%d rows mounted), %d rounds\n",
              opened["files"].get<int>(), opened["rows"].get<int>(), rounds);
  std::printf("\n%-12s %10s %10s %10s %10s %10s %10s\n", "round", "painted", "wait", "check", "preview",
              "added", "alone");

  // Two patterns in turn; the first file (track 1, "Bench 0000") shows which preview is on screen.
  const std::vector<std::pair<std::string, std::string>> patterns = {
      {"{title} ({track:02}).{ext}", "Bench 0000 (01).flac"},
      {"{track:02} - {title}.{ext}", "01 - Bench 0000.flac"},
  };
  std::vector<double> painted, added, alone, preview;
  for (int r = 0; r < rounds * 2; ++r) {
    const auto& [pattern, expected] = patterns[r % 2];
    const Json typed = call(harness, "window.__kvRenameBench.type(arguments[0], arguments[1])",
                            Json::array({pattern, expected}));
    const double own =
        call(harness, "window.__kvRenameBench.alone(arguments[0])", Json::array({pattern})).get<double>();
    const double shown = typed["painted"].get<double>();
    const double check = sum(typed["check"]);
    const double previewed = sum(typed["preview"]);
    const double extra = shown - preview_wait_ms - check - previewed;
    painted.push_back(shown);
    added.push_back(extra);
    alone.push_back(own);
    preview.push_back(previewed);
    std::printf("%-12d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f\n", r + 1, shown, preview_wait_ms, check,
                previewed, extra, own);
  }
  const double worst = *std::max_element(added.begin(), added.end());
  std::printf(
      "\nmedian: painted %.1f ms, preview_rename in the dialog %.1f ms, alone %.1f ms, added by the page "
      "%.1f ms\n",
      median(painted), median(preview), median(alone), median(added));
  std::printf("goal: the page adds at most %.0f ms to the command: %s (worst round %.1f ms)\n", goal_ms,
              worst <= goal_ms ? "met" : "NOT met", worst);
}

}  // namespace kal::bench
