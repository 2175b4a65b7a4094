// Online album completion in the real window against the real backend and a
// loopback stand-in of MusicBrainz and the Cover Art Archive: an album of one
// FLAC and one MP3 without year, genre, composer or cover, open in the tag
// editor. The dialog marks the fitting edition best; Continuer, "Compléter les
// vides" and Appliquer fill the workshop in one undo step, which one Ctrl+Z
// takes back; filled again and written with Ctrl+S, mutagen reads the filled
// fields and the front cover, the titles unchanged. One loose MP3 is filled
// from an online track through the single-file editor's "En ligne" bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder of the album inside the library folder. flac(), mp3() and the track given to
// sample_library are all built from it, so the FLAC and the copied MP3 end up side by side.
const std::string album_dir = "Vera Lind - Night Trains";

// Describes an MP3 whose ID3v2.4 tag holds four text frames: title, artist, album and track
// number. Genre, date, composer, album artist and picture are left out, because those are the gaps
// the tests expect to see filled. An empty `album` still writes a TALB frame, with empty text.
AudioFixture mp3_fixture(const std::string& title, const std::string& album, int number) {
  AudioFixture f;
  f.codec = "libmp3lame";
  f.extension = "mp3";
  f.codec_args = {"-b:a", "128k"};
  f.tag_mode = "id3";
  // The tag description travels as JSON text. Json::array is spelled out because a braced list of
  // string-led pairs would become an object instead of a list.
  f.tag_spec = Json{{"version", 4},
                    {"frames", Json::array({{{"id", "TIT2"}, {"text", {title}}},
                                            {{"id", "TPE1"}, {"text", {"Vera Lind"}}},
                                            {{"id", "TALB"}, {"text", {album}}},
                                            {{"id", "TRCK"}, {"text", {std::to_string(number)}}}})}}
                   .dump();
  // One zero is put before the number, so 2 and "Second Wind" give "02 Second Wind.mp3"; this
  // suits numbers up to 9. import_album copies the result to a path of its own.
  f.name = "0" + std::to_string(number) + " " + title + ".mp3";
  return f;
}

// An artist credit as MusicBrainz sends it: a list of names, each with the text that joins it to
// the next. With one artist the join text is empty, so the credit reads as the bare name.
Json credit(const std::string& name) {
  return Json::array({{{"name", name}, {"joinphrase", ""}}});
}

// One track of a release answer. The composer is not a field of the track: it is reached from the
// recording through its "work" relation, then through that work's "composer" relation to the
// artist. The tests find "Ada Quill" in the files only if both steps are followed. The length is
// in milliseconds, so 1000 is one second.
Json mb_track(int position, const std::string& id, const std::string& title) {
  const Json work = {
      {"relations", Json::array({{{"type", "composer"}, {"artist", {{"name", "Ada Quill"}}}}})}};
  return {
      {"position", position},
      {"title", title},
      {"length", 1000},
      {"recording", {{"id", id}, {"relations", Json::array({{{"target-type", "work"}, {"work", work}}})}}}};
}

// Both tests need the same library, so each starts with import_album, then builds its own fake
// catalogue and hands it to use_catalogue before the first lookup in the page.
class UiTagCompletionWindow : public LibraryWindowTest<UiTagCompletionWindow> {
 protected:
  // Must stay equal to the `file` given to sample_library in import_album, since the tests use
  // this path to find the file in the workshop state and to read it back.
  fs::path flac() { return folder() / album_dir / "01 First Light.flac"; }
  fs::path mp3() { return folder() / album_dir / "02 Second Wind.mp3"; }
  // A loose MP3 for the track lookup, tagged with a title and an artist only.
  fs::path single() { return folder() / "Vera Lind - Loose" / "03 Third Rail.mp3"; }

  // The sample library with the album and the loose MP3, imported once.
  void import_album() {
    // Either test may run first or alone, so both call this, and a library that is already there
    // is kept.
    if (library_id_ > 0) return;
    // The MP3s are put in place before sample_library runs, so they are on disk when the library
    // is made. The loose one gets an empty album, which leaves that field for the track lookup to
    // fill.
    for (const auto& [file, fixture] : {std::pair{mp3(), mp3_fixture("Second Wind", "Night Trains", 2)},
                                        std::pair{single(), mp3_fixture("Third Rail", "", 3)}}) {
      std::string error;
      // An empty path means failure, with the reason in `error`. A failed ASSERT leaves this
      // method but not the test that called it, which is why the tests check HasFatalFailure
      // straight after.
      const fs::path made = make_audio_fixture(fixture, &error);
      ASSERT_FALSE(made.empty()) << error;
      fs::create_directories(file.parent_path());
      // Overwriting lets a file already at that path be replaced instead of making the copy fail.
      fs::copy_file(made, file, fs::copy_options::overwrite_existing);
    }
    MusicTrack first;
    first.file = album_dir + "/01 First Light.flac";
    first.title = "First Light";
    first.artist = "Vera Lind";
    first.album = "Night Trains";
    // Date and genre are emptied on purpose: "Compléter les vides" is expected to add both to this
    // file, and a value here would leave nothing to fill.
    first.date = "";
    first.genre = "";
    ASSERT_GT(sample_library({first}), 0);
    refresh_libraries();
  }

  // Points MusicBrainz, the Cover Art Archive and Deezer at `fake`.
  void use_catalogue(const FakeCatalogue& fake) {
    // Each service gets its own prefix under the one loopback address. The route keys in the tests
    // carry the same prefixes, for example "/caa/release/rel-nt/front-1200", so changing one here
    // means changing the routes too.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"musicbrainz_api_base", fake.base() + "/ws/2"},
                                                          {"coverartarchive_base", fake.base() + "/caa"},
                                                          {"deezer_api_base", fake.base() + "/deezer"}}) {
      const Json set = page_invoke(*harness_, "set_setting", {{"key", key}, {"value", value}});
      ASSERT_TRUE(set.contains("ok")) << set.dump();
    }
  }

  // The full answer for the edition "rel-nt", with the tracks chosen by the caller: two for the
  // album, three for the loose file. The values differ in form from what the tests expect in the
  // tags: the date "2011-05-02" has to arrive as the year "2011", and the genre "folk" as "Folk".
  static Json release(const Json& tracks) {
    return {{"id", "rel-nt"},
            {"title", "Night Trains"},
            {"artist-credit", credit("Vera Lind")},
            {"date", "2011-05-02"},
            {"genres", Json::array({{{"name", "folk"}, {"count", 4}}})},
            {"cover-art-archive", {{"front", true}}},
            {"media", Json::array({{{"position", 1}, {"format", "CD"}, {"tracks", tracks}}})}};
  }
};

// The completion is run twice by the `complete` lambda: the first pass is inspected in the
// workshop and undone, the second is saved and read back from disk.
TEST_F(UiTagCompletionWindow, AlbumFilledFromOneEditionAndWritten) {
  import_album();
  if (HasFatalFailure()) return;

  // Declared before the fake that works in it, so the folder is removed after the fake is
  // destroyed.
  TempDir dir;
  FakeCatalogue fake(dir.path());
  const fs::path cover = dir.path() / "front.png";
  // magick hands back an error text, so an empty string means the image was made.
  ASSERT_EQ(magick({"-size", "500x500", "xc:#2a6f97", cover.string()}), "");
  const Json album =
      release(Json::array({mb_track(1, "r1", "First Light"), mb_track(2, "r2", "Second Wind")}));
  // A search hit carries a track count but no track list; the tracks come from the separate
  // release route.
  auto release_hit = [](const char* id, const char* title, int count) {
    return Json{
        {"id", id},       {"title", title}, {"artist-credit", credit("Vera Lind")}, {"track-count", count},
        {"date", "2011"}, {"country", "SE"}};
  };
  // The search lists the four-track Deluxe edition first and the fitting two-track one second, so
  // taking the first hit would fail the test. A release route and a cover route exist for "rel-nt"
  // alone.
  fake.set_fixture(Json{{"routes",
                         {{"/ws/2/release",
                           {{"json",
                             {{"releases", Json::array({release_hit("rel-dx", "Night Trains (Deluxe)", 4),
                                                        release_hit("rel-nt", "Night Trains", 2)})}}}}},
                          {"/ws/2/release/rel-nt", {{"json", album}}},
                          {"/caa/release/rel-nt/front-1200",
                           {{"file", cover.string()}, {"headers", {{"Content-Type", "image/png"}}}}}}}});
  use_catalogue(fake);
  if (HasFatalFailure()) return;

  // The album in the tag editor, both files selected as loaded.
  page().execute(
      "localStorage.setItem('tags:source', 'musicbrainz'); window.__kvAutomation.tags.tagWorkshop.clear()");
  const std::string album_id = database_text(
      database(), "SELECT id FROM library_albums WHERE library_id = " + std::to_string(library_id_) +
                      " AND title = 'Night Trains'");
  // Checked before use, because an empty id would open the tag editor on no particular album.
  ASSERT_FALSE(album_id.empty());
  navigate("/library/" + std::to_string(library_id_) + "/tags?album=" + album_id);
  // Two selected rows show that the FLAC and the MP3 were grouped into one album, and that the
  // completion will work on both.
  ASSERT_TRUE(
      harness_->wait_for_script("return document.querySelectorAll('[data-row][data-selected]').length === 2"))
      << navigation_state() << harness_->environment().logs();

  // Tags, Compléter en ligne; the fitting edition marked best; Continuer, "Compléter les vides", Appliquer.
  const auto complete = [&](const std::string& shot) {
    // A failed ASSERT in here leaves the lambda only, so its calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    page().execute("document.querySelector('[data-menu-button=\"tags\"]').click()");
    ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-menu-entry=\"online\"]')"));
    page().execute("document.querySelector('[data-menu-entry=\"online\"]').click()");
    // Waits for the badge inside the fitting edition, not just for its card, since the badge is
    // what the next checks are about.
    ASSERT_TRUE(harness_->wait_for_script(
        "return !!document.querySelector('[data-album-hit=\"rel-nt\"] [data-best]')", 120s))
        << harness_->environment().logs();
    // There is one badge in the whole list, and the edition that bears it is already selected, so
    // Continuer can be clicked without choosing a hit.
    EXPECT_EQ(page().execute("return document.querySelectorAll('[data-best]').length"), 1);
    EXPECT_EQ(
        page().execute(
            "return document.querySelector('[data-album-hit=\"rel-nt\"]').getAttribute('aria-checked')"),
        "true");
    // The second pass gives an empty name and so takes no pictures over those of the first.
    if (!shot.empty()) window_screenshot(harness_->environment(), page(), "ui_tag_completion", shot);
    page().execute("document.querySelector('[data-match-continue]').click()");
    // The second step counts as ready once its cover row is marked too, because the cover is
    // expected among the applied values.
    ASSERT_TRUE(harness_->wait_for_script(
        "return document.querySelector('[data-album-match]')?.dataset.step === '2' &&"
        " document.querySelector('[data-cover-row]')?.dataset.mark === 'on'",
        120s))
        << harness_->environment().logs();
    page().execute("document.querySelector('[data-mode=\"fill\"]').click()");
    // The number of values is left open, but the number of files must be 2.
    ASSERT_TRUE(harness_->wait_for_script(
        "return /^\\d+ valeurs sur 2 "
        "fichiers/.test(document.querySelector('[data-fields-footer]').textContent.trim())",
        60s));
    if (!shot.empty()) window_screenshot(harness_->environment(), page(), "ui_tag_completion", "fields-step");
    page().execute("document.querySelector('[data-match-apply]').click()");
    ASSERT_TRUE(harness_->wait_for_script("return !document.querySelector('[data-album-match]')", 60s));
  };
  // Reads the store once: subscribing delivers the current state at once, and the returned
  // function is called immediately to unsubscribe. The files are keyed by path, so the checks can
  // look them up with flac() and mp3().
  const char* workshop_state =
      "const w = window.__kvAutomation.tags.tagWorkshop; let s; w.subscribe((v) => (s = v))();"
      "return {undo: s.undoCount, files: Object.fromEntries(s.files.map((f) => [f.path, {edits: f.edits, "
      "cover: "
      "f.pendingCover}]))}";
  ASSERT_NO_FATAL_FAILURE(complete("edition-step"));
  EXPECT_TRUE(harness_->wait_for_script(
      "return /^\\d+ valeurs complétées sur 2 "
      "fichiers$/.test(document.querySelector('[data-notice-text]')?.textContent)"));
  const Json ws = page().execute(workshop_state);
  // Every field and the cover, over both files, must count as a single step.
  EXPECT_EQ(ws["undo"], 1) << ws.dump();
  const Json flac_edits = ws["files"][flac().string()]["edits"];
  // A missing field reads as an empty string and fails the comparison with the whole state
  // printed, rather than throwing.
  EXPECT_EQ(flac_edits.value("year", ""), "2011") << ws.dump();
  EXPECT_EQ(flac_edits.value("genre", ""), "Folk") << ws.dump();
  EXPECT_EQ(flac_edits.value("composer", ""), "Ada Quill") << ws.dump();
  // The title was there already, so filling the gaps must not list it as an edit.
  EXPECT_FALSE(flac_edits.contains("title")) << ws.dump();
  const Json picked_cover = ws["files"][mp3().string()]["cover"];
  ASSERT_TRUE(picked_cover.is_object()) << ws.dump();
  EXPECT_TRUE(picked_cover["path"].get<std::string>().find("kalvestra-cover-") != std::string::npos);

  // One Ctrl+Z in the page takes every filled value back.
  page().execute("document.activeElement?.blur()");
  page().press_keys({"\uE009", "z"});
  ASSERT_TRUE(harness_->wait_for_script("return !document.querySelector('[data-changes-chip]')"));
  const Json undone = page().execute(workshop_state);
  // The comparison is exact: an edit or a cover left behind in either file fails it.
  for (const fs::path& file : {flac(), mp3()})
    EXPECT_EQ(undone["files"][file.string()], Json({{"edits", Json::object()}, {"cover", nullptr}}))
        << undone.dump();

  // Filled again, then written with Ctrl+S.
  ASSERT_NO_FATAL_FAILURE(complete(""));
  page().execute("document.activeElement?.blur()");
  page().press_keys({"\uE009", "s"});
  // Waits for a finished report with both files written. If one of them fails, the condition is
  // not met and the test ends at the time limit with the logs.
  ASSERT_TRUE(harness_->wait_for_script(
      "const b = window.__kvAutomation.tags.batchStore; let s; b.subscribe((v) => (s = v))();"
      "return !!s.report && !s.running && s.report.succeeded === 2",
      120s))
      << harness_->environment().logs();

  // Mutagen reads the files apart from the application. FLAC uses Vorbis comment names such as
  // GENRE; the MP3 below uses ID3 frames, TCON for the genre, TDRC for the date and TCOM for the
  // composer.
  const Json flac_read = Json::parse(mutagen_read(flac()));
  EXPECT_EQ(mutagen_tag_value(flac_read, "TITLE"), "First Light") << flac_read.dump();
  EXPECT_EQ(mutagen_tag_value(flac_read, "GENRE"), "Folk") << flac_read.dump();
  EXPECT_EQ(mutagen_tag_value(flac_read, "DATE"), "2011") << flac_read.dump();
  EXPECT_EQ(mutagen_tag_value(flac_read, "COMPOSER"), "Ada Quill") << flac_read.dump();
  EXPECT_TRUE(mutagen_has_front_cover(flac_read)) << flac_read.dump();
  const Json mp3_read = Json::parse(mutagen_read(mp3()));
  EXPECT_EQ(mutagen_tag_value(mp3_read, "TIT2"), "Second Wind") << mp3_read.dump();
  EXPECT_EQ(mutagen_tag_value(mp3_read, "TCON"), "Folk") << mp3_read.dump();
  EXPECT_EQ(mutagen_tag_value(mp3_read, "TDRC"), "2011") << mp3_read.dump();
  EXPECT_EQ(mutagen_tag_value(mp3_read, "TCOM"), "Ada Quill") << mp3_read.dump();
  // TPE2 is the album artist, which the MP3 did not have before; it comes from the release's
  // credit.
  EXPECT_EQ(mutagen_tag_value(mp3_read, "TPE2"), "Vera Lind") << mp3_read.dump();
  EXPECT_TRUE(mutagen_has_front_cover(mp3_read)) << mp3_read.dump();
}

// The lookup goes by recording instead of by album: search, choose a hit, compare, apply to the
// form, then save.
TEST_F(UiTagCompletionWindow, TrackLookupFillsOneMp3) {
  import_album();
  if (HasFatalFailure()) return;

  TempDir dir;
  FakeCatalogue fake(dir.path());
  const fs::path cover = dir.path() / "front.png";
  ASSERT_EQ(magick({"-size", "400x400", "xc:#97512a", cover.string()}), "");
  // The hit names the release it appears on; the page joins both ids into the key "r3@rel-nt" used
  // below.
  const Json recording = {{"id", "r3"},
                          {"title", "Third Rail"},
                          {"length", 1000},
                          {"artist-credit", credit("Vera Lind")},
                          {"releases", Json::array({{{"id", "rel-nt"}, {"title", "Night Trains"}}})}};
  fake.set_fixture(Json{
      {"routes",
       {{"/ws/2/recording", {{"json", {{"recordings", Json::array({recording})}}}}},
        {"/ws/2/release/rel-nt",
         {{"json", release(Json::array({mb_track(1, "r1", "First Light"), mb_track(2, "r2", "Second Wind"),
                                        mb_track(3, "r3", "Third Rail")}))}}},
        {"/caa/release/rel-nt/front-1200",
         {{"file", cover.string()}, {"headers", {{"Content-Type", "image/png"}}}}}}}});
  // Needed again in this test, because its fake has its own address and one from another test ends
  // with that test.
  use_catalogue(fake);
  if (HasFatalFailure()) return;

  // The single-file editor from the track page, its "En ligne" bar open.
  page().execute("localStorage.setItem('tags:source', 'musicbrainz')");
  // The path is kept in library_files, while the track page wants the id of the library_tracks
  // row, hence the join.
  const std::string track = database_text(
      database(),
      "SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE f.path = '" +
          single().string() + "'");
  ASSERT_FALSE(track.empty());
  navigate("/library/" + std::to_string(library_id_) + "/tracks/" + track);
  ASSERT_TRUE(harness_->wait_for_script("return !!document.querySelector('[data-track-edit]')"))
      << navigation_state();
  page().execute("document.querySelector('[data-track-edit]').click()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return !!document.querySelector('[data-online-open]') && !document.querySelector('[data-tag-loading]')"))
      << harness_->environment().logs();
  page().execute("document.querySelector('[data-online-open]').click()");
  ASSERT_TRUE(
      harness_->wait_for_script("return !!document.querySelector('[data-track-hit=\"r3@rel-nt\"]')", 120s))
      << harness_->environment().logs();
  // The search text is already filled in from the file's own tags, artist first and then title.
  EXPECT_EQ(page().execute("return document.querySelector('[data-track-query]').value"),
            "Vera Lind Third Rail");
  page().execute("document.querySelector('[data-track-hit=\"r3@rel-nt\"]').click()");
  ASSERT_TRUE(harness_->wait_for_script(
      "return document.querySelector('[data-compare-cover]')?.dataset.ticked === 'true'", 120s))
      << harness_->environment().logs();
  // The rows ticked without any click are the fields the file lacks; title and artist are not
  // among them. The array is compared in page order, so moving a row in the dialog changes this
  // expectation.
  EXPECT_EQ(
      page().execute("return [...document.querySelectorAll('[data-compare-row][data-ticked=\"true\"]')]"
                     ".map((e) => e.dataset.compareRow)"),
      Json::array({"album", "album_artist", "year", "genre", "total_tracks", "disc_number", "composer"}));
  window_screenshot(harness_->environment(), page(), "ui_tag_completion", "track-compare");

  // Appliquer fills the form and puts the cover first; Sauvegarder writes the file.
  page().execute("document.querySelector('[data-compare-apply]').click()");
  // Waits for the hit list to go and for a filled value to appear, so the form is read after the
  // apply has taken effect.
  ASSERT_TRUE(harness_->wait_for_script(
      "return !document.querySelector('[data-track-hit]') &&"
      " document.querySelector('[data-tag-input=\"composer\"]')?.value === 'Ada Quill'",
      60s));
  EXPECT_EQ(page().execute("return document.querySelector('[data-tag-input=\"album\"]').value"),
            "Night Trains");
  // Picture type 3 means front cover in both ID3 and FLAC; querySelector takes the first row,
  // which has to be the new cover.
  EXPECT_EQ(page().execute("return document.querySelector('[data-image-row]')?.dataset.pictureType"), "3");
  window_screenshot(harness_->environment(), page(), "ui_tag_completion", "track-filled");
  page().execute("document.querySelector('[data-tag-submit]').click()");
  // The error text after the assertion is fetched from the page only when the wait fails.
  ASSERT_TRUE(harness_->wait_for_script(
      "return !document.querySelector('[data-popin]') && [...document.querySelectorAll('[data-toast]')]"
      ".some((t) => t.textContent.includes('Tags enregistrés'))",
      60s))
      << page().execute("return document.querySelector('[data-tag-error]')?.textContent ?? ''").dump();

  // The title has to survive the save, while the album, empty before, now carries the release's
  // name.
  const Json read = Json::parse(mutagen_read(single()));
  EXPECT_EQ(mutagen_tag_value(read, "TIT2"), "Third Rail") << read.dump();
  EXPECT_EQ(mutagen_tag_value(read, "TALB"), "Night Trains") << read.dump();
  EXPECT_EQ(mutagen_tag_value(read, "TCOM"), "Ada Quill") << read.dump();
  EXPECT_EQ(mutagen_tag_value(read, "TCON"), "Folk") << read.dump();
  EXPECT_EQ(mutagen_tag_value(read, "TDRC"), "2011") << read.dump();
  EXPECT_TRUE(mutagen_has_front_cover(read)) << read.dump();
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
