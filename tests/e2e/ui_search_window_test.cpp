// The top bar's quick search in the real window against the real backend: a
// folder of three FLAC files is imported into a new library, two letters of a
// title typed in the field, and the hit shows in a result list that is on
// screen, not clipped by the top bar.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/audio_fixtures.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null &&"
                                    " !!document.querySelector('[data-quick-search-input]')";

// Starts invoke() through the shell's bridge; its outcome lands in window.__kvCall
// as {ok: value} or {err: text}.
void start_invoke(WebDriverSession& page, const std::string& name, const Json& args) {
  page.execute(
      "window.__kvCall = null;"
      "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
      "  (v) => { window.__kvCall = {ok: v}; }, (e) => { window.__kvCall = {err: String(e)}; });",
      Json::array({name, args}));
}

// The outcome of the call started last, once it has come (60 s at most).
Json call_outcome(WindowHarness& harness) {
  if (!harness.wait_for_script("return window.__kvCall !== null", 60s)) return Json{{"err", "no answer"}};
  return harness.session().execute("return window.__kvCall");
}

class UiSearchWindow : public SharedWindowTest<UiSearchWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_shown, 60s)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }

  // A folder of the test's own with three tagged FLAC files.
  fs::path music_folder() {
    struct Song {
      const char* file;
      const char* title;
      const char* artist;
    };
    const Song songs[] = {{"01.flac", "Zephyr Morning", "Quillon Aster"},
                          {"02.flac", "Harbour Lights", "Maren Tove"},
                          {"03.flac", "Velvet Static", "Odo Brisk"}};
    std::vector<AudioFixture> fixtures;
    for (const Song& s : songs) {
      AudioFixture f;
      f.name = s.file;
      f.metadata = {{"title", s.title}, {"artist", s.artist}, {"album", "Search Tests"}};
      fixtures.push_back(f);
    }
    const std::string error = make_audio_fixtures(fixtures);
    EXPECT_EQ(error, "");
    const fs::path folder = harness_->environment().root() / "music";
    fs::create_directories(folder);
    for (const AudioFixture& f : fixtures) fs::copy_file(make_audio_fixture(f), folder / f.name);
    return folder;
  }
};

TEST_F(UiSearchWindow, TypedLettersShowAVisibleHit) {
  const fs::path folder = music_folder();
  ASSERT_FALSE(HasFailure());

  start_invoke(page(), "create_library", {{"payload", {{"profil_id", 1}, {"name", "Search"}}}});
  const Json library = call_outcome(*harness_);
  ASSERT_TRUE(library.contains("ok")) << library.dump();
  const std::int64_t library_id = library["ok"]["id"].get<std::int64_t>();

  start_invoke(page(), "add_directory", {{"libraryId", library_id}, {"directory", folder.string()}});
  const Json imported = call_outcome(*harness_);
  ASSERT_TRUE(imported.contains("ok")) << imported.dump() << harness_->environment().logs();
  ASSERT_EQ(imported["ok"].size(), 3u) << imported.dump();

  const Json keys = {{"text", "Ze"}};
  page().command("POST", "element/" + page().find_css("[data-quick-search-input]") + "/value", &keys);
  ASSERT_TRUE(harness_->wait_for_script(
      "return [...document.querySelectorAll('[data-search-results] [data-search-title]')]"
      ".some((e) => e.textContent === 'Zephyr Morning')",
      60s))
      << page().execute("return document.querySelector('[data-quick-search-input]').value");

  // The hit's row has a size, lies inside the window, and its middle is the row itself:
  // nothing clips or covers it.
  const Json seen = page().execute(
      "const row = [...document.querySelectorAll('[data-search-results] [data-search-row]')]"
      "  .find((r) => r.querySelector('[data-search-title]').textContent === 'Zephyr Morning');"
      "const b = row.getBoundingClientRect();"
      "const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
      "return {w: b.width, h: b.height, inside: b.left >= 0 && b.top >= 0 && b.right <= innerWidth &&"
      "  b.bottom <= innerHeight, hit: !!at && row.contains(at), kind: row.dataset.searchRow};");
  EXPECT_GT(seen["w"].get<double>(), 0) << seen.dump();
  EXPECT_GT(seen["h"].get<double>(), 0) << seen.dump();
  EXPECT_EQ(seen["inside"], true) << seen.dump();
  EXPECT_EQ(seen["hit"], true) << seen.dump();
  EXPECT_EQ(seen["kind"], "track") << seen.dump();
}

}  // namespace
}  // namespace kal::test
