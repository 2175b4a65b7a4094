// The artist pages in the real window against the real backend: the sample
// library with one more track on Teo Marlow's album credited "Teo Marlow;
// Ilse Varga", split by the import. Ilse Varga's page lists her own album and
// the one she appears on, her track count is the database's, the artists list
// shows get_artists' figures, a card's play button hands her tracks to the
// playback port, and pinning her lands in library_pins and in the sidebar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both names are pasted unescaped into SQL text by the lookups below, so a name with a single
// quote in it would break those queries.
constexpr const char* guest = "Ilse Varga";
constexpr const char* host = "Teo Marlow";

// The tests share the library id kept in library_id_. Each one calls library() first, because the
// album lookup and the page addresses depend on that id.
class UiPeopleWindow : public LibraryWindowTest<UiPeopleWindow> {
 protected:
  // The sample library and the credited track, with the library list loaded again; its id.
  std::int64_t library() {
    // A positive id means the import has already run, so open_artists() can call library() again
    // without importing twice.
    if (library_id_ > 0) return library_id_;
    MusicTrack duet{"Teo Marlow - Copper Lanterns/03 Two Bells.flac", "Two Bells", std::string(host) + "; " + guest,
                    "Copper Lanterns", 3, 1, 1, false};
    // The track's own credit names both artists, but the album artist stays the host alone. The
    // first test relies on this: the album has to show among the guest's appearances and not in
    // her discography.
    duet.album_artist = host;
    sample_library({duet});
    refresh_libraries();
    return library_id_;
  }

  // Looks the artist up by name alone, with no library filter, unlike album_id() below.
  std::string artist_id(const std::string& name) {
    return database_text(database(), "SELECT id FROM artists WHERE name = '" + name + "'");
  }
  // Filters on library_id_, so library() must have run before this is called.
  std::string album_id(const std::string& title) {
    return database_text(database(), "SELECT id FROM library_albums WHERE library_id = " + std::to_string(library_id_) +
                                         " AND title = '" + title + "'");
  }

  // Dumping the selector as JSON gives a quoted script string with its inner double quotes
  // escaped, so attribute selectors can be passed as they are. The wait is for presence in the
  // document, not for visibility.
  bool shown(const std::string& selector) {
    return harness_->wait_for_script("return !!document.querySelector(" + Json(selector).dump() + ")", 60s);
  }

  // The artists list, with the card of every artist drawn.
  void open_artists() {
    navigate("/library/" + std::to_string(library()) + "/artists");
    // Counts the cards that already carry their figures, not just the cards, because the tests
    // read those figures without waiting again. ASSERT_TRUE returns from the enclosing function,
    // so this helper has to return void.
    ASSERT_TRUE(harness_->wait_for_script(
        "return document.querySelectorAll('[data-person-card=\"artist\"] [data-person-counts]').length >= 2", 60s))
        << page().execute("return location.pathname").dump();
  }
  // The card of an artist, as a script expression.
  std::string card(const std::string& id) {
    // Finds the link whose address ends in the artist's id, then climbs to the card around it.
    // Without such a link the script throws, so the list must be open first. There is no leading
    // "return", which lets callers append their own calls.
    return "document.querySelector('[data-person-card=\"artist\"] a[href$=\"/artists/" + id +
           "\"]').closest('[data-person-card]')";
  }

};

TEST_F(UiPeopleWindow, ArtistPageListsOwnAlbumAndAppearances) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string artist = artist_id(guest);
  ASSERT_FALSE(artist.empty());
  const std::string own = album_id("Northern Tides");
  const std::string other = album_id("Copper Lanterns");
  navigate("/library/" + std::to_string(id) + "/artists/" + artist);
  // Both sections are awaited before the counts below, which are read once with no retry.
  ASSERT_TRUE(shown("[data-artist-discography] [data-discography-album=\"" + own + "\"]"));
  ASSERT_TRUE(shown("[data-artist-appears] [data-appears-album=\"" + other + "\"]"));
  EXPECT_EQ(page().execute("return document.querySelector('[data-artist-name]').textContent"), guest);
  // The wait above proved that the expected album is present, so a count of one also proves that
  // no other album is listed with it.
  EXPECT_EQ(page().execute("return document.querySelectorAll('[data-artist-discography] [data-discography-album]').length"), 1);
  EXPECT_EQ(page().execute("return document.querySelectorAll('[data-artist-appears] [data-appears-album]').length"), 1);
  EXPECT_EQ(page().execute("return document.querySelector('[data-carousel=\"appears-on\"]')?.textContent.includes('Apparaît sur')"),
            true);

  // Her three tracks and the credited one; the import split the credit.
  const std::int64_t tracks = database_number(
      database(), "SELECT COUNT(DISTINCT library_track_id) FROM library_track_artists WHERE library_id = " +
                      std::to_string(id) + " AND artist_id = '" + artist + "'");
  // The fixed number keeps the page and the database from agreeing on a wrong count. DISTINCT
  // counts a track once even if several rows link it to her.
  EXPECT_EQ(tracks, 4);
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelectorAll('[data-artist-tracks] [data-album-row], [data-artist-tracks] [data-artist-group]').length > 0",
      60s));
  EXPECT_EQ(numbers(page().execute("return document.querySelector('[data-artist-figures] [data-artist-tracks]').textContent")
                        .get<std::string>()),
            std::vector<std::int64_t>{tracks});
}

TEST_F(UiPeopleWindow, ArtistsListShowsTheFiguresOfGetArtists) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const Json answer = page_invoke(*harness_, "get_artists", {{"libraryId", id}});
  ASSERT_TRUE(answer.contains("ok") && answer["ok"].is_array()) << answer.dump();
  open_artists();
  // open_artists() returns once two cards have figures, so the full number is awaited here, and a
  // surplus card fails too.
  ASSERT_TRUE(harness_->wait_for_script("return document.querySelectorAll('[data-person-card=\"artist\"]').length === " +
                                            std::to_string(answer["ok"].size()),
                                        60s));
  for (const Json& a : answer["ok"]) {
    const std::string counts =
        page().execute("return " + card(a["id"].get<std::string>()) + ".querySelector('[data-person-counts]').textContent")
            .get<std::string>();
    // Albums come first, then tracks, in the order the card's text gives them. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(numbers(counts), (std::vector<std::int64_t>{a["total_albums"].get<std::int64_t>(), a["total_tracks"].get<std::int64_t>()}))
        << a["name"] << ": " << counts;
  }
}

TEST_F(UiPeopleWindow, CardPlayHandsTheArtistsTracksToThePlaybackPort) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string artist = artist_id(guest);
  open_artists();
  // A port that records what the page hands it, in place of the player's.
  page().execute(
      "window.__kvPlayed = null;"
      "const still = (value) => ({ subscribe: (fn) => (fn(value), () => {}) });"
      "const none = () => Promise.resolve();"
      "window.__kvAutomation.library.setPlaybackPort({ playFromList: none, selectFromList: none, playNext: none,"
      "  enqueue: none, dropPaths: none, lecture: still({ path: null, status: 'ready' }), playStats: still(null),"
      "  playEntries: (entries) => { window.__kvPlayed = entries.map((e) => e.path); return Promise.resolve(); } });");
  // The click comes after the port is replaced, so the recording playEntries receives the tracks.
  page().execute(card(artist) + ".querySelector('[data-card-play]').click();");
  // The variable starts as null and becomes an array only when playEntries is called.
  ASSERT_TRUE(harness_->wait_for_script("return Array.isArray(window.__kvPlayed)", 60s));
  std::vector<std::string> played;
  for (const Json& p : page().execute("return window.__kvPlayed")) played.push_back(p.get<std::string>());
  // The query sorts by path, so the recorded paths are sorted too: the test checks which tracks
  // are handed over, not their order.
  std::sort(played.begin(), played.end());
  const std::string want = database_text(
      database(),
      "SELECT group_concat(path, char(10)) FROM (SELECT DISTINCT f.path FROM library_track_artists a"
      " JOIN library_tracks t ON t.id = a.library_track_id JOIN library_files f ON f.id = t.file_id"
      " WHERE a.library_id = " + std::to_string(id) + " AND a.artist_id = '" + artist + "' ORDER BY f.path)");
  std::string got;
  // Joins with a newline, the char(10) used by the query: paths a and b give "a", newline, "b".
  for (const std::string& p : played) got += (got.empty() ? "" : "\n") + p;
  EXPECT_EQ(got, want);
  // Two empty strings would pass the comparison above; the count of four rules that out.
  EXPECT_EQ(played.size(), 4u);
}

TEST_F(UiPeopleWindow, PinningAnArtistAddsItsRowAndTheSidebarShowsIt) {
  const std::int64_t id = library();
  ASSERT_GT(id, 0);
  const std::string artist = artist_id(guest);
  // The same query runs before and after the click, so the row counted at the end is one this test
  // added.
  const std::string pins = "SELECT COUNT(*) FROM library_pins WHERE library_id = " + std::to_string(id) +
                           " AND artist_id = '" + artist + "'";
  ASSERT_EQ(database_number(database(), pins), 0);
  open_artists();
  page().execute(card(artist) + ".querySelector('[data-card-more]').click();");
  ASSERT_TRUE(shown("[data-pin-menu=\"artist\"] [data-pin-toggle]"));
  page().click(page().find_css("[data-pin-menu=\"artist\"] [data-pin-toggle]"));
  // The sidebar entry is awaited first because the row count after it is read only once.
  ASSERT_TRUE(shown("[data-section=\"pins\"] [data-pinned=\"artist\"] [data-pin=\"" + artist + "\"]"))
      << page().execute("return document.querySelector('[data-section=\"pins\"]')?.outerHTML ?? null").dump();
  EXPECT_EQ(database_number(database(), pins), 1);
  EXPECT_EQ(page().execute("return document.querySelector('[data-pin=\"" + artist + "\"]').title"), guest);
  EXPECT_EQ(page().execute("return !!document.querySelector('[data-pins-hint]')"), false);
}

}  // namespace
}  // namespace kal::test
