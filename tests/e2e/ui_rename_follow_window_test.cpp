// Renames in the real window against the real backend, in French. An album
// with a ".lrc" beside each track is renamed in its folder, then moved into a
// tree, each from the rename dialog and undone from the history: the lyrics
// files follow and come back, one whose new name is taken stays and is told,
// and the lyrics panel reads the sidecar after each step. An album of three
// tones (440, 660, 880 Hz) plays on a PulseAudio null sink while its files are
// renamed and the rename undone: the queue and the bar follow the files, and
// the next track is heard each time, with no playback error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/sound_library_window_test.hpp"
#include "support/spectrum.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string suite = "ui_rename_follow";

// Written into neige.lrc and later compared with the lines the lyrics panel shows, so both sides
// of that check come from this one list.
const std::vector<std::string> snow_lines = {"Il neige sur Paris", "Les toits sont blancs", "Et la Seine dort"};

// Stamps the lines at odd seconds: three lines get [00:01.00], [00:03.00] and [00:05.00]. The zero
// before the number is fixed text, so the stamps keep two-digit seconds for up to five lines; a
// sixth would give 011.
std::string lrc(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += "[00:0" + std::to_string(2 * i + 1) + ".00]" + lines[i] + "\n";
  return out;
}

// The tags decide the names expected later: number 1 and title "Neige sur Paris" give "01 - Neige
// sur Paris.flac", and in tree mode artist and album become the two folders above it.
MusicTrack snow_track(const std::string& file, const std::string& title, int number) {
  MusicTrack t;
  t.file = "Neige/" + file;
  t.title = title;
  t.artist = "Émile Brûlé";
  t.album = "Neige";
  t.track = number;
  t.bits = 16;
  return t;
}

// The title serves both as the TITLE tag and as part of the new file name; the frequency tells by
// ear which file is playing.
struct Tone {
  std::string file;
  std::string title;
  int hz;
};
// The order matters: the index gives the track number (index plus one), the queue position and the
// number in the new name, so b.flac is track 2, queue entry 1 and "02 Deux.flac".
const std::vector<Tone> tones = {{"a.flac", "Un", 440}, {"b.flac", "Deux", 660}, {"c.flac", "Trois", 880}};

// The tests share one imported library, each working on its own album: the lyrics test on Neige,
// the playing test on Pistes. Both undo their renames, so the files end under the names they were
// imported with. Helpers that return a value use EXPECT, because gtest's ASSERT macros only
// compile in functions returning void.
class UiRenameFollowWindow : public SoundLibraryWindowTest<UiRenameFollowWindow> {
 protected:
  // Both albums imported on the first call, the page in French; the library's id.
  std::int64_t library() {
    // A failed import leaves the id at zero or below, so a later call would build the albums and
    // import again.
    if (id_ > 0) return id_;
    // The tests compare French texts such as "3 fichiers renommés", so the language is set before
    // anything is read from the page.
    EXPECT_TRUE(page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}}).contains("ok"));
    // Lyrics not found beside a file are looked for on loopback, where nothing answers.
    EXPECT_TRUE(page_invoke(*harness_, "set_setting", {{"key", "lrclib_base_url"}, {"value", "http://127.0.0.1:9"}})
                    .contains("ok"));
    // The page is reloaded after the settings are written, and nothing else is asked of it until
    // its frame is ready again.
    page().refresh();
    EXPECT_TRUE(harness_->wait_for_script(frame_ready, 60s));
    EXPECT_EQ(write_tracks(folder(), {snow_track("neige.flac", "Neige sur Paris", 1), snow_track("pluie.flac", "Pluie", 2),
                                      snow_track("vent.flac", "Vent", 3)}),
              "");
    // Each stream is a temporary, closed at the end of its statement, so the lyrics are on disk
    // before the import starts.
    std::ofstream(at("Neige/neige.lrc")) << lrc(snow_lines);
    std::ofstream(at("Neige/pluie.lrc")) << lrc({"Il pleut"});
    std::ofstream(at("Neige/vent.lrc")) << lrc({"Le vent souffle"});
    // Takes the name vent.lrc would get when vent.flac becomes "03 - Vent.flac". The rename inside
    // the folder must therefore leave vent.lrc alone, while the move into a tree finds the name
    // free in its new folder.
    std::ofstream(at("Neige/03 - Vent.lrc")) << "already there";
    fs::create_directories(at("Pistes"));
    for (std::size_t i = 0; i < tones.size(); ++i) {
      const Tone& t = tones[i];
      // Ten seconds a track leaves time to record about a second, rename the files and check the
      // page before the next track starts. The first --comment replaces sox's default comment, and
      // each --add-comment adds one more tag.
      const ProcessResult made = run_process(
          {"/usr/bin/sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", "--comment", "TITLE=" + t.title,
           "--add-comment", "ARTIST=Ada Ødegaard", "--add-comment", "ALBUM=Pistes", "--add-comment",
           "TRACKNUMBER=" + std::to_string(i + 1), at("Pistes/" + t.file).string(), "synth", "10", "sine",
           std::to_string(t.hz), "vol", "0.5"},
          isolated_env(folder()), 60s);
      EXPECT_EQ(made.status, 0) << made.err;
    }
    std::string error;
    id_ = import_library(*harness_, "Renommages", folder(), &error);
    EXPECT_GT(id_, 0) << error << harness_->environment().logs();
    refresh_libraries();
    return id_;
  }

  fs::path at(const std::string& file) { return folder() / file; }
  // A file that cannot be opened reads as an empty string, so a comparison with expected lyrics
  // also fails when the file is missing.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool wait(const std::string& script, std::chrono::milliseconds timeout = 60s) {
    return harness_->wait_for_script(script, timeout);
  }
  std::string text(const std::string& selector) {
    const Json v = page().execute(
        "const e = document.querySelector(arguments[0]);"
        "return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null;",
        Json::array({selector}));
    return v.is_string() ? v.get<std::string>() : "<none>";
  }
  // A missing or disabled element fails the test instead of being clicked without effect. The
  // ASSERT returns from this helper only; a caller goes on unless it wraps the call in
  // ASSERT_NO_FATAL_FAILURE.
  void click(const std::string& selector) {
    const Json done = page().execute(
        "const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false; e.click(); return true;",
        Json::array({selector}));
    ASSERT_EQ(done, true) << selector;
  }
  Json player_state() {
    return page().execute(
        "const P = window.__kvAutomation.player; const p = P.player.get(); const q = P.queueState.get();"
        "return {path: p.pathFile, status: p.status, title: p.audioFile?.tags?.title ?? null,"
        " index: q.currentIndex, queue: q.tracks.map((t) => t.path)};");
  }

  // The tag editor over the snow album's files as they are now, the rename dialog open in `mode`.
  void rename_dialog(const std::vector<fs::path>& files, const std::string& mode) {
    Json list = Json::array();
    for (const auto& f : files) list.push_back(f.string());
    // Patterns stored by an earlier use of the dialog are removed, so that they cannot change the
    // expected names. The flag is cleared before the load because the script returns without
    // waiting for the promise; a true left by the previous call would end the next wait at once. A
    // load that fails never sets it, and the wait times out.
    page().execute(
        "localStorage.removeItem('kalvestra:rename-pattern'); localStorage.removeItem('kalvestra:tree-pattern');"
        "window.__kvLoaded = false; const ws = window.__kvAutomation.tags.tagWorkshop; ws.clear();"
        "ws.load(arguments[0], 'Neige').then(() => { window.__kvLoaded = true; });",
        Json::array({list}));
    ASSERT_TRUE(wait("return window.__kvLoaded === true", 120s)) << harness_->environment().logs();
    navigate("/library/" + std::to_string(id_) + "/tags");
    ASSERT_TRUE(wait("return document.querySelectorAll('[data-row]').length === " + std::to_string(files.size())))
        << navigation_state();
    click("[data-menu-button=\"files\"]");
    click("[data-menu-entry=\"rename\"]");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-rename-mode=\"" + mode + "\"]')"));
    click("[data-rename-mode=\"" + mode + "\"]");
    // Waits for the chosen mode and for one chosen move per file, so the apply that follows acts
    // on a complete preview. Json(mode).dump() supplies the quotes that make the mode a JavaScript
    // string.
    ASSERT_TRUE(wait("return document.querySelector('[data-rename]')?.dataset.mode === " + Json(mode).dump() +
                     " && document.querySelectorAll('[data-move][data-move-state=\"chosen\"]').length === " +
                     std::to_string(files.size())))
        << text("[data-rename]");
  }
  // Applies the previewed moves; the outcome card's text.
  std::string apply_rename() {
    click("[data-rename-apply]");
    click("[data-rename-confirm-yes]");
    EXPECT_TRUE(wait("return !!document.querySelector('[data-rename-outcome]')", 120s)) << text("[data-rename]");
    return text("[data-outcome-text]");
  }
  // The newest batch undone from the history dialog; the banner's text.
  std::string undo_from_history() {
    click("[data-menu-button=\"files\"]");
    click("[data-menu-entry=\"history\"]");
    EXPECT_TRUE(wait("return document.querySelectorAll('[data-batch]').length > 0")) << text("[data-history]");
    // The selector takes the first match in the page, so the batch undone is the one at the top of
    // the list.
    click("[data-batch] [data-batch-undo]");
    click("[data-batch] [data-batch-confirm]");
    EXPECT_TRUE(wait("return !!document.querySelector('[data-history-banner]')", 120s)) << text("[data-history]");
    // Read before the dialog is closed, since the banner is looked up in the page.
    const std::string banner = text("[data-history-banner]");
    page().execute("window.__kvAutomation.popinStore.close()");
    return banner;
  }

  // `path` loaded in the player, not playing.
  void load(const fs::path& path, const std::string& title) {
    // The steps are chained because preloadTrack reads its track from the queue that loadTracks
    // has just filled. Success and failure both set the flag, so an error ends the wait and its
    // text shows in the comparison below.
    page().execute(
        "const P = window.__kvAutomation.player; window.__kvLoaded = null;"
        "P.playerService.stopPlay()"
        "  .then(() => P.queueState.loadTracks([{queueId: crypto.randomUUID(), profilId: 1, position: 0,"
        "    path: arguments[0], title: arguments[1], artist: 'Émile Brûlé', duration: 1, cover: null}]))"
        "  .then(() => P.playerService.preloadTrack(P.queueState.get().tracks[0]))"
        "  .then(() => (window.__kvLoaded = 'ok'), (e) => (window.__kvLoaded = String(e)));",
        Json::array({path.string(), title}));
    ASSERT_TRUE(wait("return window.__kvLoaded !== null"));
    ASSERT_EQ(page().execute("return window.__kvLoaded"), "ok");
  }
  // The lyrics panel asks again for the loaded track's lyrics (the stored ones forgotten), and
  // shows the sidecar's lines.
  void expect_sidecar_lyrics(const std::string& shot) {
    // An absent panel yields null, which also differs from "open" and leads to the click.
    if (page().execute("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel") != "open")
      click("[data-lyrics-toggle]");
    // The panel may settle on any of the three states here; only the answer to the refresh below
    // has to be "ready".
    ASSERT_TRUE(wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel === 'open' &&"
                     " ['ready', 'empty', 'error'].includes(document.querySelector('[data-lyrics-panel]').dataset.lyricsState)"));
    // Counts the refreshes already answered. The text ends in an expression, so a comparison can
    // be appended: with 2 answered before, the wait below runs "... .length === 3". Without the
    // count, a "ready" left from the earlier lyrics could pass for the new answer.
    const std::string answered =
        "return window.__kvCallJournal.filter((e) => e.name === 'refresh_lyrics' && e.outcome !== 'pending').length";
    const int before = page().execute(answered).get<int>();
    // click() refuses a disabled button, so the button must be enabled first.
    ASSERT_TRUE(wait("return !document.querySelector('[data-lyrics-refresh]')?.disabled"));
    click("[data-lyrics-refresh]");
    ASSERT_TRUE(wait(answered + " === " + std::to_string(before + 1)));
    ASSERT_TRUE(wait("return document.querySelector('[data-lyrics-panel]').dataset.lyricsState === 'ready'"))
        << page().execute("return document.querySelector('[data-lyrics-panel]').dataset.lyricsState") << " "
        << text("[data-lyrics-error-text]");
    EXPECT_EQ(text("[data-lyrics-panel] [data-lyrics-source]"), "fichier .lrc");
    EXPECT_EQ(page().execute("return [...document.querySelectorAll('[data-lyrics-panel] [data-lyric-line]')]"
                             ".map((l) => l.textContent.trim())"),
              Json(snow_lines));
    window_screenshot(harness_->environment(), page(), suite, shot);
    // Closed again so that the next call opens the panel anew.
    click("[data-lyrics-toggle]");
    ASSERT_TRUE(wait("return document.querySelector('[data-lyrics-panel]')?.dataset.lyricsPanel !== 'open'"));
  }

  // About one second of the sink, left channel, once the page plays queue entry `index`.
  std::vector<float> heard_while_playing(int index, const fs::path& path) {
    // Recording starts only once index, status and path all agree, which keeps the previous
    // track's tone out of the sample. The path check also proves which name, old or new, the
    // player is using.
    EXPECT_TRUE(wait("const P = window.__kvAutomation.player; const p = P.player.get();"
                     "return P.queueState.get().currentIndex === " + std::to_string(index) +
                         " && p.status === 'playing' && !p.isPreparing && p.pathFile === " + Json(path.string()).dump(),
                     120s))
        << player_state().dump();
    auto recording = sound_->record("suite");
    // One second is 48000 frames of 2 channels at 4 bytes a float, 384000 bytes.
    EXPECT_TRUE(wait_until([&] { return recording->bytes() >= 48000 * 2 * sizeof(float); }));
    return channel_of(recording->stop(), 2, 0);
  }

  // Static because gtest builds a new fixture object for each test; a plain member would lose the
  // id between tests.
  static inline std::int64_t id_ = 0;
};

// Runs rename, undo, restructure and undo in sequence, each step starting from the files the last
// one left. The track is loaded into the player only once, after the first rename; from then on
// its path changes only by following the moves.
TEST_F(UiRenameFollowWindow, LyricsFollowARenameAndARestructureAndComeBackWithTheUndo) {
  ASSERT_GT(library(), 0);
  const std::vector<fs::path> before = {at("Neige/neige.flac"), at("Neige/pluie.flac"), at("Neige/vent.flac")};

  // In the folder: each lyrics file takes its track's new name; the one whose name is taken stays.
  ASSERT_NO_FATAL_FAILURE(rename_dialog(before, "name"));
  // The count covers the tracks only; the two lyrics files that moved along are not in it.
  EXPECT_EQ(apply_rename(), "3 fichiers renommés");
  // Amber although all three tracks were renamed, because one lyrics file stayed behind.
  EXPECT_EQ(page().execute("return document.querySelector('[data-rename-outcome]').dataset.renameOutcome"), "amber");
  EXPECT_EQ(text("[data-outcome-left] li"), "vent.lrc — reste à sa place : 03 - Vent.lrc existe déjà");
  // With the files now under their new names, the preview has nothing left to move.
  EXPECT_TRUE(wait("return document.querySelectorAll('[data-move][data-move-state=\"unchanged\"]').length === 3"))
      << text("[data-rename]");
  window_screenshot(harness_->environment(), page(), suite, "rename-outcome");
  const fs::path renamed = at("Neige/01 - Neige sur Paris.flac");
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_EQ(read(at("Neige/01 - Neige sur Paris.lrc")), lrc(snow_lines));
  EXPECT_EQ(read(at("Neige/02 - Pluie.lrc")), lrc({"Il pleut"}));
  EXPECT_FALSE(fs::exists(at("Neige/neige.lrc")));
  // Both files keep their own content: neither was overwritten by the other.
  EXPECT_EQ(read(at("Neige/vent.lrc")), lrc({"Le vent souffle"}));
  EXPECT_EQ(read(at("Neige/03 - Vent.lrc")), "already there");
  page().execute("window.__kvAutomation.popinStore.close()");
  ASSERT_NO_FATAL_FAILURE(load(renamed, "Neige sur Paris"));
  ASSERT_NO_FATAL_FAILURE(expect_sidecar_lyrics("lyrics-after-rename"));

  // The undo puts tracks and lyrics back; the loaded track follows its file.
  EXPECT_EQ(undo_from_history(), "5 fichiers remis en place");
  EXPECT_EQ(read(at("Neige/neige.lrc")), lrc(snow_lines));
  EXPECT_FALSE(fs::exists(at("Neige/01 - Neige sur Paris.lrc")));
  EXPECT_EQ(read(at("Neige/03 - Vent.lrc")), "already there");
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(before[0].string()).dump()))
      << player_state().dump();
  ASSERT_NO_FATAL_FAILURE(expect_sidecar_lyrics("lyrics-after-rename-undo"));

  // Into a tree: the lyrics go along, and come back with the undo.
  ASSERT_NO_FATAL_FAILURE(rename_dialog(before, "tree"));
  EXPECT_EQ(apply_rename(), "3 fichiers renommés");
  const fs::path moved = at("Émile Brûlé/Neige/01 - Neige sur Paris.flac");
  EXPECT_EQ(read(at("Émile Brûlé/Neige/01 - Neige sur Paris.lrc")), lrc(snow_lines));
  // The target folder holds no such file, so this time vent.lrc follows its track.
  EXPECT_EQ(read(at("Émile Brûlé/Neige/03 - Vent.lrc")), lrc({"Le vent souffle"}));
  EXPECT_EQ(read(at("Neige/03 - Vent.lrc")), "already there");
  page().execute("window.__kvAutomation.popinStore.close()");
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(moved.string()).dump()))
      << player_state().dump();
  ASSERT_NO_FATAL_FAILURE(expect_sidecar_lyrics("lyrics-after-restructure"));
  // Six is three tracks and all three lyrics files.
  EXPECT_EQ(undo_from_history(), "6 fichiers remis en place");
  EXPECT_EQ(read(at("Neige/neige.lrc")), lrc(snow_lines));
  EXPECT_EQ(read(at("Neige/vent.lrc")), lrc({"Le vent souffle"}));
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(before[0].string()).dump()))
      << player_state().dump();
  ASSERT_NO_FATAL_FAILURE(expect_sidecar_lyrics("lyrics-after-restructure-undo"));
  page().execute("window.__kvAutomation.player.playerService.stopPlay()");
}

// The rename and the undo go straight to the backend instead of through the dialogs, each while a
// track is sounding. The track after each must then be opened under a path that changed after the
// queue was loaded.
TEST_F(UiRenameFollowWindow, TheAlbumPlaysOnThroughARenameAndItsUndo) {
  ASSERT_NE(sound_, nullptr) << "no sound server";
  ASSERT_GT(library(), 0);
  std::vector<fs::path> old_paths, new_paths;
  Json entries = Json::array();
  for (std::size_t i = 0; i < tones.size(); ++i) {
    old_paths.push_back(at("Pistes/" + tones[i].file));
    // Must match what the pattern below yields: track 1 titled "Un" becomes "01 Un.flac".
    new_paths.push_back(at("Pistes/0" + std::to_string(i + 1) + " " + tones[i].title + ".flac"));
    entries.push_back({{"queueId", "album-" + std::to_string(i)},
                       {"profilId", 1},
                       {"position", i},
                       {"path", old_paths[i].string()},
                       {"title", tones[i].title},
                       {"artist", "Ada Ødegaard"},
                       {"duration", 10},
                       {"cover", nullptr}});
  }
  // The script returns before playback starts, so heard_while_playing does the waiting. The event
  // list is emptied and the listeners are requested ahead of the queue load.
  page().execute(
      "window.__kvPlayEvents = [];"
      "for (const name of ['playback-error', 'paths-moved'])"
      "  window.__KV_IPC__.listen(name, (e) => window.__kvPlayEvents.push([name, e.payload]));"
      "const P = window.__kvAutomation.player;"
      "P.playerService.stopPlay().then(() => { P.playerService.expectExplicitAction(); return P.queueState.loadTracks(arguments[0]); })"
      "  .then(() => P.playerService.playFile(P.queueState.get().tracks[0]));",
      Json::array({entries}));
  std::vector<float> heard = heard_while_playing(0, old_paths[0]);
  EXPECT_GT(measure_tone(heard, 48000, 440, 4800).snr_db, 20);

  // The files are renamed while the first track plays: the page follows at once.
  Json moves = Json::array();
  for (std::size_t i = 0; i < tones.size(); ++i) moves.push_back(Json::array({old_paths[i].string(), new_paths[i].string()}));
  // The ordered list that comes back, not the one sent, is what gets applied.
  const Json ordered = page_invoke(*harness_, "order_moves", {{"moves", moves}});
  ASSERT_TRUE(ordered.contains("ok")) << ordered.dump();
  const Json applied = page_invoke(*harness_, "apply_rename",
                                   {{"libraryId", id_}, {"pattern", "{track:02} {title}.{ext}"}, {"restructure", false},
                                    {"moves", ordered["ok"]}, {"options", nullptr}});
  ASSERT_TRUE(applied.contains("ok")) << applied.dump();
  ASSERT_EQ(applied["ok"]["succeeded"], 3) << applied.dump();
  Json want = Json::array();
  for (const auto& p : new_paths) want.push_back(p.string());
  // Dumped twice: the inner dump gives the array's compact JSON text, the outer one quotes that
  // text as a JavaScript string to compare with what JSON.stringify returns.
  ASSERT_TRUE(wait("return JSON.stringify(window.__kvAutomation.player.queueState.get().tracks.map((t) => t.path)) === " +
                   Json(want.dump()).dump()))
      << player_state().dump();
  // Holds only while the first track is still playing; after a hand-over the path would be that of
  // the second.
  EXPECT_EQ(player_state()["path"], new_paths[0].string());

  // The next track is heard under its new name.
  heard = heard_while_playing(1, new_paths[1]);
  EXPECT_GT(measure_tone(heard, 48000, 660, 4800).snr_db, 20);
  EXPECT_EQ(player_state()["title"], "Deux") << player_state().dump();
  window_screenshot(harness_->environment(), page(), suite, "playing-after-rename");

  // The undo while it plays: the third track is heard under its old name.
  const Json undone = page_invoke(*harness_, "undo_batch", {{"batchId", applied["ok"]["batch_id"]}});
  ASSERT_TRUE(undone.contains("ok")) << undone.dump();
  EXPECT_EQ(undone["ok"]["succeeded"], 3) << undone.dump();
  heard = heard_while_playing(2, old_paths[2]);
  EXPECT_GT(measure_tone(heard, 48000, 880, 4800).snr_db, 20);
  EXPECT_EQ(player_state()["title"], "Trois") << player_state().dump();
  want = Json::array();
  for (const auto& p : old_paths) want.push_back(p.string());
  EXPECT_EQ(player_state()["queue"], want);

  const Json events = page().execute("return window.__kvPlayEvents");
  int moved_events = 0;
  for (const auto& e : events) {
    EXPECT_NE(e[0], "playback-error") << events.dump();
    if (e[0] == "paths-moved") ++moved_events;
  }
  // One event for the rename and one for the undo, not one for each of the three files.
  EXPECT_EQ(moved_events, 2) << events.dump();
  EXPECT_EQ(page().execute("return document.querySelectorAll('[data-toast=\"error\"]').length"), 0);
  page().execute("window.__kvAutomation.player.playerService.stopPlay()");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
