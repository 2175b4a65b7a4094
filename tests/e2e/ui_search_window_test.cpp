// The top bar's quick search in the real window against the real backend: a
// folder of three FLAC files is imported into a new library, two letters of a
// title typed in the field, and the hit shows in a result list that is on
// screen, not clipped by the top bar.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/audio_fixtures.hpp"
#include "support/music_library.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null &&"
                                    " !!document.querySelector('[data-quick-search-input]')";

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

  const Json library = page_invoke(*harness_, "create_library", {{"payload", {{"profil_id", 1}, {"name", "Search"}}}});
  ASSERT_TRUE(library.contains("ok")) << library.dump();
  const std::int64_t library_id = library["ok"]["id"].get<std::int64_t>();

  const Json imported =
      page_invoke(*harness_, "add_directory", {{"libraryId", library_id}, {"directory", folder.string()}});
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
