// The playlists in the real window against the real backend over the sample
// library: a playlist made in the create dialog gets two tracks from the row
// menu, pins and unpins from its card, is exported through the save dialog
// and moved in the sidebar's organise mode; a like from the table and an
// .m3u8 import land in the database; "new playlist" in the row menu keeps
// the row (or the selection) in French and in English; the row, album and
// Sort menus close on Escape and on a click outside that still lands. The
// list page, the create dialog and the sidebar entries are shot in both themes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_playlists";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UiPlaylistsWindow : public LibraryWindowTest<UiPlaylistsWindow> {
 protected:
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(sample_library(), 0);
  }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::int64_t number(const std::string& sql) { return database_number(database(), sql); }
  std::string text(const std::string& sql) { return database_text(database(), sql); }

  // Clicks the first element matching `selector` once it is there.
  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  // A right click in the middle of the element, as the pointer gives it.
  void right_click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("const e = document.querySelector(arguments[0]); const r = e.getBoundingClientRect();"
       "e.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,"
       " clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));",
       Json::array({selector}));
  }
  std::string toast_texts() {
    return js("return [...document.querySelectorAll('[data-toast]')].map((t) => t.textContent.trim()).join(' "
              "| ')")
        .get<std::string>();
  }
  void clear_toasts() { js("document.querySelectorAll('[data-toast] button').forEach((b) => b.click())"); }

  void show_playlists() {
    navigate("/playlists");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-playlists-page]')"));
  }

  // A playlist of profile 1 made through the create dialog; its id.
  std::int64_t create_in_dialog(const std::string& name) {
    show_playlists();
    click("[data-new-playlist]");
    EXPECT_TRUE(wait("return !!document.getElementById('pl_name')"));
    js("const f = document.getElementById('pl_name'); f.value = arguments[0];"
       "f.dispatchEvent(new Event('input', {bubbles: true}));",
       Json::array({name}));
    click("[data-playlist-form=\"create\"] button[type=\"submit\"]");
    EXPECT_TRUE(wait("return !document.querySelector('[data-playlist-form]')"));
    const std::int64_t id = number("SELECT id FROM playlists WHERE name = '" + name + "'");
    EXPECT_GT(id, 0);
    return id;
  }

  // The id of the playlist named `name`, made by the store when missing.
  std::int64_t playlist(const std::string& name) {
    std::int64_t id = number("SELECT id FROM playlists WHERE name = '" + name + "'");
    if (id > 0) return id;
    js("window.__kvMade = null; window.__kvAutomation.playlists.playlistStore.addPlaylist(1, arguments[0], "
       "'')"
       ".then((p) => { window.__kvMade = p.id; }, (e) => { window.__kvMade = String(e); })",
       Json::array({name}));
    EXPECT_TRUE(wait("return typeof window.__kvMade === 'number'")) << js("return window.__kvMade").dump();
    return number("SELECT id FROM playlists WHERE name = '" + name + "'");
  }

  void show_tracks() {
    navigate("/library/" + std::to_string(sample_library()) + "/tracks");
    ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length === 5"));
  }
  // The selector of the table row titled `title`.
  std::string row(const std::string& title) {
    return "[data-track-row=\"" + text("SELECT id FROM library_tracks WHERE title = '" + title + "'") + "\"]";
  }

  // Flips the theme with the top bar's switch; the new state.
  std::string switch_theme() {
    const std::string before =
        js("return document.querySelector('[data-theme-switch]').dataset.state").get<std::string>();
    click("[data-theme-switch]");
    EXPECT_TRUE(wait("return document.querySelector('[data-theme-switch]').dataset.state !== " +
                     Json(before).dump()));
    return before == "dark" ? "light" : "dark";
  }
  fs::path shot(const std::string& name) {
    return window_screenshot(harness_->environment(), page(), suite, name);
  }

  // The driver's real pointer: a click in the middle of the element.
  void real_click(const std::string& selector) {
    ASSERT_TRUE(wait("const e = document.querySelector(" + Json(selector).dump() +
                     "); e?.scrollIntoView({block: 'nearest'}); return !!e"))
        << selector;
    page().click(page().find_css(selector));
  }
  void press_escape() { page().press_keys({"\uE00C"}); }
  bool gone(const std::string& selector) {
    return wait("return !document.querySelector(" + Json(selector).dump() + ")");
  }
  std::string row_path(const std::string& title) {
    return text(
        "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE t.title = '" + title +
        "'");
  }
  // The titles of playlist `id`'s tracks, in order.
  std::string playlist_titles(std::int64_t id) {
    return text("SELECT group_concat(t.title, ',') FROM (SELECT lt.title FROM playlist_items pi JOIN "
                "library_tracks lt ON lt.id = pi.library_track_id WHERE pi.playlist_id = " +
                std::to_string(id) + " ORDER BY pi.sort_index) t");
  }
  void set_language(const std::string& language) {
    const Json set = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", language}});
    ASSERT_TRUE(set.contains("ok")) << set.dump();
    page().refresh();
    ASSERT_TRUE(wait(frame_ready)) << harness_->environment().logs();
  }
  void expect_drawn(const fs::path& file, const std::string& selector) {
    const ElementShot e = check_element(page(), file, selector);
    EXPECT_TRUE(e.found && e.on_screen && !e.covered) << selector << ": " << e.describe();
    EXPECT_GT(e.spread, 2.0) << selector << " looks blank: " << e.describe();
  }
};

TEST_F(UiPlaylistsWindow, APlaylistMadeInTheDialogGetsTwoTracksFromTheRowMenu) {
  const std::int64_t id = create_in_dialog("Route du soir");
  ASSERT_GT(id, 0);
  EXPECT_EQ(number("SELECT pinned FROM playlists WHERE id = " + std::to_string(id)), 1);

  show_tracks();
  for (const std::string title : {"Salt Wind", "Lantern Coast"}) {
    SCOPED_TRACE(title);
    clear_toasts();
    right_click(row(title));
    click("[data-row-menu] [data-menu-entry=\"add_to_playlist\"]");
    click("[data-row-menu-playlists] [data-playlist-choice=\"" + std::to_string(id) + "\"]");
    ASSERT_TRUE(
        wait("return [...document.querySelectorAll('[data-toast=\"success\"]')]"
             ".some((t) => t.textContent.includes('Route du soir'))"))
        << toast_texts();
  }
  EXPECT_EQ(text("SELECT group_concat(t.title, ',') FROM (SELECT lt.title FROM playlist_items pi JOIN "
                 "library_tracks "
                 "lt ON lt.id = pi.library_track_id WHERE pi.playlist_id = " +
                 std::to_string(id) + " ORDER BY pi.sort_index) t"),
            "Salt Wind,Lantern Coast");

  // The card counts them and draws their real covers.
  show_playlists();
  const std::string card = "[data-playlist-card=\"" + std::to_string(id) + "\"]";
  ASSERT_TRUE(wait("return document.querySelector('" + std::string(card) +
                   " [data-card-subtitle]')?.textContent.trim() === 'Playlist · 2 titres'"))
      << js("return document.querySelector('[data-playlist-cards]')?.textContent").dump();
  ASSERT_TRUE(wait("const imgs = [...document.querySelectorAll('" + card +
                   " [data-playlist-cover] img')];"
                   "return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)"))
      << js("return document.querySelector('" + card + " [data-playlist-cover]')?.outerHTML").dump();
}

TEST_F(UiPlaylistsWindow, APinChangesTheFlagAndTheSidebar) {
  const std::int64_t id = playlist("Épinglée");
  ASSERT_GT(id, 0);
  const std::string card = "[data-playlist-card=\"" + std::to_string(id) + "\"]";
  const std::string entry = "[data-playlist-entry=\"playlist:" + std::to_string(id) + "\"]";
  show_playlists();
  ASSERT_TRUE(wait("return !!document.querySelector('" + entry + "')"));
  click(card + " [data-card-pin]");
  ASSERT_TRUE(wait("return !document.querySelector('" + entry + "')"));
  EXPECT_EQ(number("SELECT pinned FROM playlists WHERE id = " + std::to_string(id)), 0);
  click(card + " [data-card-pin]");
  ASSERT_TRUE(wait("return !!document.querySelector('" + entry + "')"));
  EXPECT_EQ(number("SELECT pinned FROM playlists WHERE id = " + std::to_string(id)), 1);
}

TEST_F(UiPlaylistsWindow, ALikeFromTheTableIsStored) {
  show_tracks();
  const std::string path = text(
      "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
      "WHERE t.title = 'Ember Road'");
  ASSERT_FALSE(path.empty());
  // A row draws its buttons while it is hovered or focused.
  ASSERT_TRUE(wait("return !!document.querySelector(" + Json(row("Ember Road")).dump() + ")"));
  js("document.querySelector(arguments[0]).focus()", Json::array({row("Ember Road")}));
  click(row("Ember Road") + " [data-row-like]");
  ASSERT_TRUE(
      wait_until([&] { return number("SELECT count(*) FROM track_liked WHERE path = '" + path + "'") == 1; },
                 event_deadline, 100ms));
  ASSERT_TRUE(wait("return document.querySelector('" + row("Ember Road") +
                   " [data-row-like]')?.getAttribute('aria-pressed') === 'true'"));
}

TEST_F(UiPlaylistsWindow, AnImportFindsTheLibrarysFilesAndCountsTheMissingOne) {
  const fs::path list = folder().parent_path() / "soir.m3u8";
  const std::string a = text(
      "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
      "WHERE t.title = 'Grey Harbour'");
  const std::string b = text(
      "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
      "WHERE t.title = 'Quiet Forge'");
  std::ofstream(list) << "#EXTM3U\n#EXTINF:1,Grey Harbour\n"
                      << a << "\n#EXTINF:1,Nowhere\n"
                      << (folder() / "missing.flac").string() << "\n"
                      << b << "\n";
  show_playlists();
  clear_toasts();
  js("window.__kvAutomation.playlists.importM3u([arguments[0]])", Json::array({list.string()}));
  ASSERT_TRUE(
      wait("return [...document.querySelectorAll('[data-toast=\"success\"]')]"
           ".some((t) => t.textContent.includes('2 titres retrouvés · 1 absent de la bibliothèque'))"))
      << toast_texts();
  EXPECT_EQ(number("SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
                   "WHERE p.name = 'soir'"),
            2);
}

TEST_F(UiPlaylistsWindow, TheExportWritesWhereTheSaveDialogAnswered) {
  const std::int64_t id = playlist("Export du soir");
  ASSERT_GT(id, 0);
  // Two tracks with their real durations.
  ASSERT_EQ(database_exec(database(),
                          "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) "
                          "SELECT " +
                              std::to_string(id) +
                              ", id, rowid FROM library_tracks WHERE title IN ('Ember Road', 'Salt "
                              "Wind')"),
            "");
  js("window.__kvAutomation.playlists.playlistStore.refresh()");
  show_playlists();
  const fs::path dest = harness_->environment().root() / "home" / "export-du-soir.m3u8";
  fs::remove(dest);
  clear_toasts();
  right_click("[data-playlist-card=\"" + std::to_string(id) + "\"]");
  click("[data-playlist-menu] [data-menu-entry=\"export\"]");

  X11Display x11(harness_->environment().display());
  std::optional<unsigned long> dialog;
  ASSERT_TRUE(wait_until([&] { return (dialog = x11.window_titled("Exporter en .m3u8")).has_value(); },
                         event_deadline, 100ms));
  x11.activate(*dialog);
  ASSERT_TRUE(wait_until([&] { return x11.has_focus(*dialog); }, event_deadline, 100ms));
  x11.key_combo({"Control_L", "a"});
  x11.type_text(dest.string());
  x11.key_combo({"Return"});
  ASSERT_TRUE(
      wait("return [...document.querySelectorAll('[data-toast=\"success\"]')]"
           ".some((t) => t.textContent.includes('2 titres exportés'))"))
      << toast_texts() << harness_->environment().logs();

  const std::string written = read_file(dest);
  EXPECT_TRUE(written.starts_with("#EXTM3U\n")) << written;
  std::vector<std::string> durations;
  const std::regex extinf("#EXTINF:(-?[0-9]+),");
  for (std::sregex_iterator it(written.begin(), written.end(), extinf), end; it != end; ++it)
    durations.push_back((*it)[1]);
  const std::string expected = text(
      "SELECT group_concat(CAST(round(duration) AS INTEGER), ',') FROM (SELECT duration FROM library_tracks "
      "WHERE title IN ('Ember Road', 'Salt Wind') ORDER BY rowid)");
  ASSERT_EQ(durations.size(), 2u) << written;
  EXPECT_EQ(durations[0] + "," + durations[1], expected) << written;
}

TEST_F(UiPlaylistsWindow, AnOrganiseModeMoveLandsInPosition) {
  const std::int64_t first = playlist("Premier");
  const std::int64_t second = playlist("Second");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  js("window.__kvAutomation.frame.sidebarOrganize.set(true)");
  const std::string from =
      "[data-organize-entry=\"playlist:" + std::to_string(second) + "\"] [data-organize-handle]";
  const std::string to = "[data-organize-entry=\"playlist:" + std::to_string(first) + "\"]";
  ASSERT_TRUE(
      wait("return !!document.querySelector('" + from + "') && !!document.querySelector('" + to + "')"));
  const Json a =
      js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
         "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
         Json::array({from}));
  const Json b =
      js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
         "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
         Json::array({to}));
  const std::pair<int, int> start{a[0].get<int>(), a[1].get<int>()};
  std::vector<std::pair<int, int>> through;
  for (int i = 1; i <= 5; ++i)
    through.emplace_back(start.first, start.second + (b[1].get<int>() - start.second) * i / 5);
  page().drag(start, through);
  // The driver's pointer is not the screen's: the handle's tooltip, shown for it, goes when
  // the real pointer moves.
  X11Display x11(harness_->environment().display());
  x11.pointer_move(400, 300);
  x11.pointer_move(1, 1);
  const std::string s = std::to_string(second), f = std::to_string(first);
  ASSERT_TRUE(wait_until(
      [&] {
        return number("SELECT (SELECT position FROM playlists WHERE id = " + s +
                      ") < (SELECT position FROM playlists WHERE id = " + f + ")") == 1;
      },
      event_deadline, 100ms))
      << text("SELECT group_concat(id || ':' || position, ' ') FROM playlists");
  EXPECT_NE(text("SELECT value FROM settings WHERE key = 'sidebar_playlists_order'").find("playlist:" + s),
            std::string::npos);
  click("[data-organize-done]");
  ASSERT_TRUE(wait("return !document.querySelector('[data-organize]')"));
}

// The list page (grid and list), the create dialog and the sidebar entries in both themes.
TEST_F(UiPlaylistsWindow, ScreensInBothThemes) {
  ASSERT_GT(playlist("Matin calme"), 0);
  show_playlists();

  for (int pass = 0; pass < 2; ++pass) {
    const std::string theme = switch_theme();
    for (const std::string view : {"grid", "list"}) {
      click("[data-playlists-page] [data-view=\"" + view + "\"]");
      ASSERT_TRUE(
          wait("return document.querySelector('[data-playlist-cards]')?.getAttribute('data-playlist-cards') "
               "=== '" +
               view + "'"));
      const fs::path file = shot("playlists-" + view + "-" + theme);
      expect_drawn(file, "[data-playlists-page]");
      expect_drawn(file, "[data-playlist-entries]");
    }
    click("[data-new-playlist]");
    ASSERT_TRUE(wait("return !!document.getElementById('pl_name')"));
    const fs::path dialog = shot("create-dialog-" + theme);
    expect_drawn(dialog, "[data-playlist-form=\"create\"]");
    js("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    ASSERT_TRUE(wait("return !document.querySelector('[data-playlist-form]')"));
  }
}

// "New playlist" in a row's "add to playlist" menu: the dialog's playlist holds the row, or the
// whole selection when the row is one of it, and the toast of an add follows, in French and
// in English.
TEST_F(UiPlaylistsWindow, NewPlaylistFromTheRowMenuHoldsTheTrack) {
  struct Case {
    std::string language;
    std::string name;
    std::vector<std::string> titles;  // selected first when more than one
    std::string toast;
  };
  const std::vector<Case> cases = {
      {"fr", "Nuit blanche", {"Quiet Forge"}, "Ajouté à Nuit blanche"},
      {"en", "Late tram", {"Grey Harbour"}, "Added to Late tram"},
      {"en", "Two roads", {"Salt Wind", "Ember Road"}, "2 tracks added to Two roads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.language != "fr") { ASSERT_NO_FATAL_FAILURE(set_language(c.language)); }
    show_tracks();
    clear_toasts();
    if (c.titles.size() > 1) {
      js("window.__kvAutomation.tracks.selectionStore.start()");
      for (const std::string& title : c.titles) {
        ASSERT_NO_FATAL_FAILURE(real_click(row(title) + " [data-cell=\"duration\"]"));
        ASSERT_TRUE(wait("return document.querySelector('" + row(title) + "')?.dataset.selected === 'true'"));
      }
    }
    ASSERT_NO_FATAL_FAILURE(right_click(row(c.titles.front())));
    ASSERT_TRUE(wait("return !!document.querySelector('[data-row-menu]')"));
    real_click("[data-row-menu] [data-menu-entry=\"add_to_playlist\"]");
    ASSERT_NO_FATAL_FAILURE(real_click("[data-row-menu-playlists] [data-playlist-choice=\"new\"]"));
    ASSERT_TRUE(wait("return !!document.getElementById('pl_name')"));
    js("document.getElementById('pl_name').focus()");
    page().type_keys(c.name);
    ASSERT_NO_FATAL_FAILURE(real_click("[data-playlist-form=\"create\"] button[type=\"submit\"]"));
    // Found, the toast is held as the pointer over it holds it, for the picture.
    ASSERT_TRUE(
        wait("const t = [...document.querySelectorAll('[data-toast=\"success\"]')].find((t) => "
             "t.textContent.includes(" +
             Json(c.toast).dump() + ")); t?.dispatchEvent(new MouseEvent('mouseenter')); return !!t"))
        << toast_texts();
    const fs::path file = shot("new-playlist-" + c.language + "-" + std::to_string(c.titles.size()));
    expect_drawn(file, "[data-toast=\"success\"]");
    const std::int64_t id = number("SELECT id FROM playlists WHERE name = '" + c.name + "'");
    ASSERT_GT(id, 0);
    std::string expected;
    for (const std::string& title : c.titles) expected += (expected.empty() ? "" : ",") + title;
    EXPECT_EQ(playlist_titles(id), expected);
    js("window.__kvAutomation.tracks.selectionStore.stop()");
  }
  ASSERT_NO_FATAL_FAILURE(set_language("fr"));
}

// The row menu, an album's "…" menu and the Sort menu close on Escape and on a click outside,
// and that click still does what it was aimed at; the button that opened a menu closes it.
TEST_F(UiPlaylistsWindow, MenusCloseOnEscapeAndLetTheClickOutsideThrough) {
  // The row menu: Escape, then a click on another row, which takes that row.
  show_tracks();
  ASSERT_NO_FATAL_FAILURE(right_click(row("Salt Wind")));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-row-menu]')"));
  shot("menu-row");
  press_escape();
  ASSERT_TRUE(gone("[data-row-menu]"));
  ASSERT_NO_FATAL_FAILURE(right_click(row("Salt Wind")));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-row-menu]')"));
  ASSERT_NO_FATAL_FAILURE(real_click(row("Quiet Forge") + " [data-cell=\"duration\"]"));
  ASSERT_TRUE(gone("[data-row-menu]"));
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " +
                   Json(row_path("Quiet Forge")).dump()))
      << js("return window.__kvAutomation.player.player.get().pathFile").dump();
  // A right click on another row closes the menu and opens that row's.
  ASSERT_NO_FATAL_FAILURE(right_click(row("Salt Wind")));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-row-menu]')"));
  ASSERT_NO_FATAL_FAILURE(right_click(row("Ember Road")));
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-row-menu]').length === 1 && "
                   "!!document.querySelector('[data-row-menu] [data-menu-entry=\"view_track\"]')"));
  press_escape();
  ASSERT_TRUE(gone("[data-row-menu]"));

  // The album's "…" menu: its button closes it, Escape closes it, a click on the sidebar's
  // home entry closes it and goes home.
  const std::string album = text("SELECT id FROM library_albums WHERE title = 'Northern Tides'");
  ASSERT_FALSE(album.empty());
  navigate("/library/" + std::to_string(sample_library()) + "/albums/" + album);
  ASSERT_TRUE(wait("return !!document.querySelector('[data-album-more]')")) << navigation_state();
  for (const std::string how : {"button", "escape", "outside"}) {
    SCOPED_TRACE(how);
    ASSERT_NO_FATAL_FAILURE(real_click("[data-album-more]"));
    ASSERT_TRUE(wait("return !!document.querySelector('[data-collection-menu=\"album\"]')"));
    if (how == "button") {
      shot("menu-album");
      ASSERT_NO_FATAL_FAILURE(real_click("[data-album-more]"));
    } else if (how == "escape") {
      press_escape();
    } else {
      ASSERT_NO_FATAL_FAILURE(real_click("[data-nav=\"home\"]"));
      ASSERT_TRUE(wait("return location.pathname === '/'")) << navigation_state();
    }
    ASSERT_TRUE(gone("[data-collection-menu]"));
  }

  // The Sort menu of a playlist: Escape, its button, and a click on the list view switch,
  // which changes the view.
  const std::int64_t id = playlist("Tri du soir");
  ASSERT_GT(id, 0);
  navigate("/playlist/" + std::to_string(id));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-sort-button]')")) << navigation_state();
  ASSERT_NO_FATAL_FAILURE(real_click("[data-sort-button]"));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-sort-menu]')"));
  shot("menu-sort");
  press_escape();
  ASSERT_TRUE(gone("[data-sort-menu]"));
  ASSERT_NO_FATAL_FAILURE(real_click("[data-sort-button]"));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-sort-menu]')"));
  ASSERT_NO_FATAL_FAILURE(real_click("[data-sort-button]"));
  ASSERT_TRUE(gone("[data-sort-menu]"));
  const std::string view = "document.querySelector('[data-track-list-body]')?.dataset.view";
  const std::string other = js("return " + view + " === 'list' ? 'grid' : 'list'").get<std::string>();
  ASSERT_NO_FATAL_FAILURE(real_click("[data-sort-button]"));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-sort-menu]')"));
  ASSERT_NO_FATAL_FAILURE(real_click("[data-track-list-bar] button[data-view=\"" + other + "\"]"));
  ASSERT_TRUE(gone("[data-sort-menu]"));
  EXPECT_TRUE(wait("return " + view + " === '" + other + "'"));
  // The other pages of the suite show the grid.
  if (other != "grid") {
    ASSERT_NO_FATAL_FAILURE(real_click("[data-track-list-bar] button[data-view=\"grid\"]"));
    EXPECT_TRUE(wait("return " + view + " === 'grid'"));
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
