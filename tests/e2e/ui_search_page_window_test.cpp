// The search page in the real window against the real backend, over the
// sample library: the quick search's Enter leads to /search?q=, the top result
// is the album "Copper Lanterns" beside the tracks section, the counts are the
// hits the sample list makes, the track rows show the files' quality and
// durations as the database has them, an album card opens its page and a
// row's play button plays its file (on a null sink); a word found nowhere
// shows the empty state. The overview, the tracks tab and the empty state are
// shot in both themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/sound_library_window_test.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* suite = "ui_search_page";
constexpr const char* word = "lantern";
constexpr const char* nowhere = "zqxwvk";

std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

bool contains_word(std::string text, const std::string& lower_word) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(lower_word) != std::string::npos;
}

// The hits the backend's `search` makes in the sample library: tracks whose
// title or artist credit holds the word (not their album), albums by title,
// artists by name, all compared in lower case. The sample has no composer.
struct Hits {
  std::int64_t tracks = 0, albums = 0, artists = 0;
};
Hits sample_hits(const std::string& lower_word) {
  Hits h;
  std::set<std::string> albums, artists;
  for (const MusicTrack& t : sample_tracks()) {
    if (contains_word(t.title, lower_word) || contains_word(t.artist, lower_word)) ++h.tracks;
    if (contains_word(t.album, lower_word)) albums.insert(t.album);
    for (const std::string& a : {t.artist, t.album_artist.empty() ? t.artist : t.album_artist})
      if (contains_word(a, lower_word)) artists.insert(a);
  }
  h.albums = static_cast<std::int64_t>(albums.size());
  h.artists = static_cast<std::int64_t>(artists.size());
  return h;
}

// A sample rate in kHz as the French page writes it: 44100 → "44,1", 48000 → "48".
std::string french_khz(std::int64_t rate) {
  const std::int64_t tenths = (rate + 50) / 100;
  std::string out = std::to_string(tenths / 10);
  if (tenths % 10 != 0) out += "," + std::to_string(tenths % 10);
  return out;
}

// Whole seconds as m:ss.
std::string minutes_seconds(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  const std::int64_t s = whole % 60;
  return std::to_string(whole / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

class UiSearchPageWindow : public SoundLibraryWindowTest<UiSearchPageWindow> {
 protected:
  void SetUp() override {
    SoundLibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    if (library_id_ <= 0) {
      sample_library();
      refresh_libraries();
    }
    ASSERT_GT(library_id_, 0);
  }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::string text_of(const std::string& selector) {
    const Json t = js("return document.querySelector(arguments[0])?.textContent.trim() ?? null",
                      Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "(none)";
  }
  std::string lib() { return std::to_string(library_id_); }

  // The search page of `query` with its answer shown (`marker` present).
  void open_search(const std::string& query, const std::string& marker) {
    const std::string path = "/search?q=" + query;
    navigate(path);
    ASSERT_TRUE(wait("return location.pathname + location.search === " + Json(path).dump() +
                     " && !!document.querySelector('[data-search-page] ' + " + Json(marker).dump() + ")"))
        << path << " "
        << js("return [location.href, document.querySelector('[data-search-page]')?.outerHTML ?? null]")
               .dump();
  }
  // The overview of `word`: its page with the "all" tab chosen (a tab stays chosen across queries).
  void open_overview() {
    ASSERT_NO_FATAL_FAILURE(open_search(word, "[data-search-tab=\"all\"]"));
    js("document.querySelector('[data-search-tab=\"all\"]').click()");
    ASSERT_TRUE(
        wait("return document.querySelector('[data-search-tab=\"all\"]').getAttribute('aria-selected') === "
             "'true' && !!document.querySelector('[data-search-page] [data-search-top]')"))
        << js("return document.querySelector('[data-search-page]').outerHTML.slice(0, 2000)").dump();
  }
  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }
  static std::string track_row(const std::string& path) {
    return "[data-search-page] [data-search-track=" + Json(path).dump() + "]";
  }
  // The file of the sample track titled `title`, as the library holds it.
  std::string path_of(const std::string& title) {
    return database_text(database(),
                         "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id"
                         " WHERE t.library_id = " +
                             lib() + " AND t.title = " + sql_text(title));
  }
  // The paths of the rows shown, in order.
  std::vector<std::string> shown_paths() {
    const Json paths =
        js("return [...document.querySelectorAll('[data-search-page] [data-search-track]')]"
           ".map((r) => r.dataset.searchTrack)");
    return {paths.begin(), paths.end()};
  }

  std::string theme() {
    return js("return document.documentElement.classList.contains('dark') ? 'dark' : 'light'")
        .get<std::string>();
  }
  void set_theme(const std::string& wanted) {
    if (theme() == wanted) return;
    click("[data-theme-switch]");
    ASSERT_TRUE(wait("return document.documentElement.classList.contains('dark') === " +
                     std::string(wanted == "dark" ? "true" : "false")));
  }

  // `selector` lies inside the page's area as its scrolling parents clip it
  // (not under the top bar nor the player bar), and the element at its centre
  // is itself or inside it; in the shot it is drawn, not blank.
  void expect_visible(const fs::path& shot, const std::string& selector) {
    const Json seen =
        js("const e = document.querySelector(arguments[0]);"
           "if (!e) return {found: false};"
           "const b = e.getBoundingClientRect(), p = "
           "document.querySelector('[data-search-page]').getBoundingClientRect();"
           "let c = {left: 0, top: 0, right: innerWidth, bottom: innerHeight};"
           "for (let a = e.parentElement; a; a = a.parentElement) {"
           "  const s = getComputedStyle(a);"
           "  if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;"
           "  const r = a.getBoundingClientRect();"
           "  c = {left: Math.max(c.left, r.left), top: Math.max(c.top, r.top),"
           "       right: Math.min(c.right, r.right), bottom: Math.min(c.bottom, r.bottom)};"
           "}"
           "const within = (o) => b.left >= o.left - 1 && b.top >= o.top - 1 && b.right <= o.right + 1 &&"
           "  b.bottom <= o.bottom + 1;"
           "const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);"
           "return {found: true, w: b.width, h: b.height, inPage: within(p), shown: within(c),"
           "  hit: !!at && e.contains(at), at: at ? at.outerHTML.slice(0, 160) : null};",
           Json::array({selector}));
    SCOPED_TRACE(selector + " " + seen.dump());
    ASSERT_EQ(seen["found"], true);
    EXPECT_GT(seen["w"].get<double>(), 0);
    EXPECT_GT(seen["h"].get<double>(), 0);
    EXPECT_EQ(seen["inPage"], true);
    EXPECT_EQ(seen["shown"], true);
    EXPECT_EQ(seen["hit"], true);
    const ElementShot e = check_element(page(), shot, selector);
    EXPECT_TRUE(e.found && e.on_screen && !e.covered) << e.describe();
    EXPECT_GT(e.spread, 2.0) << "looks blank: " << e.describe();
  }
};

TEST_F(UiSearchPageWindow, TheBackendFindsTheHitsOfTheSampleList) {
  const Json found = page_invoke(*harness_, "search", {{"query", word}, {"limit", 50}, {"profilId", 1}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  std::map<std::string, std::int64_t> kinds;
  for (const Json& r : found["ok"]) ++kinds[r["result_type"].get<std::string>()];
  const Hits want = sample_hits(word);
  std::map<std::string, std::int64_t> expected = {{"track", want.tracks}, {"album", want.albums}};
  if (want.artists > 0) expected["artist"] = want.artists;
  EXPECT_EQ(kinds, expected) << found.dump();
}

TEST_F(UiSearchPageWindow, EnterInTheQuickSearchOpensTheSearchPage) {
  navigate("/");
  ASSERT_TRUE(
      wait("return location.pathname === '/' && !!document.querySelector('[data-quick-search-input]')"));
  const std::string field = page().find_css("[data-quick-search-input]");
  const Json none = Json::object();
  page().command("POST", "element/" + field + "/clear", &none);
  const Json keys = {{"text", word}};
  page().command("POST", "element/" + field + "/value", &keys);
  // The quick search answered: its list is open, nothing highlighted.
  ASSERT_TRUE(wait("return !!document.querySelector('[data-search-results] [data-search-row]')"))
      << js("return document.querySelector('[data-quick-search-input]').value").dump();
  Json enter = {
      {"actions", Json::array({{{"type", "key"},
                                {"id", "keyboard"},
                                {"actions", Json::array({{{"type", "keyDown"}, {"value", "\uE007"}},
                                                         {{"type", "keyUp"}, {"value", "\uE007"}}})}}})}};
  page().command("POST", "actions", &enter);
  ASSERT_TRUE(wait("return location.pathname + location.search === '/search?q=" + std::string(word) +
                   "' && !!document.querySelector('[data-search-page]')"))
      << js("return location.href").dump();
  // The quick search's list is gone; the header quotes the query.
  EXPECT_TRUE(wait("return !document.querySelector('[data-search-results]')"));
  EXPECT_TRUE(
      wait("return document.querySelector('[data-search-page] [data-search-title]')?.textContent"
           ".replace(/[\\u00a0\\u202f]/g, ' ').trim() === '« " +
           std::string(word) + " »'"))
      << text_of("[data-search-page] [data-search-title]");
}

TEST_F(UiSearchPageWindow, TheOverviewShowsTheTopAlbumTheTracksAndTheCounts) {
  ASSERT_NO_FATAL_FAILURE(open_overview());
  EXPECT_EQ(js("return document.querySelector('[data-search-top]').dataset.kind"), "album");
  EXPECT_NE(text_of("[data-search-top]").find("Copper Lanterns"), std::string::npos)
      << text_of("[data-search-top]");
  EXPECT_TRUE(wait("return !!document.querySelector('[data-search-top] [data-search-top-picture]')"));

  const std::string coast = path_of("Lantern Coast");
  ASSERT_FALSE(coast.empty());
  EXPECT_EQ(text_of("[data-search-section=\"tracks\"] [data-search-track=" + Json(coast).dump() +
                    "] [data-search-track-title]"),
            "Lantern Coast")
      << text_of("[data-search-section=\"tracks\"]");

  const Hits want = sample_hits(word);
  ASSERT_EQ(want.tracks, 1);  // the sample list as the rest of the test reads it
  ASSERT_EQ(want.albums, 1);
  const Json counts =
      js("return Object.fromEntries([...document.querySelectorAll('[data-search-page] [data-search-count]')]"
         ".map((c) => [c.dataset.searchCount, Number(c.dataset.n)]))");
  // Composers are counted only when there are some.
  EXPECT_EQ(counts, (Json{{"tracks", want.tracks}, {"albums", want.albums}, {"artists", want.artists}}))
      << counts.dump();
  EXPECT_EQ(shown_paths().size(), static_cast<std::size_t>(want.tracks));
  EXPECT_EQ(js("return document.querySelectorAll('[data-search-page] [data-search-album]').length"),
            want.albums);
  EXPECT_EQ(js("return !!document.querySelector('[data-search-section=\"artists\"]')"), want.artists > 0);
  EXPECT_EQ(js("return !!document.querySelector('[data-search-section=\"composers\"]')"), false);
  // A tab per kind found, after "all".
  Json tabs = Json::array({"all"});
  for (const auto& [kind, n] :
       {std::pair{"tracks", want.tracks}, {"albums", want.albums}, {"artists", want.artists}})
    if (n > 0) tabs.push_back(kind);
  EXPECT_EQ(js("return [...document.querySelectorAll('[data-search-page] [data-search-tab]')]"
               ".map((b) => b.dataset.searchTab)"),
            tabs);
  EXPECT_EQ(
      js("return document.querySelector('[data-search-tab=\"all\"]')?.getAttribute('aria-selected') ?? null"),
      "true");
  EXPECT_EQ(js("return !!document.querySelector('[data-search-play-all]')"), true);
  EXPECT_EQ(js("return !!document.querySelector('[data-search-empty]')"), false);
}

TEST_F(UiSearchPageWindow, TrackRowsShowTheFilesQualityAndDuration) {
  ASSERT_NO_FATAL_FAILURE(open_search(word, "[data-search-track]"));
  // The rows' details come from a second call: wait for every row's duration.
  ASSERT_TRUE(
      wait("const rows = [...document.querySelectorAll('[data-search-page] [data-search-track]')];"
           "return rows.length > 0 && rows.every((r) => /\\d/.test(r.querySelector('[data-search-duration]')"
           "?.textContent ?? ''))"))
      << text_of("[data-search-page] [data-search-track]");
  const std::vector<std::string> paths = shown_paths();
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The track view's columns: the track row's figures, else the scanned file's.
    const std::string where =
        " FROM library_tracks lt JOIN library_files lf ON lf.id = lt.file_id"
        " LEFT JOIN library_cache lc ON lc.id = lt.cache_id"
        " LEFT JOIN library_albums la ON la.id = lt.library_album_id WHERE lf.path = " +
        sql_text(path);
    const std::int64_t bits = database_number(database(), "SELECT lc.bits_per_sample" + where);
    const std::int64_t rate =
        database_number(database(), "SELECT COALESCE(lt.sample_rate, lc.sample_rate)" + where);
    const std::string duration =
        database_text(database(), "SELECT COALESCE(lt.duration, lc.duration)" + where);
    ASSERT_GT(bits, 0);
    ASSERT_GT(rate, 0);
    ASSERT_FALSE(duration.empty());
    const std::string quality = text_of(track_row(path) + " [data-search-quality]");
    EXPECT_NE(quality.find("FLAC " + std::to_string(bits) + "/" + french_khz(rate)), std::string::npos)
        << quality;
    EXPECT_EQ(text_of(track_row(path) + " [data-search-duration]"), minutes_seconds(std::stod(duration)));
    // The second line: the credit, then the album of the track view.
    const std::string credit_album =
        database_text(database(), "SELECT lc.artist || ' · ' || la.title" + where);
    ASSERT_FALSE(credit_album.empty());
    EXPECT_NE(text_of(track_row(path)).find(credit_album), std::string::npos) << text_of(track_row(path));
  }
}

TEST_F(UiSearchPageWindow, AnAlbumCardOpensTheAlbumPage) {
  const std::string album =
      database_text(database(), "SELECT id FROM library_albums WHERE library_id = " + lib() +
                                    " AND title = 'Copper Lanterns'");
  ASSERT_FALSE(album.empty());
  ASSERT_NO_FATAL_FAILURE(open_overview());
  const std::string card = "[data-search-page] [data-search-album=" + Json(album).dump() + "]";
  ASSERT_EQ(js("return !!document.querySelector(arguments[0])", Json::array({card})), true)
      << js("return [...document.querySelectorAll('[data-search-album]')].map((c) => c.dataset.searchAlbum)")
             .dump();
  click(card);
  const std::string target = "/library/" + lib() + "/albums/" + album;
  EXPECT_TRUE(wait("return location.pathname === " + Json(target).dump()))
      << js("return location.href").dump();
}

TEST_F(UiSearchPageWindow, ARowsPlayButtonPlaysItsFile) {
  ASSERT_TRUE(wait(playback_settled));
  const std::string coast = path_of("Lantern Coast");
  ASSERT_FALSE(coast.empty());
  ASSERT_NO_FATAL_FAILURE(open_search(word, "[data-search-track]"));
  click(track_row(coast) + " [data-search-play]");
  EXPECT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(coast).dump()))
      << js("return window.__kvAutomation.player.player.get()").dump();
  // The list played is the page's track results.
  EXPECT_EQ(js("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.path)"),
            Json(shown_paths()));
  // The play reached the backend.
  EXPECT_TRUE(wait("return window.__kvCallJournal.some((e) => e.name === 'play_file' && e.outcome === 'ok')"))
      << js("return window.__kvCallJournal.slice(-8)").dump();
}

TEST_F(UiSearchPageWindow, AWordFoundNowhereShowsNoResult) {
  ASSERT_NO_FATAL_FAILURE(open_search(nowhere, "[data-search-empty]"));
  EXPECT_NE(text_of("[data-search-empty]").find("Aucun résultat"), std::string::npos)
      << text_of("[data-search-empty]");
  for (const std::string selector : {"[data-search-top]", "[data-search-track]", "[data-search-tab]"})
    EXPECT_EQ(
        js("return !!document.querySelector('[data-search-page] ' + arguments[0])", Json::array({selector})),
        false)
        << selector;
}

// The overview, the tracks tab and the empty state in both themes: the top
// result's picture and the rows drawn, on screen and uncovered.
TEST_F(UiSearchPageWindow, ScreensInBothThemes) {
  const std::string coast = track_row(path_of("Lantern Coast"));
  for (const std::string t : {"dark", "light"}) {
    SCOPED_TRACE(t);
    ASSERT_NO_FATAL_FAILURE(set_theme(t));

    ASSERT_NO_FATAL_FAILURE(open_overview());
    ASSERT_TRUE(wait("return /\\d/.test(document.querySelector(" + Json(coast).dump() +
                     " + ' [data-search-duration]')?.textContent ?? '')"));
    fs::path shot = window_screenshot(harness_->environment(), page(), suite, "overview-" + t);
    expect_visible(shot, "[data-search-top]");
    expect_visible(shot, "[data-search-top] [data-search-top-picture]");
    expect_visible(shot, coast);

    click("[data-search-tab=\"tracks\"]");
    ASSERT_TRUE(wait(
        "return document.querySelector('[data-search-tab=\"tracks\"]').getAttribute('aria-selected') === "
        "'true' && !document.querySelector('[data-search-top]') && !!document.querySelector(" +
        Json(coast).dump() + ")"));
    shot = window_screenshot(harness_->environment(), page(), suite, "tracks-" + t);
    expect_visible(shot, coast);
    expect_visible(shot, coast + " [data-search-track-title]");

    // The tab stays chosen for the next query; the empty state has no tabs at all.
    ASSERT_NO_FATAL_FAILURE(open_search(nowhere, "[data-search-empty]"));
    shot = window_screenshot(harness_->environment(), page(), suite, "empty-" + t);
    expect_visible(shot, "[data-search-empty]");
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
