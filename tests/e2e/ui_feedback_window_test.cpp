// What comes and goes in the real window against the real backend, in French
// and then in English, on a library made in the test: a tag batch's card sits
// in its own row above the player bar, never over the page, shows its
// percentage in the language's marks and closes itself a few seconds after a
// clean report; the task tray's line for a track being prepared ends on its
// done label and then leaves; the status strip writes a file under 1 MiB in
// kilobytes; a settings section opens at its top after another one was
// scrolled. Screens of each land in ui-screens/ui_feedback/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/screenshot.hpp"
#include "support/sound_library_window_test.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Language {
  std::string code;
  std::string genre;        // written by this language's batch
  std::string succeeded;    // the card's line for the three files
  std::string percent;      // a pattern of the card's percentage
  std::string threshold;    // a pattern of the listen threshold's 80 % choice
  std::string prepared;     // the tray's done label
  std::string size_unit;    // the strip's unit for a file under 1 MiB
};

const std::vector<Language> languages = {
    {"fr", "Bossa nova", "3 réussis", "^\\d+[\\u00a0\\u202f]%$", "^À 80[\\u00a0\\u202f]% du morceau$", "Morceau prêt",
     "Ko"},
    {"en", "Samba", "3 succeeded", "^\\d+%$", "^At 80% of the track$", "Track ready", "KB"},
};

// Three short tracks; the first one, 20 s at 8 kHz, stays under 1 MiB while it plays.
std::vector<MusicTrack> feedback_tracks() {
  std::vector<MusicTrack> out;
  for (int i = 1; i <= 3; ++i) {
    MusicTrack t;
    t.file = "Passages/0" + std::to_string(i) + " Passage.flac";
    t.title = "Passage " + std::to_string(i);
    t.artist = "Ensemble Léger";
    t.album = "Passages";
    t.track = i;
    t.bits = 16;
    t.sample_rate = 8000;
    t.seconds = i == 1 ? 20.0 : 1.0;
    out.push_back(std::move(t));
  }
  return out;
}

class UiFeedbackWindow : public SoundLibraryWindowTest<UiFeedbackWindow> {
 protected:
  Json js(const std::string& script, const Json& args = Json::array()) { return page().execute(script, args); }
  bool wait(const std::string& script, std::chrono::seconds deadline = 60s) {
    return harness_->wait_for_script(script, deadline);
  }
  void screenshot(const std::string& name) { window_screenshot(harness_->environment(), page(), "ui_feedback", name); }

  // The page again in `code`. Before the first playback its start-up stops the backend's; after
  // one, the backend keeps the stopped track's duration and the start-up leaves it be.
  void use_language(const std::string& code) {
    const Json set = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", code}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    page().refresh();
    ASSERT_TRUE(wait(frame_ready));
    if (!played_) { ASSERT_TRUE(wait(playback_settled)); }
  }

  // Writes `genre` to the three files in one batch, watching the card from its first frame.
  void write_batch(const std::string& genre) {
    Json paths = Json::array();
    for (const MusicTrack& t : tracks_) paths.push_back((folder() / t.file).string());
    js("window.__kvLoaded = false;"
       "window.__kvAutomation.tags.tagWorkshop.load(arguments[0], 'Passages').then(() => { window.__kvLoaded = true; "
       "});",
       Json::array({paths}));
    ASSERT_TRUE(wait("return window.__kvLoaded === true", 120s)) << harness_->environment().logs();
    js("window.__kvAutomation.tags.tagWorkshop.setOnSelected('genre', arguments[0])", Json::array({genre}));
    // Every percentage the running card shows, its report line, and whether it ever overlapped the page.
    js("window.__kvCard = {percents: [], summary: null, overlaps: 0, seen: 0};"
       "window.__kvCardWatch?.disconnect();"
       "const look = () => {"
       "  const card = document.querySelector('[data-batch-card]');"
       "  if (!card) return;"
       "  window.__kvCard.seen++;"
       "  const p = card.querySelector('[data-batch-percent]')?.textContent.trim();"
       "  if (p && window.__kvCard.percents.at(-1) !== p) window.__kvCard.percents.push(p);"
       "  const s = card.dataset.running === 'false' && card.querySelector('[data-batch-summary]');"
       "  if (s) window.__kvCard.summary = s.textContent.trim();"
       "  const a = card.getBoundingClientRect(), b = "
       "document.querySelector('main[data-page-area]').getBoundingClientRect();"
       "  if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) "
       "window.__kvCard.overlaps++;"
       "};"
       "window.__kvCardWatch = new MutationObserver(look);"
       "window.__kvCardWatch.observe(document.body, {subtree: true, childList: true, characterData: true, "
       "attributes: true});");
    js("window.__kvWrite = null;"
       "window.__kvAutomation.tags.writeWorkshop().then((o) => { window.__kvWrite = o.status; },"
       " (e) => { window.__kvWrite = 'threw: ' + e; });");
    ASSERT_TRUE(wait("return window.__kvWrite !== null", 120s));
    ASSERT_EQ(js("return window.__kvWrite"), "started");
    ASSERT_TRUE(wait("return window.__kvCard.summary !== null", 300s))
        << js("return window.__kvCard").dump() << harness_->environment().logs();
  }

  std::vector<MusicTrack> tracks_ = feedback_tracks();
  bool played_ = false;
};

TEST_F(UiFeedbackWindow, CardsLinesAndSectionsClearInBothLanguages) {
  ASSERT_NO_FATAL_FAILURE(use_language("fr"));
  ASSERT_EQ(write_tracks(folder(), tracks_), "");
  std::string error;
  const std::int64_t library = import_library(*harness_, "Passages", folder(), &error);
  ASSERT_GT(library, 0) << error;
  ASSERT_NO_FATAL_FAILURE(refresh_libraries());
  const std::string played = (folder() / tracks_[0].file).string();
  ASSERT_LT(fs::file_size(played), 1u << 20);

  for (const Language& lang : languages) {
    SCOPED_TRACE(lang.code);
    ASSERT_NO_FATAL_FAILURE(use_language(lang.code));
    navigate("/library/" + std::to_string(library) + "/tracks");
    ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length === 3")) << navigation_state();

    // The batch card: beside the page, percentages in the language's marks, gone on its own.
    ASSERT_NO_FATAL_FAILURE(write_batch(lang.genre));
    screenshot(lang.code + "-batch-card");
    EXPECT_EQ(js("return window.__kvCard.summary"), lang.succeeded);
    ASSERT_TRUE(wait("return !document.querySelector('[data-batch-card]')")) << js("return window.__kvCard").dump();
    js("window.__kvCardWatch.disconnect()");
    const Json card = js("return window.__kvCard");
    EXPECT_GT(card["seen"].get<int>(), 0);
    EXPECT_EQ(card["overlaps"], 0) << card.dump();
    // A batch that ends before its job id is answered shows its report at once, without percentages.
    EXPECT_EQ(js("return window.__kvCard.percents.filter((p) => !new RegExp(arguments[0]).test(p))",
                 Json::array({lang.percent})),
              Json::array())
        << card.dump();

    // The tray's line of the track being prepared ends on its done label, then leaves.
    js("window.__kvTray = []; window.__kvTrayWatch?.disconnect();"
       "window.__kvTrayWatch = new MutationObserver(() => {"
       "  const line = document.querySelector('[data-task=\"playback-preparing\"]');"
       "  if (!line) return;"
       "  const seen = line.dataset.taskState + ':' + line.querySelector('[data-task-label]').textContent.trim();"
       "  if (window.__kvTray.at(-1) !== seen) window.__kvTray.push(seen);"
       "});"
       "window.__kvTrayWatch.observe(document.body, {subtree: true, childList: true, characterData: true, "
       "attributes: true});");
    js("window.__kvAutomation.player.playback().playFromList(arguments[0], [{queueId: crypto.randomUUID(), "
       "profilId: 1, position: 0, path: arguments[0], title: 'Passage 1', artist: null, duration: 20, cover: "
       "null}])",
       Json::array({played}));
    played_ = true;
    ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().status === 'playing'"))
        << js("return window.__kvAutomation.player.player.get()").dump() << harness_->environment().logs();
    ASSERT_TRUE(wait("return !!document.querySelector('[data-status-line] [data-size]')"));
    const std::string size = js("return document.querySelector('[data-status-line] [data-size]').textContent.trim()")
                                 .get<std::string>();
    EXPECT_EQ(size.substr(size.rfind(' ') + 1), lang.size_unit) << size;
    EXPECT_GT(numbers(size).at(0), 0) << size;
    screenshot(lang.code + "-status-strip");
    ASSERT_TRUE(wait("return window.__kvTray.some((e) => e.startsWith('done:')) && "
                     "!document.querySelector('[data-task=\"playback-preparing\"]')"))
        << js("return window.__kvTray").dump();
    js("window.__kvTrayWatch.disconnect()");
    EXPECT_EQ(js("return window.__kvTray.filter((e) => e.startsWith('done:') && e !== arguments[0])",
                 Json::array({"done:" + lang.prepared})),
              Json::array())
        << js("return window.__kvTray").dump();
    js("window.__kvStopped = false;"
       "window.__kvAutomation.player.playerService.stopPlay().finally(() => { window.__kvStopped = true; })");
    ASSERT_TRUE(wait("return window.__kvStopped === true && "
                     "window.__kvAutomation.player.player.get().status !== 'playing'"));

    // A section opens at its top, whatever the previous one was scrolled to.
    navigate("/settings/storage");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-settings-section=\"storage\"]')")) << navigation_state();
    const Json scrolled = js(
        "const c = document.querySelector('[data-settings-content]'); c.scrollTop = 357; return c.scrollTop");
    ASSERT_GT(scrolled.get<double>(), 0) << "the storage page is too short to scroll";
    js("document.querySelector('[data-section-link=\"shortcuts\"]').click()");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-settings-section=\"shortcuts\"]')"));
    EXPECT_TRUE(wait("return document.querySelector('[data-settings-content]').scrollTop === 0"))
        << js("return document.querySelector('[data-settings-content]').scrollTop").dump();
    // Tall enough to have kept the storage page's position.
    EXPECT_GE(js("const c = document.querySelector('[data-settings-content]'); return c.scrollHeight - c.clientHeight")
                  .get<double>(),
              357);
    screenshot(lang.code + "-settings-shortcuts");

    // A percentage of the settings in the language's marks.
    js("document.querySelector('[data-section-link=\"general\"]').click()");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-settings-general] option[value=\"80\"]')"));
    const Json threshold =
        js("return document.querySelector('[data-settings-general] option[value=\"80\"]').textContent.trim()");
    EXPECT_EQ(js("return new RegExp(arguments[0]).test(arguments[1])", Json::array({lang.threshold, threshold})), true)
        << threshold.dump();
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
