// Tag batches in the real window against the real backend: 1,000 imported
// files (500 FLAC, 500 MP3) loaded into the tag workshop, a genre set on all
// and written in one batch whose card climbs, is cancelled and reports the
// files it did not reach. mutagen then finds the genre on exactly the files
// written, the other tags and the audio unchanged; the files not reached and
// the one deleted before the write keep their edit, and a second write brings
// every file to the genre.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/music_library.hpp"
#include "support/screenshot.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int file_count = 1000;
const std::string new_genre = "Bossa nova";

// Even positions FLAC, odd ones MP3, twenty tracks per album.
std::vector<MusicTrack> batch_tracks() {
  std::vector<MusicTrack> out;
  for (int i = 0; i < file_count; ++i) {
    MusicTrack t;
    const bool mp3 = i % 2 == 1;
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    t.format = mp3 ? "mp3" : "flac";
    t.album = "Lot " + std::to_string(i / 20);
    t.artist = "Artiste " + std::to_string(i / 100);
    t.title = std::string("Morceau ") + number;
    t.track = i % 20 + 1;
    t.bits = mp3 ? 0 : 16;
    t.file = "Lots/" + t.album + "/" + number + " " + t.title + (mp3 ? ".mp3" : ".flac");
    out.push_back(std::move(t));
  }
  return out;
}

struct Fields {
  std::string genre, title, artist, album, track;
};

Fields fields_of(const Json& read, bool mp3) {
  if (!read.is_object()) return {"<unreadable>", "", "", "", ""};
  const auto tag_of = mutagen_tag_value;
  if (mp3)
    return {tag_of(read, "TCON"), tag_of(read, "TIT2"), tag_of(read, "TPE1"), tag_of(read, "TALB"),
            tag_of(read, "TRCK")};
  return {tag_of(read, "GENRE"), tag_of(read, "TITLE"), tag_of(read, "ARTIST"), tag_of(read, "ALBUM"),
          tag_of(read, "TRACKNUMBER")};
}

class UiTagBatchWindow : public LibraryWindowTest<UiTagBatchWindow> {
 protected:
  std::vector<fs::path> paths() {
    std::vector<fs::path> out;
    for (const MusicTrack& t : tracks_) out.push_back(folder() / t.file);
    return out;
  }
  Json path_list() {
    Json out = Json::array();
    for (const fs::path& p : paths()) out.push_back(p.string());
    return out;
  }
  Json workshop() {
    return page().execute(
        "let s; window.__kvAutomation.tags.tagWorkshop.subscribe((v) => (s = v))();"
        "return {files: s.files.length, readable: s.files.filter((f) => f.readable).length, writing: "
        "s.writing.size,"
        " pending: window.__kvAutomation.tags.tagWorkshop.pendingWrites().map((w) => w.path),"
        " genres: window.__kvAutomation.tags.tagWorkshop.pendingWrites().map((w) => w.edit.genre ?? null)}");
  }
  // Closes the last report's card and starts writeWorkshop(); its outcome lands in
  // window.__kvWrite, the batch's report in __kvDone and the card's report line in __kvSummary
  // (a clean report's card closes itself soon after).
  void start_write() {
    page().execute(
        "document.querySelector('[data-batch-close]')?.click();"
        "window.__kvWrite = null; window.__kvDone = null; window.__kvSummary = null;"
        "window.__kvSummaryWatch?.disconnect();"
        "window.__kvSummaryWatch = new MutationObserver(() => {"
        "  const s = document.querySelector('[data-batch-card][data-running=\"false\"] [data-batch-summary]');"
        "  if (s) window.__kvSummary = s.textContent;"
        "});"
        "window.__kvSummaryWatch.observe(document.body, {subtree: true, childList: true, characterData: true});"
        "window.__kvAutomation.tags.writeWorkshop().then((o) => {"
        "  window.__kvWrite = {status: o.status, error: o.error ?? null};"
        "  if (o.done) o.done.then((r) => { window.__kvDone = r; });"
        "}, (e) => { window.__kvWrite = {status: 'threw', error: String(e)}; });");
    ASSERT_TRUE(harness_->wait_for_script("return window.__kvWrite !== null", 120s));
    ASSERT_EQ(page().execute("return window.__kvWrite.status"), "started")
        << page().execute("return window.__kvWrite").dump() << harness_->environment().logs();
  }
  Json wait_report() {
    EXPECT_TRUE(
        harness_->wait_for_script("return window.__kvDone !== null && window.__kvSummary !== null", 600s))
        << harness_->environment().logs();
    page().execute("window.__kvSummaryWatch.disconnect()");
    return page().execute("return window.__kvDone");
  }

  std::vector<MusicTrack> tracks_ = batch_tracks();
};

TEST_F(UiTagBatchWindow, ThousandFilesOneCancelledBatchThenTheRest) {
  const Json language = page_invoke(*harness_, "set_setting", {{"key", "language"}, {"value", "fr"}});
  ASSERT_TRUE(language.contains("ok")) << language.dump();
  page().refresh();
  ASSERT_TRUE(harness_->wait_for_script(frame_ready, 60s));
  ASSERT_EQ(write_tracks_bulk(folder(), tracks_), "");
  const Json created =
      page_invoke(*harness_, "create_library", {{"payload", {{"profil_id", 1}, {"name", "Lots"}}}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const Json imported =
      page_invoke(*harness_, "add_directory",
                  {{"libraryId", created["ok"]["id"]}, {"directory", folder().string()}}, 600s);
  ASSERT_TRUE(imported.contains("ok")) << imported.dump() << harness_->environment().logs();
  ASSERT_EQ(database_number(database(), "SELECT COUNT(*) FROM library_tracks"), file_count);
  refresh_libraries();
  if (HasFatalFailure()) return;

  const std::vector<fs::path> files = paths();
  // The audio as stored, for a few files of each format at both ends of the list.
  const std::vector<std::size_t> sample = {1, 2, 3, 4, 996, 997, 998, 999};
  std::vector<std::string> md5_before;
  for (std::size_t i : sample) {
    md5_before.push_back(audio_md5(files[i]));
    ASSERT_FALSE(md5_before.back().empty()) << files[i];
  }

  page().execute(
      "window.__kvLoaded = false;"
      "window.__kvAutomation.tags.tagWorkshop.load(arguments[0], 'Lots').then(() => { window.__kvLoaded = "
      "true; });",
      Json::array({path_list()}));
  ASSERT_TRUE(harness_->wait_for_script("return window.__kvLoaded === true", 300s))
      << harness_->environment().logs();
  Json ws = workshop();
  ASSERT_EQ(ws["files"], file_count) << ws.dump();
  ASSERT_EQ(ws["readable"], file_count);

  // The first file goes away before the write; it is put back before the second one.
  const fs::path gone = files[0];
  const fs::path kept = fs::path(gone).concat(".kept");
  fs::rename(gone, kept);
  page().execute("window.__kvAutomation.tags.tagWorkshop.setOnSelected('genre', arguments[0])",
                 Json::array({new_genre}));

  // The card's count as it changes; Cancel is pressed once it has climbed twice.
  page().execute(
      "window.__kvSeen = []; window.__kvCancel = null; let pressed = false;"
      "const look = () => {"
      "  const count = document.querySelector('[data-batch-count]');"
      "  if (count && window.__kvSeen.at(-1) !== count.textContent) window.__kvSeen.push(count.textContent);"
      "  const cancel = document.querySelector('[data-batch-cancel]');"
      "  if (!cancel) return;"
      "  if (!pressed && window.__kvSeen.filter((v) => !/^0 \\//.test(v)).length >= 2) { pressed = true; "
      "cancel.click(); }"
      "  if (pressed && !window.__kvCancel && cancel.textContent.includes('Annulation'))"
      "    window.__kvCancel = {text: cancel.textContent.trim(), disabled: cancel.disabled};"
      "};"
      "window.__kvObserver?.disconnect();"
      "window.__kvObserver = new MutationObserver(look);"
      "window.__kvObserver.observe(document.body, {subtree: true, childList: true, characterData: true, "
      "attributes: "
      "true});");
  start_write();
  if (HasFatalFailure()) return;
  const Json report = wait_report();
  page().execute("window.__kvObserver.disconnect()");
  window_screenshot(harness_->environment(), page(), "ui_tag_batch", "cancelled-report");

  const Json seen = page().execute("return window.__kvSeen");
  std::vector<std::int64_t> done;
  for (const Json& v : seen) done.push_back(numbers(v.get<std::string>()).at(0));
  EXPECT_GE(std::set<std::int64_t>(done.begin(), done.end()).size(), 3u) << seen.dump();
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << seen.dump();
  EXPECT_EQ(page().execute("return window.__kvCancel"), (Json{{"text", "Annulation…"}, {"disabled", true}}));

  ASSERT_TRUE(report.is_object()) << report.dump();
  EXPECT_EQ(report["cancelled"], true) << report.dump();
  EXPECT_EQ(report["total"], file_count);
  const auto succeeded = report["succeeded"].get<std::int64_t>();
  const auto failed = static_cast<std::int64_t>(report["failures"].size());
  const std::int64_t processed = succeeded + failed;
  ASSERT_LT(processed, file_count) << report.dump();
  ASSERT_EQ(failed, 1) << report.dump();
  EXPECT_EQ(report["failures"][0]["path"], gone.string());
  EXPECT_FALSE(report["failures"][0]["error"].get<std::string>().empty());
  const std::string summary = page().execute("return window.__kvSummary").get<std::string>();
  EXPECT_EQ(numbers(summary), (std::vector<std::int64_t>{succeeded, failed, file_count - processed}))
      << summary;
  EXPECT_NE(summary.find("non traités"), std::string::npos) << summary;
  EXPECT_EQ(page().execute("return document.querySelector('[data-batch-failure] [title]')?.title"),
            gone.string());

  // mutagen finds the genre on exactly the files written; the rest is as it was.
  std::string error;
  const std::vector<fs::path> present(files.begin() + 1, files.end());
  const Json reads = mutagen_read_many(present, &error);
  ASSERT_EQ(reads.size(), present.size()) << error;
  int written = 0;
  for (std::size_t k = 0; k < present.size(); ++k) {
    const std::size_t i = k + 1;
    const MusicTrack& t = tracks_[i];
    const Fields f = fields_of(reads[k], t.format == "mp3");
    const bool reached = static_cast<std::int64_t>(i) < processed;
    written += f.genre == new_genre;
    EXPECT_EQ(f.genre, reached ? new_genre : "Ambient") << t.file;
    EXPECT_EQ(f.title, t.title) << t.file;
    EXPECT_EQ(f.artist, t.artist) << t.file;
    EXPECT_EQ(f.album, t.album) << t.file;
    EXPECT_EQ(f.track, std::to_string(t.track)) << t.file;
  }
  EXPECT_EQ(written, succeeded);
  for (std::size_t k = 0; k < sample.size(); ++k)
    EXPECT_EQ(audio_md5(files[sample[k]]), md5_before[k]) << files[sample[k]];

  // The deleted file and the files not reached keep their edit.
  ws = workshop();
  EXPECT_EQ(ws["writing"], 0);
  std::vector<std::string> expected_pending = {gone.string()};
  for (std::int64_t i = processed; i < file_count; ++i) expected_pending.push_back(files[i].string());
  EXPECT_EQ(ws["pending"].get<std::vector<std::string>>(), expected_pending);
  for (const Json& g : ws["genres"]) EXPECT_EQ(g, new_genre);

  // A second write, the file back in place, brings every file to the genre.
  fs::rename(kept, gone);
  start_write();
  if (HasFatalFailure()) return;
  const Json second = wait_report();
  window_screenshot(harness_->environment(), page(), "ui_tag_batch", "second-report");
  EXPECT_EQ(second["cancelled"], false) << second.dump();
  EXPECT_EQ(second["total"], static_cast<std::int64_t>(expected_pending.size()));
  EXPECT_EQ(second["succeeded"], static_cast<std::int64_t>(expected_pending.size()));
  EXPECT_TRUE(second["failures"].empty()) << second.dump();
  EXPECT_EQ(page().execute("return window.__kvSummary.includes('non traités')"), false);
  const Json all = mutagen_read_many(files, &error);
  ASSERT_EQ(all.size(), files.size()) << error;
  int with_genre = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    with_genre += fields_of(all[i], tracks_[i].format == "mp3").genre == new_genre;
  EXPECT_EQ(with_genre, file_count);
  for (std::size_t k = 0; k < sample.size(); ++k)
    EXPECT_EQ(audio_md5(files[sample[k]]), md5_before[k]) << files[sample[k]];
  ws = workshop();
  EXPECT_TRUE(ws["pending"].empty()) << ws.dump();
}

}  // namespace
}  // namespace kal::test
