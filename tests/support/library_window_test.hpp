#pragma once
// A window test suite over the sample library (and a suite's own tracks),
// imported once for the suite with the page in French.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {

template <class Suite>
class LibraryWindowTest : public SharedWindowTest<Suite> {
 protected:
  using SharedWindowTest<Suite>::harness_;

  void SetUp() override {
    SharedWindowTest<Suite>::SetUp();
    if (this->HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, std::chrono::seconds(60))) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  std::filesystem::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  std::filesystem::path folder() { return harness_->environment().root() / "music"; }

  // The sample library and `extra`, imported on the first call; its id.
  std::int64_t sample_library(const std::vector<MusicTrack>& extra = {}) {
    if (library_id_ > 0) return library_id_;
    const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
    EXPECT_TRUE(language.contains("ok")) << language.dump();
    page().refresh();
    EXPECT_TRUE(harness_->wait_for_script(frame_ready, std::chrono::seconds(60)));
    EXPECT_EQ(write_music_folder(folder()), "");
    if (!extra.empty()) {
      EXPECT_EQ(write_tracks(folder(), extra), "");
    }
    std::string error;
    library_id_ = import_library(*harness_, "Collection", folder(), &error);
    EXPECT_GT(library_id_, 0) << error << harness_->environment().logs();
    return library_id_;
  }

  // The page's library list, loaded again after the test's own imports.
  void refresh_libraries() {
    page().execute("window.__kvLibDone = false; window.__kvAutomation.library.libraryStore.refresh()"
                   ".then(() => { window.__kvLibDone = true; });");
    ASSERT_TRUE(harness_->wait_for_script("return window.__kvLibDone === true", std::chrono::seconds(60)));
  }

  // Flips the theme with the top bar's switch; the new state.
  std::string switch_theme() {
    const auto state = [&] {
      return page()
          .execute("return document.querySelector('[data-theme-switch]').dataset.state")
          .template get<std::string>();
    };
    const std::string before = state();
    page().execute("document.querySelector('[data-theme-switch]').click()");
    EXPECT_TRUE(harness_->wait_for_script(
        "return document.querySelector('[data-theme-switch]').dataset.state !== " + Json(before).dump(),
        std::chrono::seconds(60)));
    return before == "dark" ? "light" : "dark";
  }
  void set_theme(const std::string& theme) {
    if (page()
            .execute("return document.querySelector('[data-theme-switch]').dataset.state")
            .template get<std::string>() != theme)
      switch_theme();
  }

  // Goes to `path`; how the navigation ended is kept for a failed wait's message.
  void navigate(const std::string& path) {
    page().execute(
        "window.__kvNavigation = 'pending ' + arguments[0];"
        "Promise.resolve(window.__kvAutomation.navigate(arguments[0])).then("
        "() => { window.__kvNavigation = 'done, at ' + location.pathname; },"
        "(e) => { window.__kvNavigation = 'failed: ' + e; });",
        Json::array({path}));
  }
  std::string navigation_state() {
    return page().execute("return String(window.__kvNavigation) + ' (at ' + location.pathname + ')'").dump();
  }

  static inline std::int64_t library_id_ = 0;
};

}  // namespace kal::test
