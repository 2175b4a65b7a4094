// Media servers set up from the storage page in the real window. Supysonic
// (two folders) behind the Subsonic front: a wrong password is refused in the
// dialog, the right one ticks both folders, "Ajouter (2)" gives two synced
// libraries; MP3 192 is stored without any password, disabling hides the
// source switcher, "Synchroniser" moves the sync date, and the removal
// leaves nothing of the account behind. minidlna in the peer namespace of a
// veth pair: found by the dialog's search, probed by a click, one folder
// picked and its tracks synced. Screens of each step.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/music_library.hpp"
#include "support/netns_window.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/subsonic_peer.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;

// Passed to every window screenshot that shot() takes, so the screens of both tests share one
// suite name.
constexpr const char* suite = "ui_servers";
constexpr const char* user = "lecteur";
// The backend, the front and the dialog all get this same string. The Subsonic test later searches
// the stored account row for it, so it has to be text that no other column could contain.
constexpr const char* password = "mdp-Vq3-91";
// Given to minidlna at its start and used again, with "uuid:" in front, to pick out its entry in
// the search results. Both uses must agree or the server is never recognised.
constexpr const char* minidlna_uuid = "4d696e69-444c-164e-9d41-000000000177";
constexpr int minidlna_port = 8213;
// The WebDriver code point for the Enter key, sent through press_keys rather than typed as text.
const std::string enter_key = "\uE007";

// Drives the storage page through the real window and checks the outcome twice: in the page's DOM
// and in the application's SQLite database. The helpers that hold fatal assertions return void,
// and the tests wrap them in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT leaves only the
// helper and not the test that called it.
class UiServersWindow : public NetnsSoundWindowTest {
 protected:
  // The base teardown runs first and the media server is stopped after it. The pointer is null
  // when the test started no minidlna, hence the check.
  void TearDown() override {
    SoundWindowTest::TearDown();
    if (minidlna_) minidlna_->stop();
    minidlna_.reset();
  }

  bool page_wait(const std::string& script) { return harness_->wait_for_script(script, std::chrono::seconds(120)); }
  void real_click(const std::string& selector) { page().click(page().find_css(selector)); }
  // Empties the field, then types `typed` into it with real keys.
  void fill(const std::string& selector, const std::string& typed) {
    // Setting value from a script fires no event, so the input event is sent by hand to let the
    // page's listeners see the emptied field. The focus set here is what directs the keys typed
    // next.
    page().execute("const e = document.querySelector(arguments[0]); e.focus(); e.value = '';"
                   "e.dispatchEvent(new Event('input', {bubbles: true}))",
                   Json::array({selector}));
    page().type_keys(typed);
  }
  // Runs the sqlite3 command line on the application's database and returns its output without the
  // final newlines, so a count prints as "0\n" and compares equal to "0". No row, or a single
  // NULL, gives an empty string.
  std::string sql(const std::string& query) {
    const fs::path db = harness_->environment().app_data_dir() / "kalvestra.db";
    // The application has the database open at the same time. The timeout lets the query wait up
    // to 30 seconds for a lock instead of failing at once.
    const ProcessResult r = run_process({"/usr/bin/sqlite3", "-cmd", ".timeout 30000", db.string(), query},
                                        harness_->environment().env());
    // Not an ASSERT, since GoogleTest's fatal assertions only compile in functions returning void.
    // A failed query marks the test as failed and the caller still gets whatever was printed.
    EXPECT_EQ(r.err, "") << query;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void expect_shown(const fs::path& shot, const std::string& selector) {
    const ElementShot e = check_element(page(), shot, selector);
    EXPECT_TRUE(e.found && e.on_screen && !e.covered) << selector << ": " << e.describe();
  }
  // A screen of the window with `selector` scrolled into view.
  fs::path shot(const std::string& name, const std::string& selector) {
    // A missing element is passed over by "?." here, so the failure is reported by expect_shown
    // with its selector, after the screen has been taken.
    page().execute("document.querySelector(arguments[0])?.scrollIntoView({block: 'center'})", Json::array({selector}));
    const fs::path file = window_screenshot(harness_->environment(), page(), suite, name);
    expect_shown(file, selector);
    return file;
  }

  void open_storage() {
    go("/settings/storage");
    ASSERT_TRUE(page_wait("return !!document.querySelector('[data-settings-group=\"servers.group\"]')")) << text("body");
  }
  // The row is found by its French label, so the window must already be in French and on the
  // storage page.
  void open_add_dialog() {
    real_click("[data-settings-row=\"Ajouter un serveur\"] [data-settings-button]");
    ASSERT_TRUE(page_wait("return !!document.querySelector('[data-popin] [data-add-server=\"credentials\"]')"));
  }
  // Waits for the toast that reads `title`.
  bool toast(const std::string& title) {
    // The title goes in as a JSON string, which is also a valid JavaScript literal with its quotes
    // escaped. Only the first child of each toast is compared, and exactly, apart from spaces at
    // the ends.
    return page_wait("return [...document.querySelectorAll('[data-toast]')].some((t) => t.children[0]?.textContent.trim() === " +
                     Json(title).dump() + ")");
  }
  void reload_servers() {
    // load() is asynchronous and the script returns before it ends, so the page raises a flag that
    // is then polled. Clearing it first keeps an earlier reload from satisfying this wait; a
    // rejected load leaves it false until the wait runs out.
    page().execute("window.__kvDone = false; window.__kvAutomation.sources.serverStore.load().then(() => { window.__kvDone = true; })");
    ASSERT_TRUE(page_wait("return window.__kvDone === true"));
  }
  // The libraries of account `server` that hold tracks, by name, joined by commas.
  std::string synced_libraries(const std::string& server) {
    // The inner query sorts the names before they are joined, so the result can be compared with a
    // fixed string such as "Concerts,Musique". A library without tracks yet is left out, which
    // makes the string grow as the sync advances.
    return sql("SELECT group_concat(name, ',') FROM (SELECT name FROM library l WHERE server_id = " + server +
               " AND EXISTS (SELECT 1 FROM library_tracks t WHERE t.library_id = l.id) ORDER BY name)");
  }

  // Declared before minidlna_ and therefore destroyed after it, so the directory outlives the
  // service that works in it.
  TempDir dir_;
  std::unique_ptr<Service> minidlna_;
};

// One account is carried through all the steps, each starting from the state the previous one
// left. The fatal assertions stop the test where later steps would have nothing to work on.
TEST_F(UiServersWindow, ASubsonicServerIsAddedTunedSyncedAndRemoved) {
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  if (!fs::exists("/usr/bin/supysonic-server")) GTEST_SKIP() << "supysonic is not installed";
  make_subsonic_tracks(dir_.path() / "musique", 3);
  make_subsonic_tracks(dir_.path() / "concerts", 2);
  Supysonic supysonic(dir_.path() / "supysonic", dir_.path() / "musique", user, password,
                      {{"Concerts", dir_.path() / "concerts"}});
  // The dialog is given this front's address, not the backend's. As a local declared after
  // supysonic, the front is destroyed first.
  SubsonicFront front(dir_.path() / "front", supysonic.base(), user, password, "cle-inutile");

  ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
  ASSERT_NO_FATAL_FAILURE(in_french());
  ASSERT_NO_FATAL_FAILURE(open_storage());
  EXPECT_TRUE(page_wait("return !!document.querySelector('[data-servers-empty]')"));

  // A wrong password stays in the dialog's red box.
  ASSERT_NO_FATAL_FAILURE(open_add_dialog());
  fill("#srv_url", front.base());
  fill("#srv_user", user);
  fill("#srv_pw", "pas-le-bon");
  real_click("[data-popin] [data-dialog-submit]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-server-error]')"));
  EXPECT_EQ(text("[data-server-error]"), "identifiant ou mot de passe incorrect");
  shot("wrong_password", "[data-server-error]");

  // The right one: both folders ticked.
  fill("#srv_pw", password);
  // Enter goes to the password field, which still has the focus from fill(). The dialog stayed
  // open after the refusal, so the address and user typed earlier are still in place.
  page().press_keys({enter_key});
  ASSERT_TRUE(page_wait("return document.querySelectorAll('[data-probe-folder] input:checked').length === 2"))
      << text("[data-popin]");
  EXPECT_EQ(text("[data-popin] [data-dialog-submit]"), "Ajouter (2)");
  shot("libraries", "[data-probe-folder]");
  real_click("[data-popin] [data-dialog-submit]");
  EXPECT_TRUE(toast("Serveur «\u00a0127.0.0.1\u00a0» ajouté")) << text("[data-server-error]");
  ASSERT_TRUE(page_wait("return !document.querySelector('[data-popin]')")) << text("[data-server-error]");
  // No filter is needed, as the list was empty before and holds this one account. Two rows would
  // come back on two lines and spoil every selector and query built from the id.
  const std::string server = sql("SELECT id FROM media_servers");
  ASSERT_FALSE(server.empty());
  // The sync goes on after the dialog has closed, so the database is polled, at a slower pace
  // because each look starts a sqlite3 process.
  ASSERT_TRUE(wait_until([&] { return synced_libraries(server) == "Concerts,Musique"; }, std::chrono::seconds(120),
                         std::chrono::milliseconds(300)))
      << synced_libraries(server);
  // Tracks in both libraries do not prove that the sync has ended, so its date is waited for
  // separately.
  ASSERT_TRUE(wait_until([&] { return sql("SELECT last_sync_at IS NOT NULL FROM media_servers") == "1"; },
                         std::chrono::seconds(120), std::chrono::milliseconds(300)));
  ASSERT_NO_FATAL_FAILURE(reload_servers());
  const std::string block = "[data-server-block=\"" + server + "\"]";
  ASSERT_TRUE(page_wait("return document.querySelectorAll('" + block + " [data-server-library]').length === 2"));

  // MP3 192 is stored, and no password anywhere in the row.
  page().execute("const s = document.querySelector(arguments[0]); s.value = 'mp3-192';"
                 "s.dispatchEvent(new Event('change', {bubbles: true}))",
                 Json::array({block + " [data-settings-select]"}));
  // In SQL, joining with NULL gives NULL, which prints as nothing, so this matches only once both
  // columns are set.
  ASSERT_TRUE(wait_until([&] { return sql("SELECT transcode_format || ' ' || transcode_bitrate FROM media_servers") == "mp3 192"; }));
  ASSERT_TRUE(page_wait("return document.querySelector('" + block + " [data-settings-select]').selectedOptions[0].textContent === 'MP3 192 kbit/s'"));
  EXPECT_EQ(sql("SELECT * FROM media_servers").find(password), std::string::npos);
  shot("server_block", block);

  // "Synchroniser" moves the sync date (set far back first).
  sql("UPDATE media_servers SET last_sync_at = '2001-01-01 00:00:00'");
  // The UPDATE went around the page, which shows the old date until its store is loaded again.
  ASSERT_NO_FATAL_FAILURE(reload_servers());
  ASSERT_TRUE(page_wait("return document.querySelector('" + block + " [data-server-synced]').textContent.includes('2001')"));
  const std::string sync = block + " [data-server-sync] button";
  // The date is read again before each click, so the clicks stop as soon as it has moved, after
  // ten at most. The wait inside the loop lets the button become usable again before another
  // click.
  for (int attempt = 0; attempt < 10 && sql("SELECT last_sync_at FROM media_servers") == "2001-01-01 00:00:00"; ++attempt) {
    real_click(sync);
    ASSERT_TRUE(page_wait("return !document.querySelector('" + sync + "').disabled"));
  }
  EXPECT_NE(sql("SELECT last_sync_at FROM media_servers"), "2001-01-01 00:00:00");
  EXPECT_TRUE(page_wait("return !document.querySelector('" + block + " [data-server-synced]').textContent.includes('2001')"));

  // Its tracks in the queue, the likes and the recents.
  const std::string remote = sql("SELECT path FROM library_files WHERE path LIKE 'remote://%' LIMIT 1");
  ASSERT_FALSE(remote.empty());
  // These three entries give the removal something to clear: without them the final counts of zero
  // would hold even if it left such rows alone.
  ok("add_queue_track", {{"profilId", 1}, {"payload", {{"queueId", "q-remote"}, {"profilId", 1}, {"position", 0}, {"path", remote}, {"title", "t"}}}});
  ok("add_track_liked", {{"profilId", 1}, {"path", remote}});
  ok("insert_recent_file", {{"profilId", 1}, {"path", remote}});

  // Disabled, the sidebar's source switcher goes.
  go("/");
  // The switcher must be seen while the server is enabled, otherwise its absence further down
  // would prove nothing.
  ASSERT_TRUE(page_wait("return location.pathname === '/' && !!document.querySelector('[data-sidebar-head] [data-source-switcher]')"))
      << text("[data-sidebar-head]");
  ASSERT_NO_FATAL_FAILURE(open_storage());
  ASSERT_TRUE(page_wait("return !!document.querySelector('" + block + "')"));
  real_click(block + " [role=\"switch\"][aria-label=\"Serveur activé\"]");
  ASSERT_TRUE(page_wait("return document.querySelector('" + block + "').dataset.enabled === 'false'"));
  ASSERT_TRUE(wait_until([&] { return sql("SELECT enabled FROM media_servers") == "0"; }));
  shot("disabled", block);
  go("/");
  // Requiring the sidebar's head as well keeps a page that is not yet drawn from passing as one
  // without the switcher.
  ASSERT_TRUE(page_wait("return location.pathname === '/' && !!document.querySelector('[data-sidebar-head]') &&"
                        " !document.querySelector('[data-source-switcher]')"))
      << text("[data-sidebar-head]");
  ASSERT_NO_FATAL_FAILURE(open_storage());
  ASSERT_TRUE(page_wait("return !!document.querySelector('" + block + "')"));

  // The removal asks for the word, then leaves nothing of the account.
  real_click("[data-server-remove=\"" + server + "\"] button");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-remove-server]')"));
  EXPECT_EQ(text("[data-remove-intro] strong"), sql("SELECT name FROM media_servers"));
  real_click("#typed_confirm_input");
  page().type_keys("SUPPRIMER");
  ASSERT_TRUE(page_wait("return !document.querySelector('[data-popin] [data-dialog-submit]').disabled"));
  shot("remove", "[data-remove-server]");
  real_click("[data-popin] [data-dialog-submit]");
  ASSERT_TRUE(page_wait("return !document.querySelector('[data-popin]') && !!document.querySelector('[data-servers-empty]')"));
  EXPECT_EQ(sql("SELECT count(*) FROM media_servers"), "0");
  // Rows with a NULL server_id are not counted, so libraries that belong to no server do not
  // disturb the check.
  EXPECT_EQ(sql("SELECT count(*) FROM library WHERE server_id IS NOT NULL"), "0");
  for (const char* table : {"queue_tracks", "track_liked", "recent_files"})
    EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM {} WHERE path LIKE 'remote://%'", table)), "0") << table;
}

TEST_F(UiServersWindow, AMinidlnaServerIsFoundProbedByAClickAndOneFolderSynced) {
  skip_without("/usr/sbin/minidlnad", "minidlna");
  const fs::path music = dir_.path() / "remote";
  const auto track = [](const std::string& title) {
    MusicTrack t;
    t.file = title + ".flac";
    t.title = title;
    t.artist = "Nuage Sox";
    t.album = "Nuage";
    t.seconds = 20;
    return t;
  };
  ASSERT_EQ(write_tracks(music / "Nuage", {track("Aube"), track("Midi"), track("Soir")}), "");
  // Kept in the fixture rather than in a local, so TearDown stops the server even when an
  // assertion leaves the test early.
  minidlna_ = start_minidlna(dir_.path(), music, minidlna_port, minidlna_uuid, "kt-servers");

  ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
  ASSERT_NO_FATAL_FAILURE(in_french());
  ASSERT_NO_FATAL_FAILURE(open_storage());
  ASSERT_NO_FATAL_FAILURE(open_add_dialog());

  // Found by the search the card starts, searched again while it is not listed yet.
  real_click("[data-server-kind=\"dlna\"]");
  const std::string found = "[data-dlna-server=\"uuid:" + std::string(minidlna_uuid) + "\"]";
  bool listed = false;
  // Each round waits for the search button to be enabled before looking at the list, and clicks it
  // again only if the server is still missing.
  for (int attempt = 0; attempt < 10 && !listed; ++attempt) {
    ASSERT_TRUE(page_wait("return !document.querySelector('[data-dlna-search]').disabled"));
    listed = page().execute("return !!document.querySelector(arguments[0])", Json::array({found})).get<bool>();
    if (!listed) real_click("[data-dlna-search]");
  }
  ASSERT_TRUE(listed) << text("[data-dlna-found]");
  EXPECT_EQ(text(found + " .truncate"), "kt-servers");
  shot("dlna_found", found);

  // A click probes; "Musique" opened and left, then picked at the root.
  real_click(found);
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-dlna-entry=\"1\"]')")) << text("[data-popin]");
  real_click("[data-dlna-entry=\"1\"] [data-dlna-open]");
  // Two crumbs mean the root plus the opened folder; the second condition waits until its entries
  // are there too.
  ASSERT_TRUE(page_wait("return document.querySelectorAll('[data-dlna-crumb]').length === 2 &&"
                        " document.querySelectorAll('[data-dlna-entry]').length > 0"));
  shot("dlna_browse", "[data-dlna-browser]");
  real_click("[data-dlna-crumb=\"0\"]");
  ASSERT_TRUE(page_wait("return !!document.querySelector('[data-dlna-entry=\"1\"] [data-dlna-pick]')"));
  real_click("[data-dlna-entry=\"1\"] [data-dlna-pick]");
  ASSERT_TRUE(page_wait("return document.querySelector('[data-popin] [data-dialog-submit]').textContent.trim() === 'Ajouter (1)'"));
  real_click("[data-popin] [data-dialog-submit]");
  ASSERT_TRUE(toast("Serveur «\u00a0kt-servers\u00a0» ajouté"));
  ASSERT_TRUE(page_wait("return !document.querySelector('[data-popin]')"));

  const std::string server = sql("SELECT id FROM media_servers WHERE kind = 'dlna'");
  ASSERT_FALSE(server.empty());
  // The library keeps the id of the entry that was picked, the "1" of the selectors above.
  EXPECT_EQ(sql("SELECT remote_folder_id FROM library WHERE server_id = " + server), "1");
  // Three is the number of files written at the start. A track stored twice would take the count
  // past it and the wait would fail.
  ASSERT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM library_tracks t JOIN library l ON l.id = t.library_id "
                                          "WHERE l.server_id = " + server) == "3"; },
                         std::chrono::seconds(120), std::chrono::milliseconds(300)));
  ASSERT_NO_FATAL_FAILURE(reload_servers());
  const std::string block = "[data-server-block=\"" + server + "\"]";
  ASSERT_TRUE(page_wait("return !!document.querySelector('" + block + " [data-server-library]')"));
  EXPECT_EQ(count(block + " [data-settings-select]"), 0) << "a DLNA server has no quality menu";
  shot("dlna_block", block);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
