// Covers in the real window with the real cover store: a FLAC file with an
// embedded 1200 × 1200 red picture is imported, and its cover is shown
// through the page's cover element, tint and blurred backdrop, loaded over
// the asset scheme.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/audio_fixtures.hpp"
#include "support/images.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Follows one imported cover from the audio file to the pixels on the page, and one rating from
// the stars to the database and back. Each test waits for the frame, imports a track through the
// bridge, then mounts a single component into the page by means of window.__kvAutomation. Image
// variants are made on demand, so the cover test asks once, waits for the file on disk and asks
// again. The rating test makes the database refuse an update to see the stars return to the stored
// value.
constexpr const char* frame_shown = "return document.readyState === 'complete' && !!window.__KV_IPC__ &&"
                                    " document.getElementById('demarrage') === null && !!window.__kvAutomation";

// The window and its database are shared by the tests, so each test imports into a library of its
// own name, which keeps folders and queries apart.
class UiCoversWindow : public SharedWindowTest<UiCoversWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the harness is used.
    if (HasFatalFailure()) return;
    // Waits until the document has loaded, the startup element is gone and both the bridge and the
    // automation object exist, since the tests use them at once.
    ASSERT_TRUE(harness_->wait_for_script(frame_shown, 60s)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }

  // invoke() through the bridge: {"ok": value} or {"err": text}.
  Json invoke(const std::string& name, const Json& args) {
    // WebDriver passes its callback as the last argument. Both outcomes of the promise call it, so
    // a refused command comes back as an "err" answer instead of a script timeout.
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
        "  (v) => done({ok: v}), (e) => done({err: String(e)}));",
        Json::array({name, args}));
  }

  // Imports one FLAC file whose front cover is a 1200 × 1200 red JPEG; the
  // stored cover's path as the track row gives it.
  std::string imported_cover(const std::string& library_name = "Covers") {
    // GoogleTest's ASSERT macros need a void function, so failures here are recorded with EXPECT
    // and the function goes on or returns an empty path. Callers must check the result or
    // HasFailure() before relying on it.
    const fs::path red = harness_->environment().root() / "red.jpg";
    EXPECT_EQ(magick({"-size", "1200x1200", "xc:#ff0000", "-quality", "95", red.string()}), "");
    AudioFixture f;
    f.name = "01.flac";
    f.cover = red;
    f.metadata = {{"title", "Rouge"}, {"artist", "Iris Vane"}, {"album", "Covers"}};
    std::string error;
    const fs::path made = make_audio_fixture(f, &error);
    EXPECT_FALSE(made.empty()) << error;
    // One folder per library, such as music-Notes, so that an import sees just its own file and
    // the answer has exactly one row.
    const fs::path folder = harness_->environment().root() / ("music-" + library_name);
    fs::create_directories(folder);
    fs::copy_file(made, folder / f.name, fs::copy_options::overwrite_existing);

    const Json library = invoke("create_library", {{"payload", {{"profil_id", 1}, {"name", library_name}}}});
    EXPECT_TRUE(library.contains("ok")) << library.dump();
    if (!library.contains("ok")) return "";
    const Json rows = invoke("add_directory", {{"libraryId", library["ok"]["id"]}, {"directory", folder.string()}});
    EXPECT_TRUE(rows.contains("ok") && rows["ok"].size() == 1) << rows.dump() << harness_->environment().logs();
    // The order of these checks matters: the row is read only once the answer is known to hold
    // one, and a path that is null or no string gives "".
    if (!rows.contains("ok") || rows["ok"].empty() || !rows["ok"][0]["thumbnail_path"].is_string()) return "";
    return rows["ok"][0]["thumbnail_path"].get<std::string>();
  }

  // The variant beside a stored cover: its "full" folder replaced by `size`.
  static fs::path variant(const std::string& cover, const std::string& size) {
    // For example, covers/full/a.jpg with "2x" becomes covers/2x/a.jpg; the file name stays the
    // same.
    const fs::path full(cover);
    return full.parent_path().parent_path() / size / full.filename();
  }

  // Waits for a file to appear, 60 s at most.
  static bool appears(const fs::path& file) {
    // The steady clock keeps the deadline independent of changes to the system time. A file that
    // already exists is accepted without any wait.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
};

TEST_F(UiCoversWindow, CoverElementTintAndBackdropLoadTheStoredFiles) {
  const std::string cover = imported_cover();
  ASSERT_FALSE(HasFailure());
  // variant() swaps the folder above the file name, so the path has to run through "full" for the
  // waits below to look in the right place.
  ASSERT_NE(cover.find("/full/"), std::string::npos) << cover;
  ASSERT_TRUE(fs::exists(cover)) << cover;

  // The first ask for the 2x variant queues it and answers the full-size file;
  // once it exists, a new cover element loads it.
  const std::string mount_cover =
      "const box = document.createElement('div'); box.dataset.testCover = '';"
      "box.style.cssText = 'width: 200px; height: 200px';"
      "document.querySelector('main[data-page-area]').prepend(box);"
      "window.__kvUnmount = window.__kvAutomation.mount('CoverImage', {path: arguments[0], size: '2x',"
      "  class: 'size-full'}, box);";
  page().execute(mount_cover, Json::array({cover}));
  ASSERT_TRUE(appears(variant(cover, "2x"))) << harness_->environment().logs();
  // The first element is unmounted and its box removed before the next mount, which overwrites
  // __kvUnmount and would otherwise leave two boxes matching the same selector.
  page().execute("window.__kvUnmount(); document.querySelector('[data-test-cover]').remove();");
  page().execute(mount_cover, Json::array({cover}));
  // An image that failed to load also counts as complete, so a natural width above 0 is needed as
  // well. The /2x/ test rules out the full-size file given as a fallback.
  ASSERT_TRUE(harness_->wait_for_script(
      "const img = document.querySelector('[data-test-cover] img');"
      "return !!img && img.src.includes('/2x/') && img.complete && img.naturalWidth > 0 &&"
      "  img.dataset.coverLoaded === 'true';",
      60s))
      << page().execute("return document.querySelector('[data-test-cover]').outerHTML").dump();
  const Json shown = page().execute(
      "const img = document.querySelector('[data-test-cover] img');"
      "return {src: img.src, w: img.naturalWidth, h: img.naturalHeight};");
  EXPECT_EQ(shown["src"].get<std::string>().rfind("asset://localhost/", 0), 0u) << shown.dump();
  // The natural size is that of the file, not of the 200px box: 500 tells the variant from the
  // 1200 pixel original.
  EXPECT_EQ(shown["w"], 500) << shown.dump();
  EXPECT_EQ(shown["h"], 500) << shown.dump();

  // The tint of the 1x variant: red's hue, read from a canvas the asset
  // scheme's CORS answer leaves untainted.
  const std::string tint_of_1x =
      "window.__kvTint = undefined;"
      "const kv = window.__kvAutomation.covers;"
      "kv.coverUrl(arguments[0], '1x').then((url) => url.includes('/1x/') ? kv.coverTint(url) : 'not yet')"
      "  .then((t) => { window.__kvTint = t; }, (e) => { window.__kvTint = String(e); });";
  // This first request may end in 'not yet', because asking for the 1x address is also what gets
  // the variant made. The script resets __kvTint first, so an older answer is not taken for the
  // new one.
  page().execute(tint_of_1x, Json::array({cover}));
  ASSERT_TRUE(appears(variant(cover, "1x")));
  Json tint;
  // The first round reads the answer to the request above. If that was 'not yet' or an error text,
  // the tint is asked for again, now that the file exists, and the second round reads it.
  for (int i = 0; i < 2 && !tint.is_object(); ++i) {
    ASSERT_TRUE(harness_->wait_for_script("return window.__kvTint !== undefined", 60s));
    tint = page().execute("return window.__kvTint");
    if (!tint.is_object()) page().execute(tint_of_1x, Json::array({cover}));
  }
  ASSERT_TRUE(tint.is_object()) << tint.dump();
  // Accepts 27 to 31, so the hue is not on the HSL scale, where pure red is 0.
  EXPECT_NEAR(tint["h"].get<double>(), 29, 2) << tint.dump();
  EXPECT_GT(tint["s"].get<double>(), 0.9) << tint.dump();

  // The precomputed blurred backdrop: its file exists and is the one shown.
  page().execute(
      "const box = document.createElement('div'); box.dataset.testBackdrop = '';"
      "document.querySelector('main[data-page-area]').prepend(box);"
      "window.__kvAutomation.mount('BlurredBackdrop', {path: arguments[0]}, box);",
      Json::array({cover}));
  // Selecting by the value "precomputed" makes the wait fail if the backdrop is drawn in some
  // other way.
  ASSERT_TRUE(harness_->wait_for_script(
      "const img = document.querySelector('[data-test-backdrop] [data-backdrop=\"precomputed\"]');"
      "return !!img && img.complete && img.naturalWidth > 0;",
      60s))
      << harness_->environment().logs();
  const Json backdrop = page().execute(
      "const img = document.querySelector('[data-test-backdrop] img');"
      "return {src: img.getAttribute('src'), w: img.naturalWidth};");
  const std::string src = backdrop["src"].get<std::string>();
  ASSERT_EQ(src.rfind("asset://localhost/", 0), 0u) << backdrop.dump();
  const fs::path blurred = src.substr(std::string("asset://localhost").size());
  EXPECT_TRUE(fs::exists(blurred)) << blurred;
  EXPECT_EQ(blurred.parent_path().filename(), "flou") << blurred;
  // The width shows that a small picture is loaded, not the 1200 pixel cover.
  EXPECT_LE(backdrop["w"].get<int>(), 64) << backdrop.dump();
}

// The stars write the rating into the database; a refused update puts the
// former stars back.
TEST_F(UiCoversWindow, TheRatingIsStoredAndARefusedOneUndone) {
  ASSERT_FALSE(imported_cover("Notes").empty());
  ASSERT_FALSE(HasFailure());
  const fs::path database = harness_->environment().app_data_dir() / "kalvestra.db";
  // Shared tail of the queries below, starting with a space so that it can follow a column. The
  // library name narrows it to the single track imported here.
  const std::string of_track = " FROM library_tracks lt JOIN library l ON l.id = lt.library_id WHERE l.name = 'Notes'";
  const std::string track_id = database_text(database, "SELECT lt.id" + of_track);
  ASSERT_FALSE(track_id.empty());
  // Queries the database anew at each call; an unrated track reads as 'null', which cannot be
  // confused with a rating.
  auto stored = [&] { return database_text(database, "SELECT COALESCE(lt.rating, 'null')" + of_track); };

  // Every value the stars show, in order.
  page().execute(
      "const box = document.createElement('div'); box.dataset.testRating = '';"
      "document.querySelector('main[data-page-area]').prepend(box);"
      "window.__kvAutomation.mount('StarRating', {trackId: arguments[0], size: 24}, box);"
      "window.__kvShown = [];"
      "const stars = box.querySelector('[data-star-rating]');"
      "new MutationObserver(() => window.__kvShown.push(stars.dataset.rating))"
      "  .observe(stars, {attributes: true, attributeFilter: ['data-rating']});",
      Json::array({track_id}));
  auto click = [&](const char* zone) {
    page().execute("document.querySelector('[data-test-rating] [data-star-zone=\"' + arguments[0] + '\"]').click();",
                   Json::array({zone}));
  };
  click("3.5");
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (stored() != "3.5" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  // The first rating must be in the database before the trigger is created, or the trigger would
  // refuse it too and there would be no former value to return to.
  EXPECT_EQ(stored(), "3.5");

  // The trigger fires only for updates that name the rating column, and ABORT makes the statement
  // fail, so the backend gets a real database error.
  ASSERT_EQ(database_exec(database,
                          "CREATE TRIGGER refuse_rating BEFORE UPDATE OF rating ON library_tracks "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  click("5");
  // The observer should have noted 3.5, then 5, then 3.5 again: the new stars are shown at once
  // and withdrawn after the refusal. Checking the last two values proves that 5 was really
  // displayed in between.
  EXPECT_TRUE(harness_->wait_for_script(
      "const s = window.__kvShown; return s.length >= 3 && s.at(-2) === '5' && s.at(-1) === '3.5';", 60s))
      << page().execute("return window.__kvShown").dump();
  EXPECT_EQ(stored(), "3.5");
  // The trigger would outlive this test in the shared database. The wait above uses EXPECT, so the
  // trigger is dropped even when the stars did not return.
  EXPECT_EQ(database_exec(database, "DROP TRIGGER refuse_rating"), "");
}

}  // namespace
}  // namespace kal::test
