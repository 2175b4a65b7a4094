// The home and statistics pages in the real window against the real backend,
// over the sample library, the browse set and the 30 s red Hi-Res FLAC. The
// greeting names the profile and counts what the database holds; "recently
// added" shows the six newest albums with their covers; a recent file with a
// saved position is offered again with "Reprendre", and on a null sink that
// button plays it from there; /stats shows the database's figures, the files'
// size on disk, FLAC at 100 % and the 24-bit files as Hi-Res; a profile
// without library sees the welcome. Screens in both themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/sound_window.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Passed to window_screenshot() by shot(), so the screens of UiHomeWindow are all filed under this
// one name.
constexpr const char* suite = "ui_home";

// An SQL string literal: the text goes between single quotes and each quote inside it is doubled,
// so L'air becomes 'L''air'. Without this a title or path holding an apostrophe would end the
// literal early and break the statement. Other bytes are copied as they are, so accented letters
// pass through.
std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The library file of the track titled `title`.
std::string path_of(const fs::path& database, const std::string& title) {
  // The search covers every library and has no ORDER BY or LIMIT, so a title used here must belong
  // to a single track in the database; "Salt Wind" and "Rouge" are the ones looked up.
  return database_text(database,
                       "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id"
                       " WHERE t.title = " +
                           sql_text(title));
}

// Puts `earlier` then `last` in profile 1's history, `earlier` an hour before,
// and saves 20 s of 30 as where `last` stopped; "" or what failed.
std::string play_history(WindowHarness& harness, const fs::path& database, const std::string& earlier,
                         const std::string& last) {
  // `earlier` goes in first and `last` second, each through the application's own command. A reply
  // without "ok" ends the helper at once with the command's name and the whole reply, which the
  // calling assertion then prints.
  for (const std::string& path : {earlier, last}) {
    const Json inserted = page_invoke(harness, "insert_recent_file", {{"profilId", 1}, {"path", path}});
    if (!inserted.contains("ok")) return "insert_recent_file: " + inserted.dump();
  }
  // Both rows carry the same second: the first is moved back so the order is sure.
  if (std::string e = database_exec(database,
                                    "UPDATE recent_files SET last_played_at = datetime('now', '-1 hour')"
                                    " WHERE profil_id = 1 AND path = " +
                                        sql_text(earlier));
      !e.empty())
    return e;
  // The position belongs to `last` alone, so of the two files only that one has a place to resume
  // from.
  const Json saved = page_invoke(harness, "save_playback_position",
                                 {{"profilId", 1}, {"path", last}, {"position", 20.0}, {"duration", 30.0}});
  // An empty string means success, which is why callers compare the result with "": a failure then
  // shows its text in the test's output.
  return saved.contains("ok") ? "" : "save_playback_position: " + saved.dump();
}

// Waits until the home features `path` with the resume button.
bool wait_for_resume(WindowHarness& harness, const std::string& path) {
  // Both conditions sit in one script so that they hold at the same moment: the right file is
  // featured and its main button is the resuming one. Json(path).dump() turns the path into a
  // quoted, escaped JavaScript literal, so a quote or backslash in it can't break the script.
  return harness.wait_for_script(
      "const f = document.querySelector('[data-home-featured]');"
      " return !!f && f.dataset.path === " +
          Json(path).dump() + " && !!document.querySelector('[data-home-main=\"home.resume_at\"]')",
      60s);
}

// The tests here share one window, one database and one library, so what one writes is still there
// for the next. Each must therefore set up what it relies on, such as album dates or a history,
// and put back what would disturb the others, such as the chosen profile.
class UiHomeWindow : public LibraryWindowTest<UiHomeWindow> {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function. The check stops here as well, so
  // that no library is imported into a window that did not start.
  void SetUp() override {
    LibraryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(library(), 0);
  }

  // Imports on the first call and afterwards returns the known id, so tests and SQL builders can
  // call it freely. The library is the sample set, the browse set and the red Hi-Res track; a
  // change to that mix also changes the expected total in the greeting test.
  std::int64_t library() {
    if (library_id_ > 0) return library_id_;
    std::vector<MusicTrack> extra = browse_tracks();
    extra.push_back(red_hires_track());
    sample_library(extra);
    refresh_libraries();
    return library_id_;
  }
  std::string lib() { return std::to_string(library()); }

  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script) { return harness_->wait_for_script(script, 60s); }
  std::int64_t number(const std::string& sql) { return database_number(database(), sql); }
  // A missing element and an empty one both give "". Where the difference matters, wait for the
  // element first.
  std::string text_of(const std::string& selector) {
    const Json t = js("return document.querySelector(arguments[0])?.textContent.trim() ?? null",
                      Json::array({selector}));
    return t.is_string() ? t.get<std::string>() : "";
  }
  // Waits for the element, then calls its DOM click(), which needs neither scrolling nor a visible
  // pointer target. A failed ASSERT returns from this helper only; the calling test learns of it
  // through its own check or ASSERT_NO_FATAL_FAILURE.
  void click(const std::string& selector) {
    ASSERT_TRUE(wait("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    js("document.querySelector(arguments[0]).click()", Json::array({selector}));
  }

  // The page loaded again (its stores read afresh), then `path` with `marker` shown.
  void reload(const std::string& path, const std::string& marker) {
    // Needed after the database has been changed from outside the page, since the stores would
    // otherwise go on showing what they read before. The frame must be ready before navigate() is
    // called, and the last wait asks for the path and the marker together so that a page still
    // being left can't satisfy it.
    page().refresh();
    ASSERT_TRUE(wait(frame_ready));
    navigate(path);
    ASSERT_TRUE(wait("return location.pathname === " + Json(path).dump() + " && !!document.querySelector(" +
                     Json(marker).dump() + ")"))
        << js("return location.href").dump();
  }

  // The history of the continue block: a sample file, then the red FLAC at 20 s; made once.
  void history() {
    // The flag is set only once play_history() has succeeded, so a failed attempt is made again by
    // the next test that asks. Each test that needs the history calls this itself and so can also
    // run alone.
    if (history_made_) return;
    ASSERT_EQ(
        play_history(*harness_, database(), path_of(database(), "Salt Wind"), path_of(database(), "Rouge")),
        "");
    history_made_ = true;
  }

  // The FLAC files of the library folder: their total size and how many are 24-bit (ffprobe's word).
  struct Files {
    // `deep` counts the 24-bit files and `shallow` the 16-bit ones. A file of another depth, or
    // one that could not be probed, raises only `count`, so deep + shallow == count proves that
    // each file was recognised.
    std::uintmax_t bytes = 0;
    std::int64_t count = 0, deep = 0, shallow = 0;
  };
  Files files() {
    Files out;
    for (const auto& entry : fs::recursive_directory_iterator(folder())) {
      // Covers and other files in the folder are passed over, because the size to compare with is
      // that of the audio files alone.
      if (!entry.is_regular_file() || entry.path().extension() != ".flac") continue;
      ++out.count;
      out.bytes += fs::file_size(entry.path());
      // With these arguments the parser reports bad JSON by its return value instead of throwing.
      // The result is then not an object, `bits` stays empty, and the file shows up as a gap
      // between `count` and the two depths.
      const Json probe = Json::parse(ffprobe_json(entry.path()), nullptr, false);
      const std::string bits =
          probe.is_object() ? probe["streams"][0].value("bits_per_raw_sample", std::string()) : std::string();
      if (bits == "24") ++out.deep;
      if (bits == "16") ++out.shallow;
    }
    return out;
  }

  fs::path shot(const std::string& name) {
    return window_screenshot(harness_->environment(), page(), suite, name);
  }
  // Being in the page is not enough: the element's pixels in the shot must also vary. One painted
  // in a single flat colour has a spread near 0 and fails the second check.
  void expect_drawn(const fs::path& file, const std::string& selector) {
    const ElementShot e = check_element(page(), file, selector);
    EXPECT_TRUE(e.found && e.on_screen) << selector << ": " << e.describe();
    EXPECT_GT(e.spread, 2.0) << selector << " looks blank: " << e.describe();
  }
  // The shot's pixels in a rectangle of the page that `rect` (a script giving {x, y, w, h}
  // in page pixels) computes now: a transparent probe is laid there and measured.
  ElementShot area(const fs::path& file, const std::string& rect) {
    // The probe is added after the shot was taken, so it is not in the picture; it only gives
    // check_element() a rectangle to look up. Being position:fixed, it takes viewport coordinates,
    // the kind getBoundingClientRect() returns. The page must not scroll between the shot and this
    // call, or the rectangle would fall on other pixels.
    js("const r = (() => { " + rect +
       " })(); const d = document.createElement('div');"
       " d.setAttribute('data-test-probe', '');"
       " d.style.cssText = `position:fixed;left:${r.x}px;top:${r.y}px;width:${r.w}px;height:${r.h}px;"
       "pointer-events:none`; document.body.appendChild(d);");
    const ElementShot e = check_element(page(), file, "[data-test-probe]");
    // A probe left behind would be matched first by the next call's selector, which would then
    // measure the old rectangle.
    js("document.querySelectorAll('[data-test-probe]').forEach((d) => d.remove())");
    return e;
  }
  // A 4 × 4 spot in the middle of the arc `name` of the ring `ring`.
  ElementShot arc_spot(const fs::path& file, const std::string& ring, const std::string& name) {
    // The arc is a dash on a circle: the dash array gives its length and the negated dash offset
    // its start, with 251.3 (2π × 40) as the full turn. The angle of its middle runs clockwise
    // from the top. A dash of 62.8 starting at 0 has its middle at 31.4, so the angle is 45° and
    // the spot lies up and to the right; a full turn puts it at the bottom. Taking 2 from x and y
    // centres the 4-pixel square.
    return area(file, "const svg = document.querySelector('[data-stats-ring=" + Json(ring).dump() +
                          "]'); const arc = svg.querySelector('[data-stats-arc=" + Json(name).dump() +
                          "]'); const b = svg.getBoundingClientRect();"
                          " const length = parseFloat(arc.getAttribute('stroke-dasharray'));"
                          " const offset = -parseFloat(arc.getAttribute('stroke-dashoffset'));"
                          " const a = 2 * Math.PI * (offset + length / 2) / 251.3, radius = b.width * 0.4;"
                          " return {x: b.left + b.width / 2 + radius * Math.sin(a) - 2,"
                          " y: b.top + b.height / 2 - radius * Math.cos(a) - 2, w: 4, h: 4};");
  }

  // Static because GoogleTest builds a new fixture object for each test, while the history stays
  // in the shared database.
  static inline bool history_made_ = false;
};

// The update moves each album back one minute for every title sorting before it in the same
// library: the first gets 12:00, the second 11:59, the third 11:58. Albums added within the same
// second would otherwise tie, and which six are newest, and in what order, would be undefined.
TEST_F(UiHomeWindow, TheGreetingCountsTheLibraryAndShowsTheNewestAlbums) {
  // Distinct dates of addition, the alphabetical first album the newest.
  ASSERT_EQ(
      database_exec(
          database(),
          "UPDATE library_albums SET created_at = (SELECT datetime('2026-12-01 12:00:00', '-' ||"
          " COUNT(*) || ' minutes') FROM library_albums b WHERE b.library_id = library_albums.library_id"
          " AND b.title < library_albums.title) WHERE library_id = " +
              lib()),
      "");
  // The dates were changed directly in the database, so the page has to be loaded again to sort by
  // them.
  reload("/", "[data-home-added-album]");

  const std::string name = database_text(database(), "SELECT name FROM profil WHERE id = 1");
  ASSERT_FALSE(name.empty());
  const std::string greeting = text_of("[data-home-greeting]");
  // Only the end is compared, which leaves the salutation before the name free.
  EXPECT_TRUE(greeting.ends_with(", " + name)) << greeting;

  // All three counts must be present before the loop reads them, since text_of() does not wait.
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-home-count]').length === 3"));
  const std::vector<std::pair<std::string, std::string>> counts = {
      {"tracks", "SELECT COUNT(*) FROM library_tracks WHERE library_id = " + lib()},
      {"albums", "SELECT COUNT(*) FROM library_albums WHERE library_id = " + lib()},
      {"artists", "SELECT COUNT(*) FROM library_artists WHERE library_id = " + lib()},
  };
  for (const auto& [section, sql] : counts) {
    const std::vector<std::int64_t> shown = numbers(text_of("[data-home-count=\"" + section + "\"]"));
    ASSERT_FALSE(shown.empty()) << section;
    EXPECT_EQ(shown.front(), number(sql))
        << section << ": " << text_of("[data-home-count=\"" + section + "\"]");
  }
  // The loop above only shows that page and database agree. This ties the database to the lists
  // that were imported, so a partial import can't pass; the 1 is the red track.
  EXPECT_EQ(number(counts[0].second),
            static_cast<std::int64_t>(sample_tracks().size() + browse_tracks().size() + 1));

  // The six newest albums, newest first.
  const std::string newest = database_text(
      database(), "SELECT group_concat(id, ' ') FROM (SELECT id FROM library_albums WHERE library_id = " +
                      lib() + " ORDER BY created_at DESC LIMIT 6)");
  // The ids are kept as strings because the page gives them as data attributes, which are strings
  // too; as numbers the two JSON arrays would differ.
  std::vector<std::string> want;
  std::istringstream in(newest);
  for (std::string id; in >> id;) want.push_back(id);
  ASSERT_EQ(want.size(), 6u);
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-home-added-album]').length === 6"));
  EXPECT_EQ(js("return [...document.querySelectorAll('[data-home-added-album]')].map((a) => "
               "a.dataset.homeAddedAlbum)"),
            Json(want));

  // Their covers are pictures that loaded; an album without one shows none.
  js("document.querySelector('[data-home-added]').scrollIntoView({block: 'center'})");
  // Counts the albums that have a cover, so that the test can't pass with the picture branch never
  // taken.
  int covered = 0;
  for (const std::string& id : want) {
    SCOPED_TRACE(id);
    const std::string card = "[data-home-added-album=\"" + id + "\"]";
    const bool cover =
        !database_text(database(),
                       "SELECT COALESCE(cover_url, '') FROM library_albums WHERE id = " + sql_text(id))
             .empty();
    // `complete` alone is also true for a picture that failed to load, so naturalWidth is checked
    // too: it stays 0 in that case.
    if (cover) {
      ++covered;
      EXPECT_TRUE(wait("const i = document.querySelector(" + Json(card + " img").dump() +
                       "); return !!i && i.getAttribute('src') !== '' && i.complete && i.naturalWidth > 0"))
          << js("return document.querySelector(arguments[0]).outerHTML", Json::array({card})).dump();
    } else {
      EXPECT_FALSE(
          js("return !!document.querySelector(arguments[0])", Json::array({card + " img"})).get<bool>());
    }
  }
  EXPECT_GT(covered, 0);
}

// "Rouge" is the latest play and has the saved position, so it takes the featured place, while
// "Salt Wind", moved an hour back, goes beside it.
TEST_F(UiHomeWindow, TheLastPlayedFileIsOfferedAgainWhereItStopped) {
  ASSERT_NO_FATAL_FAILURE(history());
  const std::string red = path_of(database(), "Rouge");
  reload("/", "[data-home]");
  ASSERT_TRUE(wait_for_resume(*harness_, red)) << text_of("[data-home-continue]");
  EXPECT_EQ(js("return document.querySelector('[data-home-continue]').dataset.homeContinue"), "recent");
  EXPECT_EQ(text_of("[data-home-title]"), red_hires_track().title);
  EXPECT_EQ(text_of("[data-home-main]"), "Reprendre");
  // 0:20 of 0:30.
  EXPECT_EQ(numbers(text_of("[data-home-progress]")), (std::vector<std::int64_t>{0, 20, 0, 30}))
      << text_of("[data-home-progress]");
  // The earlier file stands beside it.
  EXPECT_TRUE(wait("return !!document.querySelector('[data-home-side-item=\"recent\"][data-path=" +
                   Json(path_of(database(), "Salt Wind")).dump() + "]')"))
      << text_of("[data-home-side]");
}

// Three sources are compared: the files in the folder, the rows of the database and the figures on
// the page. Expected values are computed here from the first two, so adding tracks to the fixtures
// needs no new numbers.
TEST_F(UiHomeWindow, TheStatisticsAreTheDatabasesAndTheFilesOnDisk) {
  const Files on_disk = files();
  // One track per file is the condition for comparing sizes and depths taken from the folder with
  // figures taken from the library.
  ASSERT_EQ(on_disk.count, number("SELECT COUNT(*) FROM library_tracks WHERE library_id = " + lib()));
  const Json stats = page_invoke(*harness_, "get_library_stats", {{"libraryId", library()}});
  ASSERT_TRUE(stats.contains("ok")) << stats.dump();
  EXPECT_EQ(stats["ok"]["total_size_bytes"].get<std::uintmax_t>(), on_disk.bytes);

  navigate("/stats");
  ASSERT_TRUE(
      wait("return location.pathname === '/stats' && !!document.querySelector('[data-stats-figure]')"));
  const auto shown = [&](const std::string& figure) {
    return text_of("[data-stats-figure=\"" + figure + "\"] [data-stats-value]");
  };
  const std::string where = " WHERE library_id = " + lib();
  // The genre query leaves out empty names, and NULL ones too, as a comparison with NULL is not
  // true in SQL. SUM over no rows is NULL, hence the COALESCE for the plays.
  const std::vector<std::pair<std::string, std::string>> figures = {
      {"tracks", "SELECT COUNT(*) FROM library_tracks" + where},
      {"albums", "SELECT COUNT(*) FROM library_albums" + where},
      {"artists", "SELECT COUNT(*) FROM library_artists" + where},
      {"genres", "SELECT COUNT(DISTINCT cache_genre) FROM library_tracks" + where + " AND cache_genre != ''"},
      {"plays", "SELECT COALESCE(SUM(play_count), 0) FROM library_tracks" + where},
  };
  for (const auto& [figure, sql] : figures)
    EXPECT_EQ(numbers(shown(figure)), std::vector<std::int64_t>{number(sql)})
        << figure << ": " << shown(figure);

  // The size on disk in the page's units: one decimal below 10, none above.
  double value = static_cast<double>(on_disk.bytes);
  // Divides by 1024 until the value is below it, stopping at the last unit: 5 242 880 bytes take
  // two steps and give 5 with unit 2, "Mo".
  int unit = 0;
  while (value >= 1024 && unit < 4) value /= 1024, ++unit;
  const std::vector<std::string> units = {"o", "Ko", "Mo", "Go", "To"};
  std::string size = shown("size");
  EXPECT_TRUE(size.ends_with(" " + units[unit])) << size;
  // The page writes a decimal comma, at which std::stod would stop and lose the decimals. Once
  // replaced, "3,4 Mo" reads as 3.4 and the unit after it is ignored.
  for (char& c : size) c = c == ',' ? '.' : c;
  // The tolerance is half of the last digit shown plus a small margin: 3.44 shown as 3,4 is off by
  // 0.04, within 0.051, and 12.4 shown as 12 is off by 0.4, within 0.51.
  EXPECT_NEAR(std::stod(size), value, value < 10 ? 0.051 : 0.51) << shown("size") << " for " << on_disk.bytes;

  // The duration in whole minutes.
  const double seconds = std::stod(database_text(
      database(), "SELECT CAST(COALESCE(SUM(duration), 0) AS REAL) FROM library_tracks" + where));
  // Rounds to the nearest minute, halves upwards: 150 s is 2.5 minutes and gives 3.
  const std::int64_t minutes = std::llround(seconds / 60);
  // The next check expects a single number on the page, the minutes, so the total has to stay
  // under an hour. Longer fixtures would stop here.
  ASSERT_LT(minutes, 60);
  EXPECT_EQ(numbers(shown("duration")), std::vector<std::int64_t>{minutes}) << shown("duration");
  EXPECT_NE(shown("bitrate"), "—");

  // Every file is a FLAC.
  EXPECT_EQ(js("return [...document.querySelectorAll('[data-stats-legend=\"formats\"]')].map((l) => "
               "l.textContent.replace(/\\s+/g, ' ').trim())"),
            Json::array({"FLAC 100 %"}));
  EXPECT_TRUE(js("return !!document.querySelector('[data-stats-ring=\"formats\"] [data-stats-arc=\"FLAC\"]')")
                  .get<bool>());

  // The 24-bit files are Hi-Res, the 16-bit ones lossless, none lossy.
  ASSERT_GT(on_disk.deep, 0);
  // Both depths must be present, or the Hi-Res and lossless checks below would compare zeros and
  // expect arcs for empty groups.
  ASSERT_GT(on_disk.shallow, 0);
  EXPECT_EQ(on_disk.deep + on_disk.shallow, on_disk.count);
  EXPECT_EQ(number("SELECT COUNT(*) FROM library_tracks" + where + " AND cache_bits_per_sample >= 24"),
            on_disk.deep);
  const std::vector<std::pair<std::string, std::int64_t>> quality = {
      {"hires", on_disk.deep}, {"lossless", on_disk.shallow}, {"lossy", 0}};
  for (const auto& [name, n] : quality) {
    const std::string legend = text_of("[data-stats-quality=\"" + name + "\"]");
    // The last number is the count. The Hi-Res legend has an earlier one in its own label,
    // "24bit", so front() would give 24 there.
    EXPECT_EQ(numbers(legend).back(), n) << name << ": " << legend;
  }
  EXPECT_NE(text_of("[data-stats-quality=\"hires\"]").find("Hi-Res (24bit+)"), std::string::npos);
  for (const std::string name : {"hires", "lossless"})
    EXPECT_TRUE(js("return !!document.querySelector('[data-stats-ring=\"quality\"] [data-stats-arc=\"" +
                   name + "\"]')")
                    .get<bool>())
        << name;
}

// Each theme gets a shot of the top of the home page and one of the newest albums. Pixels are
// measured in the saved file and positions in the live page, so each measurement has to come
// before the next scroll.
TEST_F(UiHomeWindow, ScreensInBothThemes) {
  ASSERT_NO_FATAL_FAILURE(history());
  const std::string red = path_of(database(), "Rouge");
  reload("/", "[data-home]");
  ASSERT_TRUE(wait_for_resume(*harness_, red));
  // The backdrop and the cover of the featured file have loaded.
  const std::string loaded =
      "return [...document.querySelectorAll('[data-home-featured] img')].length >= 2 &&"
      " [...document.querySelectorAll('[data-home-featured] img')].every((i) => i.complete && i.naturalWidth "
      "> 0)";
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    set_theme(theme);
    // The pass for the previous theme left the page further down; without this the featured block
    // could be out of the second shot.
    js("document.querySelector('[data-page-area]')?.scrollTo(0, 0); window.scrollTo(0, 0)");
    ASSERT_TRUE(wait(loaded)) << js("return document.querySelector('[data-home-featured]').outerHTML").dump();
    const fs::path file = shot("home-" + theme);
    expect_drawn(file, "[data-home-featured]");
    expect_drawn(file, "[data-home-header]");
    // The right end of the featured block shows the red cover's blur, not the bare card.
    const ElementShot corner =
        area(file,
             "const f = document.querySelector('[data-home-featured]').getBoundingClientRect();"
             " return {x: f.right - 64, y: f.bottom - 44, w: 48, h: 28};");
    // The colour means something only if the rectangle was inside the shot, so this must stop the
    // test before the mean is read. The area is 48 × 28 pixels and ends 16 pixels from the block's
    // right and bottom edges.
    ASSERT_TRUE(corner.found && corner.on_screen) << corner.describe();
    // Measures how far red exceeds the stronger of the other two channels. A mean of (120, 60, 50)
    // gives 60 and passes; a grey, light or dark, gives about 0, so one threshold serves both
    // themes.
    EXPECT_GT(corner.mean.r - std::max(corner.mean.g, corner.mean.b), 40)
        << "backdrop: " << corner.describe();

    // Further down: the genres and the newest albums with their covers.
    js("document.querySelector('[data-home-added]').scrollIntoView({block: 'end'})");
    // Waits until the scroll has brought the block's lower edge into view, with 1 pixel allowed
    // for fractional positions, and until each picture is decoded and flagged as loaded by the
    // page. A shot taken sooner could miss covers.
    ASSERT_TRUE(
        wait("const a = document.querySelector('[data-home-added]').getBoundingClientRect();"
             " return a.bottom <= innerHeight + 1 && [...document.querySelectorAll('[data-home-added] img')]"
             ".every((i) => i.complete && i.naturalWidth > 0 && i.dataset.coverLoaded === 'true')"));
    const fs::path lower = shot("home-added-" + theme);
    expect_drawn(lower, "[data-home-added]");
    js("document.querySelector('[data-home-header]').scrollIntoView({block: 'start'})");
  }

  set_theme("dark");
  navigate("/stats");
  ASSERT_TRUE(wait("return !!document.querySelector('[data-stats-ring=\"quality\"] [data-stats-arc]')"));
  const fs::path file = shot("stats-dark");
  expect_drawn(file, "[data-stats-figures]");
  // FLAC and Hi-Res share a colour but sit on different rings; on the quality ring the two arcs
  // differ, so swapped arcs would be caught.
  const std::vector<std::tuple<std::string, std::string, std::string>> arcs = {
      {"formats", "FLAC", "#22c55e"}, {"quality", "hires", "#22c55e"}, {"quality", "lossless", "#3b82f6"}};
  for (const auto& [ring, arc, colour] : arcs) {
    const ElementShot spot = arc_spot(file, ring, arc);
    ASSERT_TRUE(spot.found && spot.on_screen) << ring << " " << arc << ": " << spot.describe();
    EXPECT_LT(colour_distance(spot.mean, hex_colour(colour)), 40)
        << ring << " " << arc << ": " << spot.describe();
  }
}

// Last: it leaves the suite on another profile until it switches back.
TEST_F(UiHomeWindow, AProfileWithoutLibrarySeesTheWelcome) {
  const Json made =
      page_invoke(*harness_, "create_profile",
                  {{"payload", {{"name", "Invité"}, {"avatar", nullptr}, {"color", "violet"}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const std::int64_t id = made["ok"]["id"].get<std::int64_t>();
  // Goes through the menu as a user would, then waits for the store to hold the new profile and
  // for the tiles to be gone, so that the next step doesn't act on the closing chooser. The
  // trailing () ends the subscription as soon as the value has been read.
  const auto choose = [&](std::int64_t profil) {
    click("[data-profile-menu-button]");
    click("[data-change-profile]");
    click("[data-profile-tile=\"" + std::to_string(profil) + "\"] [data-choose-profile]");
    ASSERT_TRUE(
        wait("let s = null; window.__kvAutomation.profilSelector.subscribe((v) => (s = v))();"
             " return s.profilSelected?.id === " +
             std::to_string(profil) + " && !document.querySelector('[data-profile-tiles]')"));
  };
  // The profile was created by a direct command, so the page is loaded again for its list of
  // profiles to include the new one.
  reload("/", "[data-home]");
  ASSERT_NO_FATAL_FAILURE(choose(id));
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-home][data-home-empty=\"true\"] [data-home-welcome]')"))
      << text_of("[data-home]");
  EXPECT_TRUE(text_of("[data-home-greeting]").ends_with(", Invité")) << text_of("[data-home-greeting]");
  EXPECT_FALSE(js("return !!document.querySelector('[data-home-count]')").get<bool>());
  EXPECT_TRUE(js("return !!document.querySelector('[data-welcome-just-play]')").get<bool>());
  const Json sections =
      js("return [...document.querySelectorAll('[data-welcome-section]')].map((s) => "
         "[s.dataset.welcomeSection, s.getAttribute('href')])");
  // The loop below would pass without checking anything if the list were empty.
  ASSERT_FALSE(sections.empty());
  for (const Json& s : sections) {
    EXPECT_NE(s[0], "playlists");
    EXPECT_EQ(s[1], "/import?section=" + s[0].get<std::string>());
  }
  const fs::path file = shot("welcome");
  expect_drawn(file, "[data-home-welcome]");

  // Back to the profile that owns the library; the wait makes sure the page has followed before
  // the test ends.
  ASSERT_NO_FATAL_FAILURE(choose(1));
  EXPECT_TRUE(wait("return document.querySelector('[data-home]')?.dataset.homeEmpty === 'false'"));
}

// The resume button on a null sink: the file plays from its saved position.
class UiHomeSoundWindow : public SoundWindowTest {
 protected:
  // This fixture has its own window and database, so nothing imported or played by UiHomeWindow
  // exists here and the test makes its own library and history.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_window(two_sinks()));
    ASSERT_NO_FATAL_FAILURE(in_french());
  }
  fs::path database() { return harness_->environment().app_data_dir() / "kalvestra.db"; }
};

TEST_F(UiHomeSoundWindow, ResumeStartsTheFileAtItsSavedPosition) {
  const fs::path folder = harness_->environment().root() / "music";
  // Two tracks are enough: the red one to resume and the first sample as the earlier play.
  ASSERT_EQ(write_tracks(folder, {red_hires_track(), sample_tracks().front()}), "");
  std::string error;
  ASSERT_GT(import_library(*harness_, "Collection", folder, &error), 0) << error;
  const std::string red = path_of(database(), "Rouge");
  ASSERT_EQ(play_history(*harness_, database(), path_of(database(), "Salt Wind"), red), "");

  page().refresh();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  page().execute("window.__kvAutomation.navigate('/')");
  ASSERT_TRUE(wait_for_resume(*harness_, red)) << text("[data-home]");
  // The player's own seeks, with their positions.
  page().execute(
      "const S = window.__kvAutomation.player.playerService, seek = S.seekTo; window.__kvSeeks = [];"
      "S.seekTo = (p) => { window.__kvSeeks.push(p); return seek(p); };");
  // The recorder of seeks must be in place before this click, and after the refresh, which would
  // have discarded it.
  click("[data-home-main]");
  ASSERT_TRUE(harness_->wait_for_script(
      "return window.__kvCallJournal.some((e) => e.name === 'seek_to' && e.outcome === 'ok')", 60s))
      << page().execute("return window.__kvAutomation.player.player.get()").dump();
  // Comparing the whole array also shows that the player asked for one seek only, straight to the
  // saved second.
  EXPECT_EQ(page().execute("return window.__kvSeeks"), Json::array({20}));
  // From 20 s on: it never plays through the seconds before (the start before the seek is short).
  double at = -1;
  // Readings above 3 s and under 19 s, where the file should never be. Readings of 0.2 then 20.1
  // leave it empty, as the short start before the seek is allowed; 0.2, 4.0, 5.0 puts two in it
  // and fails.
  std::vector<double> before;
  EXPECT_TRUE(wait_until(
      [&] {
        // `at` outlives the lambda so that the last reading can be printed on a timeout and
        // bounded afterwards.
        at = position();
        if (at > 3 && at < 19) before.push_back(at);
        return at >= 19;
      },
      event_deadline, 100ms))
      << at;
  // The wait accepts anything from 19 s on; this upper bound rejects a jump well past the saved
  // position.
  EXPECT_LE(at, 26);
  // The message is built only when the check fails, that is when the list holds something, so
  // front() is never called on an empty vector.
  EXPECT_TRUE(before.empty()) << before.size() << " readings before 19 s, first " << before.front();
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.player.get().status"), "playing");
  EXPECT_EQ(page().execute("return window.__kvAutomation.player.player.get().pathFile"), red);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
