// The tag dialogs in the real window against the real backend, over the
// sample library and an album of FLAC and MP3 files with covers, a FLAC with
// only a folder cover and a WAV: the row menu offers tag editing for the
// writable formats only; the single-file editor, opened from the track page,
// writes a new title, removes the comment and replaces the pictures chosen
// through the real file dialog, the audio untouched; the multi-file editor
// numbers three tracks and sets their genre in one batch; a file with only a
// folder cover takes one embedded front cover; the album menu takes a cover
// from a file and from a Deezer search served on loopback; a title saved from
// an album page shows at once in its rows, the player bar and the queue.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "helper/library/image_fetch.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/screenshot.hpp"
#include "support/service.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Title of the three-track album; the SQL lookups and the Deezer query below use it as well.
const std::string album = "Salt Letters";
const std::string album_dir = "Iris Dahl - Salt Letters";

// Describes one album track. The file name is made from number, title and format, so (2,
// "Lantern", "mp3") gives "Iris Dahl - Salt Letters/02 Lantern.mp3", and the path helpers of the
// fixture rely on that form. The bit depth is 16 for FLAC and 0 for MP3, which has none.
MusicTrack dialog_track(int number, const std::string& title, const std::string& format) {
  MusicTrack t;
  t.format = format;
  t.title = title;
  t.artist = "Iris Dahl";
  t.album = album;
  t.track = number;
  // Gives the track an embedded cover; the single-file editor is expected to open with exactly
  // that one picture.
  t.cover = true;
  t.cover_colour = "#8a2be2";
  t.genre = "Folk";
  t.bits = format == "flac" ? 16 : 0;
  t.file = album_dir + "/0" + std::to_string(number) + " " + title + "." + format;
  return t;
}

std::vector<MusicTrack> dialog_tracks() {
  std::vector<MusicTrack> out = {dialog_track(1, "Harbour", "flac"), dialog_track(2, "Lantern", "mp3"),
                                 dialog_track(3, "Tideline", "mp3")};
  MusicTrack loose;
  loose.file = "Iris Dahl - Loose/01 Folder Song.flac";
  loose.title = "Folder Song";
  loose.artist = "Iris Dahl";
  loose.album = "Loose";
  loose.bits = 16;
  out.push_back(loose);
  return out;
}

// Looks for a tag name whatever its case in the file, as Vorbis comment names may be written
// either way. `name` itself must be given in upper case. Each entry of "tags" starts with its
// name.
bool has_tag(const Json& read, const std::string& name) {
  for (const Json& t : read["tags"]) {
    std::string key = t[0].get<std::string>();
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == name) return true;
  }
  return false;
}

// The pictures as "type mime", in order.
std::vector<std::string> pictures_of(const Json& read) {
  std::vector<std::string> out;
  // The type is dumped as a number, so a PNG front cover reads "3 image/png".
  for (const Json& p : read["pictures"]) out.push_back(p["type"].dump() + " " + p["mime"].get<std::string>());
  return out;
}

// library() hands back a library that is already imported, so a test may meet files that an
// earlier one has edited. The edits are kept apart: the single-file test renames Harbour and
// Lantern, the batch changes numbers and genre, and "Tideline" keeps its title for the album page
// test.
class UiTagDialogsWindow : public LibraryWindowTest<UiTagDialogsWindow> {
 protected:
  fs::path file(const std::string& relative) { return folder() / relative; }
  fs::path flac() { return file(album_dir + "/01 Harbour.flac"); }
  fs::path mp3() { return file(album_dir + "/02 Lantern.mp3"); }
  fs::path loose() { return file("Iris Dahl - Loose/01 Folder Song.flac"); }
  fs::path wav() { return file("Iris Dahl - Loose/02 Plain.wav"); }

  // Makes the library on the first call and returns its id; a value of 0 or less means failure,
  // which the tests assert on. The checks inside are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::int64_t library() {
    if (library_id_ > 0) return library_id_;
    std::string error;
    fs::create_directories(wav().parent_path());
    // sox writes one second of a 440 Hz sine as 16-bit stereo at 44.1 kHz. The WAV and the folder
    // cover are written before sample_library runs, so they are on disk when the library is made.
    const ProcessResult sox = run_process({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                           wav().string(), "synth", "1", "sine", "440"},
                                          isolated_env(folder()), 60s);
    EXPECT_EQ(sox.status, 0) << sox.err;
    EXPECT_EQ(magick({"-size", "300x300", "xc:#2e8b57", (loose().parent_path() / "cover.jpg").string()}), "");
    const std::int64_t id = sample_library(dialog_tracks());
    if (id > 0) refresh_libraries();
    return id;
  }

  // Finds the library_tracks id through the file's path, which has to match the stored one
  // exactly. The tests assert that the result is not empty before building a URL or a selector
  // from it.
  std::string track_id(const fs::path& path) {
    return database_text(database(),
                         "SELECT t.id FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                         "WHERE f.path = '" +
                             path.string() + "'");
  }
  // Uses library_id_, so library() has to be called first.
  std::string album_id() {
    return database_text(database(), "SELECT id FROM library_albums WHERE library_id = " +
                                         std::to_string(library_id_) + " AND title = '" + album + "'");
  }

  // `args` reach the script as arguments[0] and so on, which spares quoting paths and selectors
  // inside the script text.
  Json js(const std::string& script, const Json& args = Json::array()) {
    return page().execute(script, args);
  }
  bool wait(const std::string& script, std::chrono::milliseconds timeout = 60s) {
    return harness_->wait_for_script(script, timeout);
  }
  // The texts of all toasts on the page joined into one string, for failure messages.
  std::string toasts() {
    return js("return [...document.querySelectorAll('[data-toast]')].map((t) => t.textContent.trim()).join(' "
              "| ')")
        .dump();
  }

  // Sets an input's text as typing does (the page listens to input events).
  void type_into(const std::string& selector, const std::string& text) {
    // Setting `value` from a script fires no event by itself, so the input event is sent by hand;
    // without it the page would not learn of the change.
    js("const el = document.querySelector(arguments[0]); el.focus(); el.value = arguments[1];"
       "el.dispatchEvent(new Event('input', {bubbles: true}));",
       Json::array({selector, text}));
  }

  // Adds the picture at `png` through the editor's add button and the real file dialog.
  void add_picture(const fs::path& png, int count_after) {
    // `count_after` is the number of picture rows expected afterwards, not the number added. The
    // dialog is found by its title, so that text has to match the application's.
    js("document.querySelector('[data-tag-add]').click()");
    ASSERT_NO_FATAL_FAILURE(choose_in_file_dialog(*harness_, "Ajouter une image", png));
    ASSERT_TRUE(wait("return document.querySelectorAll('[data-image-row]').length === " +
                     std::to_string(count_after)))
        << js("return document.querySelector('[data-tag-error]')?.textContent ?? ''").dump();
  }

  void open_track_editor(const fs::path& path) {
    // Goes through the track page and its edit button, and returns once the title field is there
    // and loading has ended, so callers can read the fields at once.
    const std::string id = track_id(path);
    ASSERT_FALSE(id.empty()) << path;
    navigate("/library/" + std::to_string(library_id_) + "/tracks/" + id);
    ASSERT_TRUE(wait("return !!document.querySelector('[data-track-edit]')")) << navigation_state();
    js("document.querySelector('[data-track-edit]').click()");
    ASSERT_TRUE(
        wait("return !!document.querySelector('[data-tag-input=\"title\"]') &&"
             " !document.querySelector('[data-tag-loading]')"))
        << harness_->environment().logs();
  }
};

// The page asks the backend through can_write_tags whether the file's tags can be written. The
// test has to wait for that answer, or a missing entry for the WAV would prove nothing.
TEST_F(UiTagDialogsWindow, RowMenuOffersTagsForFlacAndMp3NotWav) {
  ASSERT_GT(library(), 0);
  navigate("/library/" + std::to_string(library_id_) + "/tracks");
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-track-row]').length > 0")) << navigation_state();
  for (const auto& [path, offered] :
       std::vector<std::pair<fs::path, bool>>{{flac(), true}, {mp3(), true}, {wav(), false}}) {
    const std::string id = track_id(path);
    ASSERT_FALSE(id.empty()) << path;
    const std::string row = "[data-track-row=\"" + id + "\"]";
    // The row is scrolled into view first, since the menu event below takes its coordinates from
    // the row's place on screen.
    ASSERT_TRUE(wait("const r = document.querySelector('" + row +
                     "'); r?.scrollIntoView({block: 'center'}); return !!r;"))
        << path;
    // Counts the can_write_tags calls made so far before opening the menu, so that the wait below
    // can tell a new call from those of earlier rows.
    js("window.__kvAsked = window.__kvCallJournal.filter((e) => e.name === 'can_write_tags').length;"
       "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
       "document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, "
       "cancelable: true,"
       " clientX: r.left + 40, clientY: r.top + r.height / 2}));",
       Json::array({row}));
    // Three things must hold: the menu is open, the journal has more can_write_tags calls than
    // before, and none of them is still pending.
    ASSERT_TRUE(
        wait("return !!document.querySelector('[data-row-menu]') && window.__kvCallJournal.filter((e) =>"
             " e.name === 'can_write_tags').length > window.__kvAsked && window.__kvCallJournal.every((e) =>"
             " e.name !== 'can_write_tags' || e.outcome !== 'pending')"))
        << path;
    // One frame after the answer, the entry is drawn or not.
    js("window.__kvFrame = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.__kvFrame "
       "= true; }));");
    // The flag is set in the second of two nested animation frames, so the frame of the first
    // callback has passed by then.
    ASSERT_TRUE(wait("return window.__kvFrame === true"));
    EXPECT_EQ(js("return !!document.querySelector('[data-row-menu] [data-menu-entry=\"tags\"]')"), offered)
        << path;
    if (offered) window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "row-menu");
    // The menu must be gone before the next row, or the next wait could find the old one.
    js("document.body.click()");
    ASSERT_TRUE(wait("return !document.querySelector('[data-row-menu]')"));
  }
}

// Runs the same edit on an MP3 and on a FLAC: new title, emptied comment, two pictures added and
// the old one removed. The order of the picture steps matters, because the expected list depends
// on it.
TEST_F(UiTagDialogsWindow, SingleFileEditorWritesTitleCommentAndPictures) {
  ASSERT_GT(library(), 0);
  TempDir dir;
  const fs::path first = dir.path() / "first.png";
  const fs::path second = dir.path() / "second.png";
  ASSERT_EQ(magick({"-size", "240x240", "xc:#ffa500", first.string()}), "");
  ASSERT_EQ(magick({"-size", "200x120", "xc:#1e90ff", second.string()}), "");

  for (const auto& [path, mp3_file] :
       std::vector<std::pair<fs::path, bool>>{{mp3(), true}, {flac(), false}}) {
    SCOPED_TRACE(path.string());
    // A comment to empty, written before the dialog reads the file.
    const Json comment = page_invoke(*harness_, "write_track_tags",
                                     {{"path", path.string()}, {"edit", {{"comment", "old note"}}}});
    ASSERT_TRUE(comment.contains("ok")) << comment.dump();
    // Taken after the comment is written and before the editor saves, so the comparison at the end
    // covers the editor's own write.
    const std::string md5 = audio_md5(path);
    ASSERT_FALSE(md5.empty());

    ASSERT_NO_FATAL_FAILURE(open_track_editor(path));
    ASSERT_EQ(js("return document.querySelector('[data-tag-input=\"comment\"]').value"), "old note");
    ASSERT_EQ(js("return document.querySelectorAll('[data-image-row]').length"), 1);
    // The old picture's key is kept now, because its position changes once the new picture is
    // moved up.
    const std::string old_key =
        js("return document.querySelector('[data-image-row]').dataset.imageRow").get<std::string>();
    type_into("[data-tag-input=\"title\"]", "Lantern (new)");
    type_into("[data-tag-input=\"comment\"]", "");

    ASSERT_NO_FATAL_FAILURE(add_picture(first, 2));
    // Added pictures are keyed in the order of adding, "nouveau-1" and then "nouveau-2". The first
    // is made the front cover by hand, since the file already has a picture, and is moved above
    // the old one.
    js("document.querySelector('[data-image-row=\"nouveau-1\"] [data-image-action=\"cover\"]').click()");
    js("document.querySelector('[data-image-row=\"nouveau-1\"] [data-image-action=\"up\"]').click()");
    ASSERT_NO_FATAL_FAILURE(add_picture(second, 3));
    // Removes the old picture by its key; taking the first row instead would hit the new cover.
    js("document.querySelector(arguments[0]).click()",
       Json::array({"[data-image-row=\"" + old_key + "\"] [data-image-action=\"remove\"]"}));
    // Checks order and type together: the new cover with type 3 comes first, then the second
    // picture, which was given no role and has type 0.
    ASSERT_TRUE(
        wait("return [...document.querySelectorAll('[data-image-row]')].map((r) => r.dataset.imageRow + ':' +"
             " r.dataset.pictureType).join(',') === 'nouveau-1:3,nouveau-2:0'"))
        << js("return [...document.querySelectorAll('[data-image-row]')].map((r) => "
              "r.dataset.imageRow).join(',')")
               .dump();
    // The two fields are title and comment; pictures are not counted as fields but named
    // separately.
    EXPECT_EQ(js("return document.querySelector('[data-tag-changed-count]').textContent.trim()"),
              "2 champs modifiés · médias modifiés");
    window_screenshot(harness_->environment(), page(), "ui_tag_dialogs",
                      mp3_file ? "single-mp3" : "single-flac");

    js("document.querySelector('[data-tag-submit]').click()");
    // Success means that the dialog has closed and the toast has appeared; on failure the message
    // shows the dialog's error and the toasts.
    ASSERT_TRUE(wait(
        "return !document.querySelector('[data-popin]') && [...document.querySelectorAll('[data-toast]')]"
        ".some((t) => t.textContent.includes('Tags enregistrés'))"))
        << js("return document.querySelector('[data-tag-error]')?.textContent ?? ''").dump() << toasts();
    // The page shows the new title once it loaded the track again.
    EXPECT_TRUE(wait("return document.body.textContent.includes('Lantern (new)')")) << toasts();

    const Json read = Json::parse(mutagen_read(path));
    EXPECT_EQ(mutagen_tag_value(read, mp3_file ? "TIT2" : "TITLE"), "Lantern (new)") << read.dump();
    // An emptied comment has to remove the tag, not leave an empty one behind.
    EXPECT_FALSE(has_tag(read, mp3_file ? "COMM" : "COMMENT")) << read.dump();
    // The order is compared too, so the pictures must be stored as the dialog listed them.
    EXPECT_EQ(pictures_of(read), (std::vector<std::string>{"3 image/png", "0 image/png"})) << read.dump();
    // An equal checksum shows that the audio did not change while tags and pictures were
    // rewritten.
    EXPECT_EQ(audio_md5(path), md5);
  }
}

// Selects the album's tracks as a group, opens the multi-file editor from the selection and saves
// genre and numbering in one go. Numbers are checked against the order shown in the dialog, not
// against the file names.
TEST_F(UiTagDialogsWindow, SelectionNumbersThreeTracksInOneBatch) {
  ASSERT_GT(library(), 0);
  const std::string id = album_id();
  ASSERT_FALSE(id.empty());
  navigate("/library/" + std::to_string(library_id_) + "/albums/" + id);
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-album-tracks] [data-album-row]').length === 3"))
      << navigation_state() << js("return document.querySelectorAll('[data-track-row]').length").dump()
      << " rows, "
      << database_number(database(),
                         "SELECT COUNT(*) FROM library_tracks WHERE library_album_id = '" + id + "'")
      << " in the album";
  // The selection is made through the page's store. toggleGroupOf ends later than the script that
  // calls it, so a flag is raised when its promise resolves, and the next wait looks for both the
  // flag and the action button.
  js("window.__kvGroup = false; const s = window.__kvAutomation.tracks.selectionStore; s.start();"
     "s.toggleGroupOf('album', arguments[0], arguments[1]).then(() => { window.__kvGroup = true; });",
     Json::array({library_id_, id}));
  ASSERT_TRUE(wait(
      "return window.__kvGroup === true && !!document.querySelector('[data-selection-action=\"tags\"]')"));
  js("document.querySelector('[data-selection-action=\"tags\"]').click()");
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-files-tag-dialog=\"3\"]') && "
           "!document.querySelector('[data-tag-loading]')"))
      << toasts() << harness_->environment().logs();
  // The three files share one album, so the field shows that value.
  EXPECT_EQ(js("return document.querySelector('[data-tag-input=\"album\"]').value"), album);
  type_into("[data-tag-input=\"genre\"]", "Chamber Pop");
  js("document.querySelector('[data-number-tracks]').click()");
  // Read before submitting, while the dialog is open: the file at index i of this list is expected
  // to get the number i + 1.
  const Json order = js(
      "return [...document.querySelectorAll('[data-selection-file]')].map((e) => e.dataset.selectionFile)");
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(js("return document.querySelector('[data-tag-submit]').textContent.trim()"), "Appliquer à 3");
  window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "multi");
  // The report's line as the card shows it: a clean report closes itself a few seconds later.
  js("window.__kvSummaries = []; window.__kvSummaryWatch?.disconnect();"
     "window.__kvSummaryWatch = new MutationObserver(() => {"
     "  const s = document.querySelector('[data-batch-summary]')?.textContent.trim();"
     "  if (s && window.__kvSummaries.at(-1) !== s) window.__kvSummaries.push(s);"
     "});"
     "window.__kvSummaryWatch.observe(document.body, {subtree: true, childList: true, characterData: true});");
  // Clicked after the observer is in place, so a summary that is shown briefly is still recorded.
  js("document.querySelector('[data-tag-submit]').click()");
  // Looks in the recorded list rather than at the card, which may already be closed. All three
  // files have to succeed for this exact text.
  ASSERT_TRUE(wait("return window.__kvSummaries.includes('3 réussis')", 120s))
      << js("return window.__kvSummaries").dump()
      << js("return document.querySelector('[data-batch-card]')?.textContent ?? 'no card'").dump()
      << harness_->environment().logs();
  js("window.__kvSummaryWatch.disconnect()");
  window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "multi-done");

  for (std::size_t i = 0; i < order.size(); ++i) {
    const fs::path path = order[i].get<std::string>();
    const Json read = Json::parse(mutagen_read(path));
    const bool is_mp3 = path.extension() == ".mp3";
    EXPECT_EQ(mutagen_tag_value(read, is_mp3 ? "TCON" : "GENRE"), "Chamber Pop") << read.dump();
    if (is_mp3) {
      // ID3 keeps number and total in one frame, so the second file of three reads "2/3".
      EXPECT_EQ(mutagen_tag_value(read, "TRCK"), std::to_string(i + 1) + "/3") << read.dump();
    } else {
      EXPECT_EQ(mutagen_tag_value(read, "TRACKNUMBER"), std::to_string(i + 1)) << read.dump();
      // Vorbis comments keep the total apart from the number, under one of two common names.
      // Joining both values accepts either name, but a total written under both would read "33"
      // and fail.
      EXPECT_EQ(mutagen_tag_value(read, "TRACKTOTAL") + mutagen_tag_value(read, "TOTALTRACKS"), "3")
          << read.dump();
    }
  }
  // Ends the selection started above and closes the report card, so that neither is in the way of
  // the next test. The card may have closed by itself, hence the optional call.
  js("window.__kvAutomation.tracks.selectionStore.stop(); "
     "document.querySelector('[data-batch-close]')?.click();");
}

// A folder image may be shown for the file, but must not be listed as a picture inside it.
TEST_F(UiTagDialogsWindow, FolderCoverIsNotTakenForAnEmbeddedPicture) {
  ASSERT_GT(library(), 0);
  TempDir dir;
  const fs::path png = dir.path() / "front.png";
  ASSERT_EQ(magick({"-size", "220x220", "xc:#dc143c", png.string()}), "");
  // Opens the dialog directly by path, without a page around it; the onsaved callback raises a
  // flag that stands for the finished save.
  js("window.__kvSaved = false; window.__kvAutomation.tags.openTagDialog('file', {path: arguments[0],"
     " onsaved: () => { window.__kvSaved = true; }});",
     Json::array({loose().string()}));
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-folder-cover]') && "
           "!document.querySelector('[data-tag-loading]')"))
      << harness_->environment().logs();
  // The folder cover is shown in its own element, so the list of embedded pictures has to be
  // empty.
  EXPECT_EQ(js("return document.querySelectorAll('[data-image-row]').length"), 0);
  ASSERT_NO_FATAL_FAILURE(add_picture(png, 1));
  // With no other picture in the file, the first one added becomes the front cover without a click
  // on the cover action.
  EXPECT_EQ(js("return document.querySelector('[data-image-row]').dataset.pictureType"), "3");
  js("document.querySelector('[data-tag-submit]').click()");
  ASSERT_TRUE(wait("return window.__kvSaved === true && !document.querySelector('[data-popin]')"))
      << js("return document.querySelector('[data-tag-error]')?.textContent ?? ''").dump();
  const Json read = Json::parse(mutagen_read(loose()));
  EXPECT_EQ(pictures_of(read), std::vector<std::string>{"3 image/png"}) << read.dump();
}

// Changes the cover twice and compares the stored path after each change, so the second half
// builds on the result of the first.
TEST_F(UiTagDialogsWindow, AlbumTakesACoverFromAFileAndFromDeezer) {
  ASSERT_GT(library(), 0);
  const std::string id = album_id();
  ASSERT_FALSE(id.empty());
  const std::string cover_sql = "SELECT cover_url FROM library_albums WHERE id = '" + id + "'";
  // Kept for comparison: the import may have set a cover already, so finding some path afterwards
  // would not prove a change.
  const std::string before = database_text(database(), cover_sql);
  // Opens the album's context menu and its cover submenu. It is used for both sources and loads
  // the album list anew each time, so no earlier menu or dialog is left open.
  const auto open_menu = [&] {
    navigate("/library/" + std::to_string(library_id_) + "/albums");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-album-card=\"" + id + "\"]')"))
        << navigation_state();
    js("const card = document.querySelector(arguments[0]); const r = card.getBoundingClientRect();"
       "card.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.left + "
       "20, clientY: r.top + 20}));",
       Json::array({"[data-album-card=\"" + id + "\"]"}));
    ASSERT_TRUE(wait("return !!document.querySelector('[data-collection-menu=\"album\"]')"));
    js("document.querySelector('[data-menu-entry=\"change_cover\"]').click()");
    ASSERT_TRUE(wait("return !!document.querySelector('[data-menu-entry=\"cover_file\"]')"));
  };

  // From a file, through the real dialog.
  TempDir dir;
  const fs::path picked = dir.path() / "picked.png";
  ASSERT_EQ(magick({"-size", "320x320", "xc:#ff1493", picked.string()}), "");
  ASSERT_NO_FATAL_FAILURE(open_menu());
  window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "album-menu");
  js("document.querySelector('[data-menu-entry=\"cover_file\"]').click()");
  ASSERT_NO_FATAL_FAILURE(choose_in_file_dialog(*harness_, "Choisir une pochette", picked));
  ASSERT_TRUE(
      wait("return [...document.querySelectorAll('[data-toast]')].some((t) => "
           "t.textContent.includes('Pochette mise à jour'))"))
      << toasts();
  const std::string from_file = database_text(database(), cover_sql);
  const auto store = harness_->environment().app_data_dir() / "covers" / "albums";
  EXPECT_NE(from_file, before);
  // The slash after the folder name matters: without it a neighbouring folder whose name merely
  // starts the same would pass.
  EXPECT_TRUE(from_file.starts_with(store.string() + "/")) << from_file;
  EXPECT_TRUE(fs::exists(from_file)) << from_file;
  EXPECT_TRUE(wait("return !!document.querySelector('[data-album-card=\"" + id + "\"] img')"));

  // From a Deezer search served on loopback.
  FakeCatalogue fake(dir.path());
  const fs::path served = dir.path() / "served.jpg";
  ASSERT_EQ(magick({"-size", "500x500", "xc:#00ced1", served.string()}), "");
  // The thumbnail is inline image data, so showing the hit needs no request to the fake.
  const std::string small =
      "data:image/"
      "png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  const std::string query = "Iris Dahl " + album;
  // The route key includes the whole query string. A search with other words, another encoding or
  // another limit would not match it, so a hit in the dialog also shows that the query was built
  // as expected.
  fake.set_fixture(
      Json{{"routes",
            {{"/search/album?q=" + helper::library::percent_encode(query) + "&limit=12",
              {{"json",
                {{"data", Json::array({{{"title", album},
                                        {"artist", {{"name", "Iris Dahl"}}},
                                        {"cover_medium", small},
                                        {"cover_xl", fake.base() + "/img/xl.jpg"}}})}}}}},
             {"/img/xl.jpg", {{"file", served.string()}, {"headers", {{"Content-Type", "image/jpeg"}}}}}}}});
  // The address is given without a prefix here, since the routes of this fake start directly at
  // "/search" and "/img".
  const Json set =
      page_invoke(*harness_, "set_setting", {{"key", "deezer_api_base"}, {"value", fake.base()}});
  ASSERT_TRUE(set.contains("ok")) << set.dump();
  ASSERT_NO_FATAL_FAILURE(open_menu());
  js("document.querySelector('[data-menu-entry=\"cover_search\"]').click()");
  // The fake's request log is printed on failure, which shows what was really asked for.
  ASSERT_TRUE(wait("return document.querySelectorAll('[data-cover-hit]').length === 1"))
      << toasts() << fake.log().dump() << harness_->environment().logs();
  js("document.querySelector('[data-cover-hit=\"0\"]').click()");
  window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "cover-search");
  js("document.querySelector('[data-cover-apply]').click()");
  ASSERT_TRUE(
      wait("return !document.querySelector('[data-cover-search]') && "
           "[...document.querySelectorAll('[data-toast]')]"
           ".some((t) => t.textContent.includes('appliquée'))"))
      << toasts() << harness_->environment().logs();
  const std::string from_deezer = database_text(database(), cover_sql);
  // The second cover must be stored under another path than the first, so the album row changes
  // again.
  EXPECT_NE(from_deezer, from_file);
  EXPECT_TRUE(from_deezer.starts_with(store.string() + "/")) << from_deezer;
  bool served_asked = false;
  const auto requests = fake.log();
  // Looks through the requests for the large image. The hit offers a small and a large version,
  // and this proves that the large one was fetched.
  for (const auto& request : requests) served_asked = served_asked || request["path"] == "/img/xl.jpg";
  EXPECT_TRUE(served_asked) << fake.log().dump();
}

// A title saved from an album page's row menu shows at once in the album's rows, the player
// bar and the queue, without leaving the page.
TEST_F(UiTagDialogsWindow, AnAlbumPageShowsASavedTitleAtOnce) {
  ASSERT_GT(library(), 0);
  const std::string id = album_id();
  ASSERT_FALSE(id.empty());
  const fs::path path = file(album_dir + "/03 Tideline.mp3");
  const std::string track = track_id(path);
  ASSERT_FALSE(track.empty());
  // Names the row inside the album's own list by track id, which stays the same when the title
  // changes, so it serves both before and after the save.
  const std::string row = "[data-album-tracks] [data-album-row=\"" + track + "\"]";
  navigate("/library/" + std::to_string(library_id_) + "/albums/" + id);
  ASSERT_TRUE(wait("return !!document.querySelector('" + row + "')")) << navigation_state();

  // A click takes the row into the player bar and the queue.
  page().click(page().find_css(row));
  // Dumping the path as JSON gives a quoted and escaped string that can stand in the script as a
  // literal. The old title must show in the player bar first, or its later change would prove
  // nothing.
  ASSERT_TRUE(wait("return window.__kvAutomation.player.player.get().pathFile === " + Json(path.string()).dump() +
                   " && document.querySelector('[data-player-bar] [data-title]')?.textContent.trim() === 'Tideline'"))
      << js("return document.querySelector('[data-player-bar] [data-title]')?.textContent").dump();

  js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
     "document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('contextmenu', {bubbles: true,"
     " cancelable: true, clientX: r.left + 40, clientY: r.top + r.height / 2}));",
     Json::array({row}));
  ASSERT_TRUE(wait("return !!document.querySelector('[data-row-menu] [data-menu-entry=\"tags\"]')"));
  // A real click through the driver, unlike the scripted event that opened the menu.
  page().click(page().find_css("[data-row-menu] [data-menu-entry=\"tags\"]"));
  ASSERT_TRUE(
      wait("return !!document.querySelector('[data-tag-input=\"title\"]') && "
           "!document.querySelector('[data-tag-loading]')"))
      << harness_->environment().logs();
  type_into("[data-tag-input=\"title\"]", "Tideline at Dusk");
  page().click(page().find_css("[data-tag-submit]"));
  ASSERT_TRUE(wait(
      "return !document.querySelector('[data-popin]') && [...document.querySelectorAll('[data-toast]')]"
      ".some((t) => t.textContent.includes('Tags enregistrés'))"))
      << js("return document.querySelector('[data-tag-error]')?.textContent ?? ''").dump() << toasts();

  // The address is kept to check at the end that the page was not left while the three places
  // updated.
  const std::string at = "/library/" + std::to_string(library_id_) + "/albums/" + id;
  EXPECT_TRUE(wait("return document.querySelector('" + row + "')?.textContent.includes('Tideline at Dusk')"))
      << js("return document.querySelector('[data-album-tracks]')?.textContent").dump();
  EXPECT_TRUE(
      wait("return document.querySelector('[data-player-bar] [data-title]')?.textContent.trim() === 'Tideline at "
           "Dusk'"))
      << js("return document.querySelector('[data-player-bar] [data-title]')?.textContent").dump();
  // Path and title must match in the same queue entry, so another track with that title would not
  // do.
  EXPECT_TRUE(wait("return window.__kvAutomation.player.queueState.get().tracks.some((t) => t.path === " +
                   Json(path.string()).dump() + " && t.title === 'Tideline at Dusk')"))
      << js("return window.__kvAutomation.player.queueState.get().tracks.map((t) => t.title)").dump();
  EXPECT_EQ(js("return location.pathname").get<std::string>(), at);
  window_screenshot(harness_->environment(), page(), "ui_tag_dialogs", "album-after-save");
  // The file is read as well, so the new title is known to be on disk and not just in the page.
  const Json read = Json::parse(mutagen_read(path));
  EXPECT_EQ(mutagen_tag_value(read, "TIT2"), "Tideline at Dusk") << read.dump();
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
