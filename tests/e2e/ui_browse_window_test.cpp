// The genre, year and mix pages in the real window against the real backend,
// over the sample library and the browse set (Jazz of the 1970s, Électro of
// 1987–1999 partly in Hi-Res, one R&B/Soul album, one undated album without
// genre). The genres list shows get_genres' counts and the genre pages the
// database's tracks; the years overview shows the database's decades and
// /years/1987 the 1980s; the mixes page holds the two mixes of the day,
// "Oubliés", "Hi-Res" and the decade mixes; a mix card plays its draw into the
// queue and keeps it as a playlist. Every page is shot in both themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Passed to window_screenshot with the name of each shot this fixture takes.
constexpr const char* suite = "ui_browse";

// A text quoted for SQL.
std::string sql_text(const std::string& text) {
  // Doubles each single quote, SQL's escape inside a literal: L'Air becomes 'L''Air'. Working byte
  // by byte leaves UTF-8 intact, since no byte of a multi-byte character equals a quote. The
  // one-character std::string gives both branches of ?: the same type.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A route segment, escaped as encodeURIComponent does.
std::string uri_component(const std::string& text) {
  // The punctuation encodeURIComponent leaves as it is, beside letters and digits.
  static const std::string kept = "-_.!~*'()";
  std::string out;
  // The unsigned type matters twice: isalnum is undefined for negative values, and hex[c >> 4]
  // would get a negative index for bytes above 127. "R&B/Soul" becomes "R%26B%2FSoul", since & is
  // 0x26 and / is 0x2F; with the slash escaped the name stays one route segment. "É" is two UTF-8
  // bytes and becomes "%C3%89".
  for (unsigned char c : text) {
    if (std::isalnum(c) || kept.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Compares up to three views of one library: the backend's answers through page_invoke, the
// database through number() and its relatives, and the page's elements through js() and text_of().
// SetUp brings in the library first, so base() and lib() have an id to build routes and queries
// from. The class hands itself to its base as template argument.
class UiBrowseWindow : public SoundLibraryWindowTest<UiBrowseWindow> {
 protected:
  // The base's assertions return only from the base's own SetUp, so a fatal failure there has to
  // be looked for before going on. The call to library() inside the last assertion is also what
  // imports the tracks.
  void SetUp() override {
    SoundLibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(library(), 0);
  }

  // The sample library and the browse set, with the library list loaded again; its id.
  std::int64_t library() {
    // A positive id means the set is already imported, so base() and lib() can call this freely
    // without a second import. The id itself is inherited state, read again after the import.
    if (library_id_ > 0) return library_id_;
    sample_library(browse_tracks());
    refresh_libraries();
    return library_id_;
  }
  // The prefix of the routes passed to open(): with id 3, "/library/3".
  std::string base() { return "/library/" + std::to_string(library()); }

  // The script runs as a function body: it needs its own return to give a value, and finds args in
  // `arguments`.
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  // Allows a page 60 s to reach the state; the result has to be asserted by the caller.
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::string text_of(const std::string& selector) {
    // A missing element gives null in the script and "" here, so a wrong selector ends in a
    // readable mismatch and not in a JSON type error. An element without text gives the same "".
    const Json t =
        js("return document.querySelector(arguments[0])?.textContent ?? null", Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "";
  }
  std::int64_t number(const std::string& sql) { return database_number(database(), sql); }
  // The id as text, for splicing into SQL.
  std::string lib() { return std::to_string(library()); }

  // Returns once the address and the marker match together; the marker alone could still belong to
  // the page before. The path is compared with what the browser reports, so names in it must
  // already be escaped by uri_component. Being an assertion in a helper, a failure here ends
  // open() but not the calling test.
  void open(const std::string& path, const std::string& marker) {
    navigate(path);
    ASSERT_TRUE(wait("return location.pathname + location.search === " + Json(path).dump() +
                     " && !!document.querySelector(" + Json(marker).dump() + ")"))
        << path << " " << js("return location.href").dump();
  }
  // Waits for the element, then uses the DOM's click(), which needs neither a pointer position nor
  // the element in view.
  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }

  // Tracks of a genre in the database (the spelling the import stored).
  std::int64_t genre_tracks(const std::string& genre) {
    return number("SELECT COUNT(*) FROM library_tracks WHERE library_id = " + lib() +
                  " AND cache_genre = " + sql_text(genre));
  }
  // The dated albums' decades, newest first.
  std::vector<std::int64_t> database_decades() {
    // Integer division drops the last digit: 1987 / 10 * 10 is 1980. A NULL year fails the >= test
    // and drops out along with years below 1900. The inner query sorts, group_concat joins the
    // rows into one text such as "1990 1980", and numbers() splits it again.
    return numbers(database_text(database(),
                                 "SELECT group_concat(d, ' ') FROM (SELECT DISTINCT (year / 10) * 10 AS d"
                                 " FROM library_albums WHERE library_id = " +
                                     lib() + " AND year >= 1900 ORDER BY d DESC)"));
  }

  // The mix card of `key`, as a script expression.
  static std::string mix_card(const std::string& key) {
    // For genre:jazz this gives document.querySelector('[data-mix-card="genre:jazz"]'). The dumped
    // key brings the double quotes of the attribute value; the selector sits in single quotes, so
    // a key must not contain one.
    return "document.querySelector('[data-mix-card=" + Json(key).dump() + "]')";
  }
  // The mixes page, with the card of `key` drawn (its meta line shown).
  void open_mixes_with(const std::string& key) {
    // The marker is met by the first card of whatever key, hence the second wait for this one. The
    // ?. lets an absent card pass the scroll and fail in that wait, whose message names the key.
    open(base() + "/mixes", "[data-mix-card]");
    js(mix_card(key) + "?.scrollIntoView({block: 'center'})");
    ASSERT_TRUE(wait("const c = " + mix_card(key) + "; return !!c && !!c.querySelector('[data-mix-meta]')"))
        << key << ": " << js("return " + mix_card(key) + "?.outerHTML ?? null").dump();
  }
  // The track count a drawn mix card shows.
  std::int64_t card_count(const std::string& key) {
    // Takes the first number of the meta line, or -1 when it holds none, which the callers'
    // ASSERT_GT rejects. The script reads the card without ?., so open_mixes_with must have
    // succeeded before.
    const std::vector<std::int64_t> n = numbers(
        js("return " + mix_card(key) + ".querySelector('[data-mix-meta]').textContent").get<std::string>());
    return n.empty() ? -1 : n.front();
  }

  fs::path shot(const std::string& name) {
    return window_screenshot(harness_->environment(), page(), suite, name);
  }
  void expect_drawn(const fs::path& file, const std::string& selector) {
    // Takes both the live page and the stored shot, so call it before the page scrolls or
    // navigates away from what was shot. An element of one flat colour has almost no spread; 2 or
    // less counts as blank.
    const ElementShot e = check_element(page(), file, selector);
    EXPECT_TRUE(e.found && e.on_screen && !e.covered) << selector << ": " << e.describe();
    EXPECT_GT(e.spread, 2.0) << selector << " looks blank: " << e.describe();
  }
};

// Pins the figures of the imported set on the backend's side. The page tests below build on the
// same set, so a failure here as well points to the import or the backend rather than to the page.
TEST_F(UiBrowseWindow, TheBackendCountsTheSetsGenresMixesAndHiRes) {
  const Json genres = page_invoke(*harness_, "get_genres", {{"libraryId", library()}});
  ASSERT_TRUE(genres.contains("ok") && genres["ok"].is_array()) << genres.dump();
  // Keyed by name, so the order of the backend's list does not matter, while a missing or
  // additional genre still breaks the equality with `want`.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;  // name → albums, tracks
  for (const Json& g : genres["ok"])
    got[g["name"].get<std::string>()] = {g["total_albums"].get<std::int64_t>(),
                                         g["total_tracks"].get<std::int64_t>()};
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> want = {
      {"Jazz", {8, 32}}, {"Électro", {8, 32}}, {"R&B/Soul", {1, 4}}, {"Ambient", {2, 5}}};
  EXPECT_EQ(got, want) << genres.dump();
  // Cover counts are lower than album counts: Jazz has 8 albums but 3 covers, and R&B/Soul has
  // none, which the screenshot test uses for its page without covers.
  std::map<std::string, std::size_t> covers;
  for (const Json& g : genres["ok"]) covers[g["name"].get<std::string>()] = g["covers"].size();
  EXPECT_EQ(covers, (std::map<std::string, std::size_t>{
                        {"Jazz", 3}, {"Électro", 4}, {"R&B/Soul", 0}, {"Ambient", 1}}));
  // Ties the backend's track totals to a direct count in the database.
  for (const auto& [name, counts] : want) EXPECT_EQ(genre_tracks(name), counts.second) << name;

  const Json mix = page_invoke(*harness_, "get_mix_genres", {{"libraryId", library()}});
  ASSERT_TRUE(mix.contains("ok")) << mix.dump();
  // Jazz and Électro have 32 tracks each; R&B/Soul with 4 and Ambient with 5 are too small to be
  // mix genres.
  std::set<std::string> mix_names;
  for (const Json& m : mix["ok"]) mix_names.insert(m["nom"].get<std::string>());
  EXPECT_EQ(mix_names, (std::set<std::string>{"Jazz", "Électro"})) << mix.dump();

  // quality_hires counts tracks, not albums: three albums of four tracks make the 12 that is added
  // to the sample library's size below.
  const Json stats = page_invoke(*harness_, "get_library_stats", {{"libraryId", library()}});
  ASSERT_TRUE(stats.contains("ok")) << stats.dump();
  // The set's three 24-bit albums and the sample library, whose FLACs have sox's 24 bits.
  EXPECT_EQ(stats["ok"]["quality_hires"], 12 + static_cast<int>(sample_tracks().size())) << stats.dump();

  // Compared as a list, so the newest-first order counts too; there is no album of the 2000s.
  EXPECT_EQ(database_decades(), (std::vector<std::int64_t>{2020, 2010, 1990, 1980, 1970}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM library_albums WHERE library_id = " + lib() +
                   " AND (year IS NULL OR year < 1900)"),
            1);
}

// Takes the expected cards from get_genres, then checks the head against fixed totals. These
// follow from the set: 8 + 8 + 1 + 2 albums plus the one without genre make 20, and 32 + 32 + 4 +
// 5 tracks plus its 3 make 76.
TEST_F(UiBrowseWindow, TheGenresListShowsTheCountsOfGetGenres) {
  const Json genres = page_invoke(*harness_, "get_genres", {{"libraryId", library()}});
  ASSERT_TRUE(genres.contains("ok") && genres["ok"].is_array()) << genres.dump();
  open(base() + "/genres", "[data-genre-card]");
  // open() returns at the first card; the exact count makes sure the whole list is there before it
  // is read.
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-genre-card]').length === " +
                   std::to_string(genres["ok"].size())))
      << js("return [...document.querySelectorAll('[data-genre-card]')].map((c) => c.dataset.genreCard)")
             .dump();
  for (const Json& g : genres["ok"]) {
    const std::string name = g["name"].get<std::string>();
    const std::string card = "[data-genre-card=" + Json(name).dump() + "]";
    SCOPED_TRACE(name);
    EXPECT_NE(text_of(card + " [data-genre-name]").find(name), std::string::npos) << text_of(card);
    // The card shows tracks before albums, the reverse of the pairs in the backend test: Jazz
    // reads 32, 8.
    EXPECT_EQ(numbers(text_of(card + " [data-genre-counts]")),
              (std::vector<std::int64_t>{g["total_tracks"].get<std::int64_t>(),
                                         g["total_albums"].get<std::int64_t>()}))
        << text_of(card);
    // dataset values are strings, so the cover count is compared as text.
    EXPECT_EQ(js("return document.querySelector(arguments[0]).dataset.covers",
                 Json::array({card + " [data-genre-mosaic]"})),
              std::to_string(g["covers"].size()));
  }
  // The head: genres, albums, tracks and albums without genre.
  EXPECT_EQ(numbers(text_of("[data-head-figures]")), (std::vector<std::int64_t>{4, 20, 76, 1}))
      << text_of("[data-head-figures]");
  // The albums without genre: the undated album.
  EXPECT_EQ(numbers(text_of("[data-genre-untagged-card] [data-genre-counts]")),
            (std::vector<std::int64_t>{3, 1}))
      << text_of("[data-genre-untagged-card]");

  // The R&B/Soul card opens its page, whose name holds the slash.
  click("[data-genre-card=\"R&B/Soul\"] a[data-genre-name]");
  // location.pathname reports the escaped form, so the expected path needs "R%26B%2FSoul" while
  // the attribute and the heading hold the plain name.
  const std::string page_path = base() + "/genres/" + uri_component("R&B/Soul");
  ASSERT_TRUE(wait("return location.pathname === " + Json(page_path).dump() +
                   " && !!document.querySelector('[data-genre-page=\"R&B/Soul\"]')"))
      << js("return location.href").dump();
  EXPECT_EQ(text_of("[data-genre-page] h1[data-genre-name]"), "R&B/Soul");
  EXPECT_EQ(numbers(text_of("[data-genre-page] [data-genre-track-count]")),
            std::vector<std::int64_t>{genre_tracks("R&B/Soul")});
}

TEST_F(UiBrowseWindow, AGenrePageListsTheDatabasesTracks) {
  // One genre with a slash and an ampersand, one starting with a non-ASCII letter and one plain,
  // to cover the escaping of the route.
  for (const std::string genre : {"R&B/Soul", "Électro", "Jazz"}) {
    SCOPED_TRACE(genre);
    const std::int64_t want = genre_tracks(genre);
    // Without this, a genre missing from the database could agree with an empty page at 0.
    ASSERT_GT(want, 0);
    open(base() + "/genres/" + uri_component(genre) + "?vue=morceaux",
         "[data-genre-view=\"morceaux\"] [data-genre-tracks]");
    // The list states its length in an attribute, so the check does not depend on how many rows
    // are in the document.
    EXPECT_EQ(js("return document.querySelector('[data-genre-tracks]').dataset.genreTracks"),
              std::to_string(want));
    EXPECT_EQ(numbers(text_of("[data-genre-page] [data-genre-track-count]")),
              std::vector<std::int64_t>{want});
    // The view switch's tracks option carries the same count.
    EXPECT_EQ(numbers(text_of("[data-vue-switch] [data-view-choice=\"morceaux\"]")),
              std::vector<std::int64_t>{want})
        << text_of("[data-vue-switch]");
    // The artists of those tracks.
    const std::int64_t artists =
        number("SELECT COUNT(DISTINCT artist_id) FROM library_tracks WHERE library_id = " + lib() +
               " AND cache_genre = " + sql_text(genre));
    // Artists are counted by id over the genre's tracks. The first track of the backend's answer
    // is fetched only on failure, since gtest evaluates the streamed message only then.
    EXPECT_EQ(numbers(text_of("[data-vue-switch] [data-view-choice=\"artistes\"]")),
              std::vector<std::int64_t>{artists})
        << page_invoke(*harness_, "get_tracks_by_genre",
                       {{"libraryId", library()}, {"genre", genre}})["ok"][0]
               .dump();
  }
}

TEST_F(UiBrowseWindow, TheYearsOverviewShowsTheDatabasesDecades) {
  const std::vector<std::int64_t> decades = database_decades();
  open(base() + "/years", "[data-decade-section]");
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-decade-section]').length === " +
                   std::to_string(decades.size())))
      << js("return [...document.querySelectorAll('[data-decade-section]')].map((s) => "
            "s.dataset.decadeSection)")
             .dump();
  // Collected in document order, so the comparison also checks that the newest decade comes first.
  std::vector<std::int64_t> shown;
  for (const Json& d : js("return [...document.querySelectorAll('[data-decade-section]')].map((s) => "
                          "s.dataset.decadeSection)"))
    shown.push_back(std::stoll(d.get<std::string>()));
  EXPECT_EQ(shown, decades);
  // The head: decades, dated albums, undated albums.
  EXPECT_EQ(numbers(text_of("[data-head-figures]")), (std::vector<std::int64_t>{5, 19, 1}))
      << text_of("[data-head-figures]");
  // Each decade's album count is the database's.
  for (std::int64_t d : decades) {
    SCOPED_TRACE(d);
    // BETWEEN includes both ends: for 1980 the years 1980 to 1989.
    const std::int64_t albums =
        number("SELECT COUNT(*) FROM library_albums WHERE library_id = " + lib() + " AND year BETWEEN " +
               std::to_string(d) + " AND " + std::to_string(d + 9));
    const std::vector<std::int64_t> facts =
        numbers(text_of("[data-decade-section=\"" + std::to_string(d) + "\"] [data-decade-figures]"));
    // Guards front() below, which is undefined on an empty vector.
    ASSERT_FALSE(facts.empty()) << text_of("[data-decade-section=\"" + std::to_string(d) + "\"]");
    EXPECT_EQ(facts.front(), albums);
  }

  // 1987 shows the 1980s, and a year outside the decade is ignored.
  for (const std::string path : {"/years/1987", "/years/1987?annee=1975"}) {
    // With the query, open() also requires ?annee=1975 to remain in the address: the page ignores
    // the year without rewriting the route.
    SCOPED_TRACE(path);
    open(base() + path, "[data-decade-page=\"1980\"] [data-period-title]");
    EXPECT_EQ(text_of("[data-period-title]"), "Années 80");
    // The attribute's absence is what shows that no single year is selected.
    EXPECT_FALSE(js("return document.querySelector('[data-decade-page]').hasAttribute('data-period-year')")
                     .get<bool>());
    const std::int64_t albums = number("SELECT COUNT(*) FROM library_albums WHERE library_id = " + lib() +
                                       " AND year BETWEEN 1980 AND 1989");
    // Fixes the database's own figure, so the page and the query cannot agree on a wrong one.
    // Three albums of four tracks give the 12 below.
    EXPECT_EQ(albums, 3);
    EXPECT_EQ(numbers(text_of("[data-period-albums]")), std::vector<std::int64_t>{albums});
    EXPECT_EQ(numbers(text_of("[data-period-tracks]")), std::vector<std::int64_t>{12});
    EXPECT_EQ(numbers(text_of("[data-period-views] [data-view-choice=\"artistes\"]")),
              std::vector<std::int64_t>{3})
        << text_of("[data-period-views]");
  }
}

TEST_F(UiBrowseWindow, TheMixesPageHoldsTheDailyForgottenHiResAndDecadeMixes) {
  open(base() + "/mixes", "[data-mix-card]");
  // The card keys of one section, in document order. JSON.stringify supplies the quotes of the
  // attribute value.
  const auto keys = [&](const std::string& section) {
    const Json k =
        js("return [...document.querySelectorAll('[data-mixes-section=' + JSON.stringify(arguments[0]) + ']"
           " [data-mix-card]')].map((c) => c.dataset.mixCard)",
           Json::array({section}));
    return std::vector<std::string>(k.begin(), k.end());
  };
  // Both genres are mix genres (30 tracks, 5 artists): with two, both are mixes of the day.
  ASSERT_TRUE(wait(
      "return document.querySelectorAll('[data-mixes-section=\"for-you\"] [data-mix-card]').length === 4"))
      << js("return document.querySelector('[data-mixes-section=\"for-you\"]')?.textContent ?? null").dump();
  std::vector<std::string> daily = keys("for-you");
  // The two daily mixes may come in either order, so just these are sorted; "oublies" and "hires"
  // must stand third and fourth as shown. The wait for four cards makes begin() + 2 valid. "jazz"
  // sorts before "électro" because the comparison is by bytes and é starts with 0xC3.
  std::sort(daily.begin(), daily.begin() + 2);
  EXPECT_EQ(daily, (std::vector<std::string>{"genre:jazz", "genre:électro", "oublies", "hires"}));
  for (const std::string genre : {"genre:jazz", "genre:électro"})
    EXPECT_EQ(text_of("[data-mix-card=" + Json(genre).dump() + "] [data-mix-kind]"), "Mix du jour") << genre;
  EXPECT_EQ(text_of("[data-mix-card=\"oublies\"] [data-mix-name]"), "Oubliés");
  EXPECT_EQ(text_of("[data-mix-card=\"hires\"] [data-mix-name]"), "Hi-Res");
  // No genre mix is left for the genre section.
  EXPECT_TRUE(keys("by-genre").empty());
  // Decades of ten tracks or more, newest first: not the 2010s (4 tracks) nor the 2020s (5).
  ASSERT_TRUE(wait(
      "return document.querySelectorAll('[data-mixes-section=\"decades\"] [data-mix-card]').length === 3"));
  // The 1980s pass the ten-track limit with 12 tracks.
  EXPECT_EQ(keys("decades"), (std::vector<std::string>{"decennie:1990", "decennie:1980", "decennie:1970"}));
  EXPECT_EQ(text_of("[data-mix-card=\"decennie:1980\"] [data-mix-name]"), "80");
  // The head counts every card.
  EXPECT_EQ(numbers(text_of("[data-head-figures]")).front(), 7) << text_of("[data-head-figures]");
}

TEST_F(UiBrowseWindow, PlayingAMixFillsTheQueueWithItsDraw) {
  const std::string key = "genre:jazz";
  open_mixes_with(key);
  // Read before playing, so the queue is measured against what the card promised.
  const std::int64_t count = card_count(key);
  ASSERT_GT(count, 0);
  js(mix_card(key) + ".querySelector('[data-mix-play]').click()");
  // The queue fills after the click returns; its length reaching the card's count marks it as
  // complete.
  ASSERT_TRUE(
      wait("return window.__kvAutomation.player.queueState.get().tracks.length === " + std::to_string(count)))
      << js("return window.__kvAutomation.player.queueState.get().tracks.length").dump();
  const Json paths = js("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.path)");
  // A draw must not repeat a track: with a duplicate the set is smaller than the list.
  std::set<std::string> distinct;
  for (const Json& p : paths) {
    const std::string path = p.get<std::string>();
    distinct.insert(path);
    // The path is stored with the file and the genre with the track, hence the join. sql_text is
    // needed because paths may contain quotes.
    EXPECT_EQ(database_text(database(),
                            "SELECT t.cache_genre FROM library_tracks t JOIN library_files f ON f.id = "
                            "t.file_id WHERE t.library_id = " +
                                lib() + " AND f.path = " + sql_text(path)),
              "Jazz")
        << path;
  }
  EXPECT_EQ(distinct.size(), paths.size());
  // The card's artists are the queue's three most frequent ones.
  std::map<std::string, int> per_artist;
  for (const Json& t :
       js("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.artist ?? '')"))
    ++per_artist[t.get<std::string>()];
  const std::string description =
      js("return " + mix_card(key) + ".querySelector('[data-mix-artists]')?.textContent ?? ''")
          .get<std::string>();
  // Checks the card by exclusion. An artist with fewer tracks than at least three others cannot be
  // among the top three, so the card must not name it. With counts 5, 4, 3, 3, 2 the last has four
  // ahead and is checked; both with 3 have just two ahead, and since either may take the third
  // place, neither is.
  for (const auto& [artist, n] : per_artist) {
    const bool beaten =
        std::ranges::count_if(per_artist, [&](const auto& other) { return other.second > n; }) >= 3;
    if (beaten) {
      EXPECT_EQ(description.find(artist), std::string::npos) << artist << " in " << description;
    }
  }
}

TEST_F(UiBrowseWindow, KeepingAMixMakesAPlaylistOfItsDraw) {
  const std::string key = "oublies";
  open_mixes_with(key);
  const std::int64_t count = card_count(key);
  ASSERT_GT(count, 0);
  // The keep entry is reached through the card's actions, so these are opened first; click() then
  // waits for the entry to appear.
  click("[data-mix-card=\"oublies\"] [data-mix-actions]");
  click("[data-mix-keep]");
  // Matches the mix's name and separator with whatever follows them. The same query serves below
  // as a subquery for the playlist's id.
  const std::string kept = "SELECT id FROM playlists WHERE name LIKE 'Oubliés · %'";
  ASSERT_TRUE(wait_until([&] { return number(kept) > 0; }, event_deadline, 100ms))
      << database_text(database(), "SELECT group_concat(name, ' | ') FROM playlists");
  const std::string items = "SELECT COUNT(*) FROM playlist_items WHERE playlist_id = (" + kept + ")";
  // Waited for separately, since the playlist's row can be visible before its items are.
  EXPECT_TRUE(wait_until([&] { return number(items) == count; }, event_deadline, 100ms))
      << number(items) << " of " << count;
  EXPECT_TRUE(
      wait("return [...document.querySelectorAll('[data-toast]')].some((t) => t.textContent.includes('"
           "titres gardés dans'))"));

  // Played, the same draw fills the queue in the playlist's order.
  js(mix_card(key) + ".querySelector('[data-mix-play]').click()");
  ASSERT_TRUE(wait("return window.__kvAutomation.player.queueState.get().tracks.length === " +
                   std::to_string(count)));
  // Joined with newlines to match group_concat's char(10), so one comparison covers content and
  // order.
  std::string queue;
  for (const Json& p : js("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.path)"))
    queue += (queue.empty() ? "" : "\n") + p.get<std::string>();
  // The inner query sorts by sort_index before the paths are joined. Equality shows that playing
  // after keeping uses the draw that was kept, not a new one.
  EXPECT_EQ(queue,
            database_text(database(),
                          "SELECT group_concat(path, char(10)) FROM (SELECT f.path FROM playlist_items i"
                          " JOIN library_tracks t ON t.id = i.library_track_id"
                          " JOIN library_files f ON f.id = t.file_id WHERE i.playlist_id = (" +
                              kept + ") ORDER BY i.sort_index)"));
}

// Every page in both themes: the genre mosaics and icon, the decade and mix hues.
TEST_F(UiBrowseWindow, ScreensInBothThemes) {
  // One shot: the path is relative to base(), the marker is what open() waits for, and `drawn`
  // lists the elements that must be visible in the image. Entries at the top of their page leave
  // out `scroll`, which then stays empty.
  struct Screen {
    std::string name, path, marker;
    std::vector<std::string> drawn;
    std::string scroll = {};  // brought into view before the shot
  };
  const std::vector<Screen> screens = {
      {"genres",
       "/genres",
       "[data-genre-card] [data-genre-mosaic]",
       {"[data-genre-card=\"Jazz\"]", "[data-genre-card=\"R&B/Soul\"]"}},
      {"genre-jazz",
       "/genres/Jazz",
       "[data-genre-page] [data-genre-mosaic]",
       {"[data-genre-page] [data-genre-mosaic]"}},
      {"genre-rnb",
       "/genres/" + uri_component("R&B/Soul"),
       "[data-genre-page] [data-genre-mosaic]",
       {"[data-genre-page] [data-genre-mosaic]"}},
      {"years", "/years", "[data-decade-section]", {"[data-decade-chips]", "[data-decade-section=\"2020\"]"}},
      {"years-1970",
       "/years",
       "[data-decade-section]",
       {"[data-decade-section=\"1970\"] [data-decade-carousel]"},
       "[data-decade-section=\"1970\"]"},
      {"decade-1980", "/years/1980", "[data-decade-page] [data-period-title]", {"[data-period-header]"}},
      {"mixes", "/mixes", "[data-mix-card=\"oublies\"] [data-mix-meta]", {"[data-mix-card=\"oublies\"]"}},
      {"mixes-decades",
       "/mixes",
       "[data-mix-card]",
       {"[data-mix-card=\"decennie:1970\"]"},
       "[data-mixes-section=\"decades\"]"},
  };
  for (const std::string theme : {"dark", "light"}) {
    set_theme(theme);
    for (const Screen& s : screens) {
      SCOPED_TRACE(s.name + " " + theme);
      open(base() + s.path, s.marker);
      // Scrolling may take several frames, so the section's place is awaited, with a pixel of
      // tolerance. A section near the page's end cannot reach the top; it counts as in place once
      // it fits entirely. In a window 900 high, one 400 high at the very end stops at top 500,
      // below the middle, but its bottom is at 900.
      if (!s.scroll.empty()) {
        js("document.querySelector(arguments[0]).scrollIntoView({block: 'start'})", Json::array({s.scroll}));
        ASSERT_TRUE(wait("const r = document.querySelector(" + Json(s.scroll).dump() +
                         ").getBoundingClientRect();"
                         " return r.top >= -1 && (r.top < innerHeight / 2 || r.bottom <= innerHeight + 1)"))
            << js("return document.querySelector(arguments[0]).getBoundingClientRect().top",
                  Json::array({s.scroll}));
      }
      // The marker is met by the first card on the page; the shot needs the meta lines of the
      // three decade cards.
      if (s.name == "mixes-decades") {
        ASSERT_TRUE(
            wait("return document.querySelectorAll('[data-mixes-section=\"decades\"] "
                 "[data-mix-meta]').length === 3"));
      }
      // The section can exist before its albums do, and the carousel would then be shot empty.
      if (s.name == "years-1970") {
        ASSERT_TRUE(
            wait("return !!document.querySelector('[data-decade-carousel=\"1970\"] [data-album-card]')"));
      }
      // Theme and screen name together keep the files apart, as in "genres-dark" and
      // "genres-light".
      const fs::path file = shot(s.name + "-" + theme);
      for (const std::string& selector : s.drawn) expect_drawn(file, selector);
      if (s.name == "genre-rnb") {
        // No cover: the four gradients and the heart.
        EXPECT_EQ(js("return document.querySelectorAll('[data-genre-page] [data-mosaic-gradient]').length"),
                  4);
        EXPECT_EQ(js("return document.querySelector('[data-genre-page] "
                     "[data-genre-icon]')?.dataset.genreIcon ?? null"),
                  "lucide:heart");
      }
      if (s.name == "mixes-decades") {
        // Each decade card takes its own hue.
        const ElementShot seventies = check_element(page(), file, "[data-mix-card=\"decennie:1970\"]");
        // The first and last card of the section, two decades apart, are compared by mean colour
        // within the same image; a distance of 20 or less would count as the same hue.
        const ElementShot nineties = check_element(page(), file, "[data-mix-card=\"decennie:1990\"]");
        expect_drawn(file, "[data-mix-card=\"decennie:1970\"]");
        EXPECT_GT(colour_distance(seventies.mean, nineties.mean), 20.0)
            << seventies.describe() << " / " << nineties.describe();
      }
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
