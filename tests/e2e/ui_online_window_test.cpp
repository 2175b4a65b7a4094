// The online settings page in the real window against the real backend: a
// ListenBrainz token typed into the page links the account of the stand-in
// services and two clicks unlink it; Last.fm is linked with the user's own
// key (test builds carry no built-in pair), the address going to the
// desktop's opener and the test's visit of it standing for the approval. Two
// RSS feeds on python's file server and a dead address, in an OPML file
// picked in the real chooser, are imported and exported again. The red
// confirmation line, the own-key box, the waiting view, the linked account
// and the podcast group are shot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/fake_scrobble.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/web_peers.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_online";

class UiOnlineWindow : public SharedWindowTest<UiOnlineWindow> {
 protected:
  // The order matters: the window first, since the service keeps its files under the harness's
  // root; then the settings, which need both a ready page and the service's address; then the
  // restart. Any exception on the way ends in start_error_ with harness_ null.
  static void SetUpTestSuite() {
    SharedWindowTest<UiOnlineWindow>::SetUpTestSuite();
    if (harness_ == nullptr) return;
    try {
      const fs::path dir = harness_->environment().root() / "scrobble";
      fs::create_directories(dir);
      scrobble_ = new FakeScrobble(dir);
      // The token "jeton-ana" and the approval of a Last.fm address both lead to the user "ana",
      // the name the page must show once linked.
      scrobble_->configure({{"lastfm_keys", {{"clefperso", "secretperso"}}}, {"lb_tokens", {{"jeton-ana", "ana"}}},
                            {"lastfm_auth_user", "ana"}});
      if (!harness_->wait_for_script(frame_ready, 60s)) throw std::runtime_error("no frame");
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"lastfm_api_base", scrobble_->base()},
            {"lastfm_auth_base", scrobble_->base()},
            {"listenbrainz_api_base", scrobble_->base()},
            {"language", "fr"},
            {"podcasts", "true"}}) {
        const Json set = page_invoke(*harness_, "set_setting", {{"key", key}, {"value", value}});
        if (!set.contains("ok")) throw std::runtime_error("set_setting " + key + ": " + set.dump());
      }
      // The service addresses are read at start.
      harness_->restart();
    } catch (const std::exception& e) {
      start_error_ = e.what();
      // Only the window is dropped here. A service already made stays in scrobble_ until
      // TearDownTestSuite deletes it, which is harmless too when it is still null.
      delete harness_;
      harness_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete scrobble_;
    scrobble_ = nullptr;
    SharedWindowTest<UiOnlineWindow>::TearDownTestSuite();
  }

  void SetUp() override {
    SharedWindowTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // harness_ could be used after a failed start.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s)) << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
  Json js(const std::string& script, const Json& args = Json::array()) { return page().execute(script, args); }
  // Takes a bare expression, as "return " is put before it; a condition that needs statements has
  // to be wrapped in a function called on the spot, as in toast().
  bool wait(const std::string& condition) { return harness_->wait_for_script("return " + condition, 60s); }
  // Runs of white space become one space, so expected texts don't depend on the markup's layout. A
  // missing element gives "(none)", which differs from the "" of an empty one.
  std::string text(const std::string& selector) {
    const Json t = js("const e = document.querySelector(arguments[0]);"
                      "return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null",
                      Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }
  // A click of the pointer, through the driver.
  void real_click(const std::string& selector) {
    // Json(...).dump() turns the selector into a quoted script string, escaping the double quotes
    // that attribute selectors hold.
    ASSERT_TRUE(wait("!!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    page().click(page().find_css(selector));
  }
  // `typed` into the field with real key events.
  void type_into(const std::string& selector, const std::string& typed) {
    // The click gives the field the focus, since type_keys names no element. Nothing is cleared
    // first, so the field is expected to be empty.
    ASSERT_NO_FATAL_FAILURE(real_click(selector));
    page().type_keys(typed);
  }
  void open_online_page() {
    js("window.__kvAutomation.navigate('/settings/online')");
    // Exactly four groups are awaited: a group added to or taken from the page makes this wait run
    // out until the number is changed.
    ASSERT_TRUE(wait("location.pathname === '/settings/online' &&"
                     " document.querySelectorAll('[data-settings-online] [data-settings-group]').length === 4"))
        << js("return location.pathname").dump();
  }
  void screenshot(const std::string& name) {
    std::cout << "screenshot: " << window_screenshot(harness_->environment(), page(), suite, name).string() << "\n";
  }
  std::int64_t accounts(const std::string& service) {
    return database_number(database(), "SELECT COUNT(*) FROM scrobble_accounts WHERE service = '" + service + "'");
  }
  // Called before an action whose toast is then read, because toast() takes the first one with a
  // matching title.
  void clear_toasts() { js("document.querySelectorAll('[data-toast] button').forEach((b) => b.click())"); }
  // The first toast titled `title` once shown: its kind and message.
  std::optional<std::pair<std::string, std::string>> toast(const std::string& title) {
    js("window.__kvToast = null");
    // The script that finds the toast also stores its kind and message, so they can still be read
    // after the toast has left the screen.
    if (!wait("(() => { const t = [...document.querySelectorAll('[data-toast]')].find((e) => "
              "e.children[0]?.textContent.trim() === " +
              Json(title).dump() +
              "); if (t) window.__kvToast = [t.dataset.toast, t.children[1]?.textContent.trim() ?? '']; return !!t; })()"))
      return std::nullopt;
    const Json got = js("return window.__kvToast");
    return std::make_pair(got[0].get<std::string>(), got[1].get<std::string>());
  }

  static inline FakeScrobble* scrobble_ = nullptr;
};

TEST_F(UiOnlineWindow, ListenBrainzByTokenAndLastfmByOwnKeyLinkAndUnlink) {
  ASSERT_NO_FATAL_FAILURE(open_online_page());

  // ListenBrainz: the token typed, then two clicks.
  ASSERT_NO_FATAL_FAILURE(type_into("[data-lb-token]", "jeton-ana"));
  ASSERT_NO_FATAL_FAILURE(real_click("[data-lb-connect]"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-scrobble-linked=\"listenbrainz\"]')"))
      << text("[data-scrobble-error]") << harness_->environment().logs();
  EXPECT_EQ(text("[data-scrobble-linked=\"listenbrainz\"] [data-scrobble-user]"), "Connecté en tant que ana");
  EXPECT_EQ(accounts("listenbrainz"), 1);
  // The same button serves both clicks; it stays inside the linked block while the confirmation is
  // asked.
  const std::string unlink = "[data-scrobble-linked=\"listenbrainz\"] [data-scrobble-disconnect] button";
  ASSERT_NO_FATAL_FAILURE(real_click(unlink));
  ASSERT_TRUE(wait("!!document.querySelector('[data-scrobble-linked=\"listenbrainz\"][data-confirming=\"true\"]')"));
  EXPECT_EQ(text("[data-scrobble-linked=\"listenbrainz\"] [data-scrobble-line]"),
            "Les écoutes déjà envoyées restent sur ListenBrainz. Cliquez à nouveau pour confirmer.");
  // The first click only asks: the account's row must still be there.
  EXPECT_EQ(accounts("listenbrainz"), 1);
  screenshot("listenbrainz-confirm");
  ASSERT_NO_FATAL_FAILURE(real_click(unlink));
  ASSERT_TRUE(wait("!!document.querySelector('[data-scrobble-unlinked=\"listenbrainz\"]')"));
  // Polled, as the page may show the unlinked block before the row is seen to be gone from the
  // database.
  EXPECT_TRUE(wait_until([&] { return accounts("listenbrainz") == 0; }, event_deadline, 100ms));

  // Last.fm: no built-in key, so the own-key box from the start.
  ASSERT_TRUE(wait("!!document.querySelector('[data-lastfm-no-builtin]')"));
  EXPECT_FALSE(js("return !!document.querySelector('[data-lastfm-key-choice]')").get<bool>());
  ASSERT_NO_FATAL_FAILURE(type_into("[data-lfm-key]", "clefperso"));
  ASSERT_NO_FATAL_FAILURE(type_into("[data-lfm-secret]", "secretperso"));
  js("document.querySelector('[data-settings-group=\"online-lastfm\"]').scrollIntoView()");
  screenshot("lastfm-own-key");
  ASSERT_NO_FATAL_FAILURE(real_click("[data-lastfm-connect]"));
  ASSERT_TRUE(wait("!!document.querySelector('[data-lastfm-waiting]')")) << text("[data-scrobble-error]");
  // The address ends at "token=" because the token is only known at run time; whatever follows is
  // accepted.
  const std::string auth = scrobble_->base() + "/api/auth/?api_key=clefperso&token=";
  std::string address;
  ASSERT_TRUE(wait_until([&] {
    for (const std::string& url : harness_->environment().opened_urls())
      if (url.starts_with(auth)) address = url;
    return !address.empty();
  }))
      << "opened: " << harness_->environment().opened_urls().size();
  screenshot("lastfm-waiting");
  // Nothing is clicked after this visit: the page has to notice the approval and leave the waiting
  // view by itself.
  ASSERT_EQ(scrobble_->visit(address), 200);
  ASSERT_TRUE(wait("!!document.querySelector('[data-scrobble-linked=\"lastfm\"]')"))
      << text("[data-scrobble-error]") << harness_->environment().logs();
  EXPECT_EQ(text("[data-scrobble-linked=\"lastfm\"] [data-scrobble-user]"), "Connecté en tant que ana");
  EXPECT_EQ(text("[data-scrobble-linked=\"lastfm\"] [data-scrobble-line]"),
            "Toutes les écoutes sont envoyées · avec votre clé d'API · Voir mon profil");
  EXPECT_FALSE(js("return !!document.querySelector('[data-lfm-key], [data-lfm-secret]')").get<bool>());
  EXPECT_EQ(accounts("lastfm"), 1);
  screenshot("lastfm-linked");
}

// The title goes in unescaped, so it must not hold & or <. It also makes the guid, "Aube" giving
// "Aube-1", which keeps the two feeds' episodes distinct.
std::string rss(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
         "</title><description>Essai</description><item><title>Note</title><guid>" + title +
         "-1</guid><pubDate>Mon, 21 Dec 2026 08:00:00 GMT</pubDate><enclosure url=\"http://127.0.0.1:9/n.mp3\""
         " type=\"audio/mpeg\" length=\"1\"/></item></channel></rss>";
}

TEST_F(UiOnlineWindow, OpmlOfTwoFeedsAndADeadAddressComesInAndGoesOutThroughTheChoosers) {
  const fs::path root = harness_->environment().root();
  const fs::path www = root / "www";
  fs::create_directories(www);
  // Each stream is a temporary, closed at the end of its statement, so the feeds are complete on
  // disk before the server starts.
  std::ofstream(www / "aube.xml") << rss("Aube");
  std::ofstream(www / "zenith.xml") << rss("Zénith");
  PythonHttp feeds(root, www);
  const std::string dead = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/perdu.xml";
  const fs::path list = harness_->environment().home() / "abonnements.opml";
  std::ofstream(list) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Essai</title>"
                         "</head><body><outline text=\"Aube\" type=\"rss\" xmlUrl=\""
                      << feeds.base() << "/aube.xml\"/><outline text=\"Zénith\" type=\"rss\" xmlUrl=\"" << feeds.base()
                      << "/zenith.xml\"/><outline text=\"Perdu\" type=\"rss\" xmlUrl=\"" << dead
                      << "\"/></body></opml>";
  ASSERT_TRUE(page_invoke(*harness_, "set_podcasts_enabled", {{"enabled", true}}).contains("ok"));
  ASSERT_NO_FATAL_FAILURE(open_online_page());
  ASSERT_TRUE(wait("!!document.querySelector('[data-opml-import] button')"));

  clear_toasts();
  ASSERT_NO_FATAL_FAILURE(real_click("[data-opml-import] button"));
  ASSERT_NO_FATAL_FAILURE(choose_in_file_dialog(*harness_, "Importer des abonnements", list));
  const auto imported = toast("Importer des abonnements");
  ASSERT_TRUE(imported) << harness_->environment().logs();
  EXPECT_EQ(imported->first, "success");
  // Of the three outlines, two are served and new, none was followed before, and the one on the
  // unused port fails: 2, 0 and 1.
  EXPECT_EQ(imported->second, "2 ajoutés, 0 déjà suivis · 1 flux injoignables");
  // The whole table is counted, so this relies on no other test having added a podcast; the dead
  // address must leave no row.
  EXPECT_EQ(database_number(database(), "SELECT COUNT(*) FROM podcasts"), 2);
  js("document.querySelector('[data-settings-content]').scrollTop = 0");
  screenshot("podcasts-group");

  const fs::path out = harness_->environment().home() / "kalvestra-podcasts.opml";
  // With any former file gone, the one read below can only come from this export. A missing file
  // is no error for remove.
  fs::remove(out);
  clear_toasts();
  ASSERT_NO_FATAL_FAILURE(real_click("[data-opml-export] button"));
  ASSERT_NO_FATAL_FAILURE(choose_in_file_dialog(*harness_, "Exporter les abonnements", out, FileDialog::save));
  const auto exported = toast("Exporter les abonnements");
  ASSERT_TRUE(exported) << harness_->environment().logs();
  EXPECT_EQ(*exported, std::make_pair(std::string("success"), std::string("2 abonnements exportés")));
  // Only outlines with an xmlUrl count, so outlines without a feed address would not change the
  // number.
  const ProcessResult outlines =
      run_process({"/usr/bin/xmllint", "--xpath", "count(//outline[@xmlUrl])", out.string()}, {"LANG=C.UTF-8"});
  EXPECT_EQ(outlines.status, 0) << outlines.err;
  // Drops the trailing newline: for "2\n" the last other character is at 0, so one character is
  // kept. With empty output npos + 1 wraps to 0 and "" is compared, a plain failure instead of an
  // exception.
  EXPECT_EQ(outlines.out.substr(0, outlines.out.find_last_not_of('\n') + 1), "2");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
