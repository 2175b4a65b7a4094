// Library selection and the library layout in the real window against the
// real backend: a folder of tagged FLAC files imported through the page, the
// libraries page with its count, the head's figures beside the database's,
// files dropped on the window by a real drag, and the guard against another
// profile's library.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "support/audio_fixtures.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Tests over the sample library. They act through the page or a real drag, then compare what is
// shown with counts read from the database.
class UiLibraryWindow : public LibraryWindowTest<UiLibraryWindow> {
 protected:
  std::int64_t library() { return sample_library(); }

  // Every toast from now on lands in window.__kvToasts, however short it shows.
  void record_toasts() {
    // A second call on the same page empties the list and adds another subscriber. Both push into
    // the same array, and the id check keeps a toast from landing there twice.
    page().execute(
        "window.__kvToasts = [];"
        "window.__kvAutomation.toasts.subscribe((list) => { for (const t of list)"
        "  if (!window.__kvToasts.some((s) => s.id === t.id)) window.__kvToasts.push(t); });");
  }

  // The layout's guard reads `get_library`; without it no library page opens.
  bool library_pages_open(std::int64_t id) {
    const Json answer = page_invoke(*harness_, "get_library", {{"libraryId", id}});
    // Only this exact error counts as a missing command. With another error the answer is true, so
    // the test runs and fails visibly instead of being skipped.
    return !(answer.contains("err") && answer["err"] == "Command get_library not found");
  }

  // The head of library `id`, shown at its albums.
  void open_head(std::int64_t id) {
    refresh_libraries();
    navigate("/library/" + std::to_string(id) + "/albums");
    // The selector holds the library's id, so the head of a library shown earlier does not satisfy
    // the wait.
    ASSERT_TRUE(harness_->wait_for_script(
        "return !!document.querySelector('[data-library-head=\"" + std::to_string(id) + "\"] [data-head-figures]')",
        60s))
        << page().execute("return location.pathname").dump();
  }

  // The head's figures by unit key ("library_head.tracks_n" …) as numbers.
  Json figures() {
    // The ending _one or _n is cut, so singular and plural give the same key:
    // "library_head.tracks_n" becomes "library_head.tracks". Non-digits are dropped from the
    // number, so "1 234" reads as 1234.
    return page().execute(
        "return Object.fromEntries([...document.querySelectorAll('[data-head-figure]')].map((e) =>"
        "  [e.dataset.headFigure.replace(/_(one|n)$/, ''), Number(e.querySelector('b').textContent.replace(/\\D/g, ''))]))");
  }

  // Drops `files` on the middle of the window with a real drag.
  void drop(const std::vector<fs::path>& files) {
    const Json position = page_invoke(*harness_, "plugin:window|outer_position", Json::object());
    const Json size = page_invoke(*harness_, "plugin:window|inner_size", Json::object());
    ASSERT_TRUE(position.contains("ok") && size.contains("ok")) << position.dump() << size.dump();
    // Half the inner size is added to the window's corner: x = 100 and a width of 1280 give 740.
    const int x = position["ok"]["x"].get<int>() + size["ok"]["width"].get<int>() / 2;
    const int y = position["ok"]["y"].get<int>() + size["ok"]["height"].get<int>() / 2;
    // The drag program takes the target point first, then the files as URIs.
    std::vector<std::string> argv = {KAL_DRAG_SOURCE, std::to_string(x), std::to_string(y)};
    for (const fs::path& f : files) argv.push_back(file_uri(f));
    const ProcessResult r = run_process(argv, harness_->environment().env(), 2 * event_deadline);
    // A status of 0 only says that the drag program ended well. The page handles the drop in its
    // own time, so the callers wait for a toast.
    ASSERT_EQ(r.status, 0) << r.err;
  }

};

constexpr const char* no_guard =
    "the library layout's guard needs the command get_library, which the backend does not offer yet";

TEST_F(UiLibraryWindow, LibrariesPageListsTheLibraryWithItsCount) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const auto tracks = database_number(database(), "SELECT COUNT(*) FROM library_tracks WHERE library_id = " +
                                                      std::to_string(id));
  // Checks the import against the sample list first, so that the card is then compared with a
  // count known to be right.
  EXPECT_EQ(tracks, static_cast<std::int64_t>(sample_tracks().size()));
  refresh_libraries();
  navigate("/library");
  const std::string card = "[data-library-card=\"" + std::to_string(id) + "\"]";
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('" + card + "')", 60s));
  EXPECT_EQ(page().execute("return document.querySelector('" + card + " [data-card-name]').textContent"),
            "Collection");
  EXPECT_EQ(page().execute("return document.querySelector('" + card + " [data-card-count]').textContent.trim()"),
            std::to_string(tracks) + " titres");
}

// The picker of the sidebar creates a library, and its Manage menu renames and
// deletes it: each lands in the database.
TEST_F(UiLibraryWindow, PickerCreatesRenamesAndDeletesALibrary) {
  ASSERT_GT(library(), 0);
  refresh_libraries();
  // Gives 1 once the library is stored and 0 once it is renamed or deleted. The name goes into the
  // SQL as it stands, so it must hold no single quote.
  const auto named = [&](const std::string& name) {
    return database_number(database(), "SELECT COUNT(*) FROM library WHERE name = '" + name + "'");
  };
  // Clicks through WebDriver and not with the element's own click(), so the element has to be one
  // a user could reach.
  const auto click = [&](const std::string& selector) {
    ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('" + selector + "')", 60s)) << selector;
    page().click(page().find_css(selector));
  };
  // WebDriver's value command adds to the text already in the field and does not replace it, so a
  // filled field must be emptied first.
  const auto type = [&](const std::string& selector, const std::string& text) {
    const Json body = {{"text", text}};
    page().command("POST", "element/" + page().find_css(selector) + "/value", &body);
  };
  click("[data-library-picker]");
  click("[data-picker-new]");
  click("[data-library-name-input]");
  type("[data-library-name-input]", "Vinyles");
  click("[data-dialog-submit]");
  // The form leaves once the creation is through, so the database is read only after that.
  ASSERT_TRUE(harness_->wait_for_script("return !document.querySelector('[data-library-form]')", 60s));
  ASSERT_EQ(named("Vinyles"), 1);
  const std::int64_t id =
      database_number(database(), "SELECT id FROM library WHERE name = 'Vinyles'");
  // Built on the id and not the name, so the same selector still works for the deletion after the
  // rename.
  const std::string manage = "[data-picker-manage=\"" + std::to_string(id) + "\"]";

  click("[data-library-picker]");
  click(manage);
  click("[data-manage-item=\"rename\"]");
  // The value "rename" tells this form from the creation form, which has the same name field and
  // submit button.
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-library-form=\"rename\"]')", 60s));
  // Setting value from a script fires no event, so the input event is sent by hand for the page to
  // notice. Without the emptying, the typed text would follow the old name: "VinylesVinyles
  // rares".
  page().execute("const i = document.querySelector('[data-library-name-input]'); i.value = '';"
                 "i.dispatchEvent(new Event('input', {bubbles: true}));");
  type("[data-library-name-input]", "Vinyles rares");
  click("[data-dialog-submit]");
  ASSERT_TRUE(harness_->wait_for_script("return !document.querySelector('[data-library-form]')", 60s));
  EXPECT_EQ(named("Vinyles rares"), 1);

  click("[data-library-picker]");
  click(manage);
  click("[data-manage-item=\"delete\"]");
  // The submit selector is shared with the library form, so the confirmation must be on screen
  // before it is clicked.
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-confirm-dialog]')", 60s));
  click("[data-dialog-submit]");
  // The page may already be on /library: the deletion has ended once its card is gone.
  ASSERT_TRUE(
      harness_->wait_for_script("return location.pathname === '/library' &&"
                                " !document.querySelector('[data-library-card=\"" +
                                    std::to_string(id) + "\"]')",
                                60s))
      << page().execute("return location.pathname").dump();
  EXPECT_EQ(named("Vinyles rares"), 0);
}

TEST_F(UiLibraryWindow, HeadFiguresAreTheDatabaseCounts) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  if (!library_pages_open(id)) GTEST_SKIP() << no_guard;
  open_head(id);
  const std::string where = " WHERE library_id = " + std::to_string(id);
  // Artists are counted as distinct ids over the tracks, so two tracks by one artist count once.
  const Json want = {
      {"library_head.tracks", database_number(database(), "SELECT COUNT(*) FROM library_tracks" + where)},
      {"library_head.albums", database_number(database(), "SELECT COUNT(*) FROM library_albums" + where)},
      {"library_head.artists",
       database_number(database(), "SELECT COUNT(DISTINCT artist_id) FROM library_tracks" + where)}};
  // The database is compared with the sample before the page is compared with the database, so a
  // failure shows which side is off.
  EXPECT_EQ(want["library_head.albums"], sample_album_count());
  EXPECT_EQ(want["library_head.artists"], sample_artist_count());
  // Compares the whole objects, so an extra figure in the head fails as well as a wrong one.
  EXPECT_EQ(figures(), want);
}

TEST_F(UiLibraryWindow, DroppedFlacFilesAreImportedAndTheFiguresFollow) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  if (!library_pages_open(id)) GTEST_SKIP() << no_guard;
  const fs::path drops = harness_->environment().home() / "Drops";
  const std::vector<MusicTrack> loose = {
      {"Nell Orrin - Paper Moons/01 First Light.flac", "First Light", "Nell Orrin", "Paper Moons", 1, 1, 1, false, {}},
      {"Nell Orrin - Paper Moons/02 Last Light.flac", "Last Light", "Nell Orrin", "Paper Moons", 2, 1, 1, false, {}}};
  ASSERT_EQ(write_tracks(drops, loose), "");
  open_head(id);
  // open_head has already waited for the figures, so they can be read at once. Taking the track
  // count from the page lets the test work whatever the library held before.
  const std::int64_t before = figures()["library_head.tracks"].get<std::int64_t>();
  record_toasts();
  drop({drops / loose[0].file, drops / loose[1].file});
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvToasts.some((t) => t.title === 'Import terminé' && t.message === '2 pistes ajoutées')", 60s))
      << page().execute("return JSON.stringify(window.__kvToasts)").dump();
  // Nothing is reloaded after the drop, so the head has to update by itself. The selector matches
  // the start of the key, which covers both the singular and the plural form.
  ASSERT_TRUE(harness_->wait_for_script("return Number(document.querySelector("
                                        "'[data-head-figure^=\"library_head.tracks\"] b').textContent.replace(/\\D/g, ''))"
                                        " === " + std::to_string(before + 2),
                                        60s));
  // Both files share one artist and album, so two tracks add a single album. Unlike the track
  // count, this expects the library to have held just the sample's albums.
  EXPECT_EQ(figures()["library_head.albums"], sample_album_count() + 1);
}

TEST_F(UiLibraryWindow, AJpegAloneSendsNoAddFiles) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  if (!library_pages_open(id)) GTEST_SKIP() << no_guard;
  const fs::path picture = harness_->environment().home() / "Pictures/cover.jpg";
  fs::create_directories(picture.parent_path());
  // Overwriting lets the test run again over the same home folder, where copy_file would otherwise
  // fail on the existing picture.
  fs::copy_file(make_picture(64, 64, "jpg"), picture, fs::copy_options::overwrite_existing);
  open_head(id);
  record_toasts();
  // The journal may already hold add_files calls from earlier drops, so the count before is
  // compared with the count after instead of with 0.
  const Json before = page().execute("return window.__kvCallJournal.filter((e) => e.name === 'add_files').length");
  drop({picture});
  // The toast shows that the page has dealt with the drop. Without this wait, an unchanged count
  // could just mean that it was read too early.
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvToasts.some((t) => t.title === 'Aucun fichier audio')", 60s))
      << page().execute("return JSON.stringify(window.__kvToasts)").dump();
  EXPECT_EQ(page().execute("return window.__kvCallJournal.filter((e) => e.name === 'add_files').length"), before);
}

TEST_F(UiLibraryWindow, AnotherProfilesLibraryLeadsHome) {
  const std::int64_t own = library();
  ASSERT_GT(own, 0);
  if (!library_pages_open(own)) GTEST_SKIP() << no_guard;
  // The second profile and its library are made by backend commands alone, and the test does not
  // switch the page to that profile.
  const Json profil = page_invoke(*harness_, "create_profile", {{"payload", {{"name", "Invité"}, {"avatar", nullptr}, {"color", "violet"}}}});
  ASSERT_TRUE(profil.contains("ok")) << profil.dump();
  const Json other = page_invoke(*harness_, "create_library",
                                 {{"payload", {{"profil_id", profil["ok"]["id"]}, {"name", "Ailleurs"}}}});
  ASSERT_TRUE(other.contains("ok")) << other.dump();
  record_toasts();
  navigate("/library/" + std::to_string(other["ok"]["id"].get<std::int64_t>()) + "/albums");
  // Both are asked for in one condition, since the toast and the move to the home page may come in
  // either order.
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvToasts.some((t) => t.title === 'Accès refusé') && location.pathname === '/'", 60s))
      << page().execute("return [location.pathname, JSON.stringify(window.__kvToasts)]").dump();
}

}  // namespace
}  // namespace kal::test
