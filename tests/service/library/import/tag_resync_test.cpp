// The resync after a tag write that re-reads the tags only: the record it
// builds equals the full analysis, and the catalogue it leaves is the one a
// full re-analysis leaves (a full save run right after changes no row), on
// real FLAC and MP3 files with and without pictures, written by the tag
// writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "core/tag_edit/convert.hpp"
#include "import_support.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/json/read.hpp"
#include "service/library/import/single_file.hpp"
#include "platform/db/transaction.hpp"
#include "service/library/import/save_analysed.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
namespace imp = kal::service::library::import;
namespace inj = kal::core::audio_metadata::injector;
using kal::core::audio_analyser::AudioAnalyser;
using kal::test::AudioFixture;

// Columns a later save stamps anew, and the ids of rows a save remakes.
bool skipped(const std::string& table, const std::string& column) {
  if (column == "updated_at" || column == "last_scanned_at") return true;
  // These two link tables may get new row ids from a save. Ids in the other tables stay in the
  // comparison, so a track or album deleted and inserted again shows up as a difference.
  return column == "id" && (table == "library_track_artists" || table == "library_album_artists");
}

// Every catalogue row as text, in a fixed order.
std::string dump(db::Pool& pool) {
  static const char* const tables[] = {"library",        "library_files",         "library_cache",
                                       "artists",        "library_artists",       "library_albums",
                                       "library_tracks", "library_track_artists", "library_album_artists"};
  // The dump takes its own connection from the pool, so the tests give theirs back before calling
  // it, by release() or by the end of a block.
  auto conn = pool.acquire().value();
  std::ostringstream out;
  for (const std::string table : tables) {
    std::vector<std::string> columns;
    // The columns are read from the schema, so one added by a later migration joins the comparison
    // without a change here. The table function takes the name as a bound value.
    EXPECT_TRUE(db::Query("SELECT name FROM pragma_table_info(?) ORDER BY cid")
                    .bind(table)
                    .for_each(*conn, [&](const db::Row& row) -> db::DbResult<db::Step> {
                      auto name = row.get<std::string>(0);
                      if (!name) return db::fail(std::move(name.error()));
                      if (!skipped(table, *name)) columns.push_back(*name);
                      return db::Step::Next;
                    }));
    // Builds one text expression per row: columns a and b give quote(a) || '|' || quote(b).
    // Without quote() a single NULL would turn the whole row into NULL, and the number 1 would
    // look the same as the text '1'.
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : " || '|' || ") + ("quote(" + c + ")");
    out << "## " << table << "\n";
    std::vector<std::string> rows;
    // Identifiers cannot be bound as parameters, so they are pasted in. They come from the fixed
    // list above and from the schema.
    EXPECT_TRUE(db::Query("SELECT " + list + " FROM " + table)
                    .for_each(*conn, [&](const db::Row& row) -> db::DbResult<db::Step> {
                      auto text = row.get<std::string>(0);
                      if (!text) return db::fail(std::move(text.error()));
                      rows.push_back(*text);
                      return db::Step::Next;
                    }));
    // The query has no ORDER BY, so sorting the texts keeps the storage order of rows from
    // counting as a difference.
    std::sort(rows.begin(), rows.end());
    for (const auto& r : rows) out << r << "\n";
  }
  return out.str();
}

// Goes from JSON through the payload type to the edit the tag writer takes, so the cases can be
// written as JSON. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value.
inj::TagEdit edit_of(const nlohmann::json& payload) {
  auto read = kal::platform::json::read<kal::core::tag_edit::TagEditPayload>(payload);
  EXPECT_TRUE(read) << payload.dump();
  auto edit = kal::core::tag_edit::to_tag_edit(std::move(*read));
  EXPECT_TRUE(edit) << edit.error();
  return std::move(*edit);
}

struct Case {
  const char* name;
  bool mp3;
  bool embedded_cover;
  bool folder_cover;
  // Handed to the fixture's encoder unchanged; an empty list adds nothing.
  std::vector<std::string> codec_args;
  nlohmann::json edit;  // "COVER" as cover path is replaced by a new picture
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Failure messages then show the case name in place of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Kept apart from the parameterised fixture so that the TEST_F tests below can share the setup
// without running once per case.
class TagResyncBase : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    kal::test::exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    context_ = imp::LibrarySaveContext{dir_.path() / "covers", pool_};
  }
  void TearDown() override { pool_->close(); }

  // Two files of one album, imported; answers the first one's path.
  fs::path make_album(const Case& c) {
    const fs::path folder = dir_.path() / "music" / c.name;
    fs::create_directories(folder);
    // The picture is in place before the first save, so the import already sees it beside the
    // audio files.
    if (c.folder_cover) fs::copy_file(kal::test::make_picture(64, 64, "png"), folder / "cover.png");
    std::vector<fs::path> files;
    for (int i = 1; i <= 2; ++i) {
      AudioFixture f;
      f.seconds = 1.5;
      if (c.mp3) {
        f.codec = "libmp3lame";
        f.extension = "mp3";
      }
      f.codec_args = c.codec_args;
      // The two files differ in title and track number and share the artist and album. A test that
      // rewrites just one of them therefore leaves the old album with a track in it.
      f.metadata = {{"title", "Piste " + std::to_string(i)},
                    {"artist", "Ann & Bob"},
                    {"album", "Avant"},
                    {"track", std::to_string(i)}};
      if (c.embedded_cover) f.cover = kal::test::make_picture(80, 60, "jpg", true);
      std::string error;
      const fs::path made = kal::test::make_audio_fixture(f, &error);
      EXPECT_FALSE(made.empty()) << error;
      files.push_back(folder / (std::to_string(i) + (c.mp3 ? ".mp3" : ".flac")));
      // The tests write tags into this copy, not into the file the fixture maker returned.
      fs::copy_file(made, files.back());
      auto saved = imp::save_track_to_library(files.back().string(), std::nullopt, context_, 1, false);
      EXPECT_TRUE(saved) << saved.error();
    }
    return files.front();
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  imp::LibrarySaveContext context_;
};

class TagResyncTest : public TagResyncBase, public ::testing::WithParamInterface<Case> {};

TEST_P(TagResyncTest, RowsEqualAFullReanalysis) {
  const Case& c = GetParam();
  const fs::path file = make_album(c);
  nlohmann::json payload = c.edit;
  // The picture's path is known only at run time, so it is filled into a copy of the payload.
  // Cases without a cover entry must not gain one, as that would turn a kept picture into a
  // replaced one.
  if (payload.contains("cover")) payload["cover"]["path"] = kal::test::make_picture(90, 90, "png").string();
  const inj::TagEdit edit = edit_of(payload);

  // Must be read before the tags are written. The save compares these facts with the stored row to
  // decide whether the row was current; facts read afterwards would describe the rewritten file.
  auto before = imp::read_file_facts(file.string());
  ASSERT_TRUE(before);
  // The record from before the write is the base for the re-read, so this too has to come before
  // apply().
  const auto known = AudioAnalyser::analyse_inner(file, true, false);
  ASSERT_TRUE(known);
  ASSERT_TRUE(inj::apply(file, edit)) << "tag write";

  // The record: as the full analysis makes it, without FFmpeg.
  auto full = AudioAnalyser::analyse_inner(file, true, false);
  ASSERT_TRUE(full) << full.error();
  auto reread = AudioAnalyser::reread_tags(file, *known, true, false);
  ASSERT_TRUE(reread) << "an MP3 or FLAC file is re-read";
  // The track id is copied over to leave it out of the comparison; the equality below then covers
  // the rest of the record.
  reread->track_id = full->track_id;
  EXPECT_EQ(*reread, *full);

  {
    auto conn = pool_->acquire().value();
    // The last argument tells the save whether the edit leaves the pictures alone. It is false in
    // the cases with a cover entry and true in the others.
    auto view = imp::save_tag_rewrite_tx(*conn, file.string(), context_, 1, *before, edit.images.is_keep());
    ASSERT_TRUE(view) << view.error();
    if (payload.contains("album")) { EXPECT_EQ(view->album, payload["album"].get<std::string>()); }
    if (payload.contains("title")) { EXPECT_EQ(view->title, payload["title"].get<std::string>()); }
  }
  // Taken once the block above has given its connection back, and before the full save, which
  // would otherwise overwrite the state to be compared.
  const std::string light = dump(*pool_);
  {
    auto conn = pool_->acquire().value();
    // Saves the same file again by the full route. If the light save left a stale or missing
    // value, this run corrects it and the two dumps differ.
    auto view = imp::save_track_to_library_tx(*conn, file.string(), std::nullopt, context_, 1, true);
    ASSERT_TRUE(view) << view.error();
  }
  EXPECT_EQ(light, dump(*pool_));
}

// The first entry is also used by the TEST_F tests, which need FLAC files without pictures, so it
// must keep its place. Names serve as folder names and as test names: keep them unique, with
// letters, digits and underscores.
const Case cases[] = {
    {"flac_tags",
     false,
     false,
     false,
     {},
     {{"album", "Après"}, {"album_artist", "Lune"}, {"track_number", "7"}}},
    {"flac_cover_kept", false, true, false, {}, {{"title", "Autre"}, {"artist", "Carl"}, {"year", "2024"}}},
    {"flac_new_cover", false, true, false, {}, {{"genre", "Jazz"}, {"cover", {{"picture_type", 3}}}}},
    {"flac_folder_cover", false, false, true, {}, {{"album", "Vagues"}, {"comment", "c"}}},
    {"mp3_tags",
     true,
     false,
     false,
     {},
     {{"album", "Après"}, {"album_artist", "Lune"}, {"disc_number", "2"}}},
    {"mp3_cover_kept", true, true, false, {}, {{"album", "Vagues"}, {"composer", "Ravel"}}},
    {"mp3_new_cover", true, true, false, {}, {{"title", "Neuf"}, {"cover", {{"picture_type", 3}}}}},
    // No Xing header: FFmpeg estimates the duration from the file's size.
    {"mp3_cbr_folder_cover",
     true,
     false,
     true,
     {"-write_xing", "0"},
     {{"album", "Vagues"}, {"year", "1999"}}},
};

// The generator puts the case name in the test name, so a single case can be picked with a filter
// instead of by its index.
INSTANTIATE_TEST_SUITE_P(Files, TagResyncTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The album the rewritten tracks leave goes once its last track has left.
TEST_F(TagResyncBase, TheAlbumLeftByItsLastTrackGoes) {
  // The path of the second file follows the naming in make_album, which numbers the files from 1.
  const fs::path first = make_album(cases[0]);
  const fs::path second = first.parent_path() / "2.flac";
  // Sorting in the inner query gives the joined titles a fixed order, so they can be compared as
  // one string.
  const auto albums = [&] {
    return kal::test::text_of(*pool_, "SELECT group_concat(title, ',') FROM (SELECT title FROM library_albums "
                                      "ORDER BY title)");
  };
  // The first pass moves one track, so the old album stays beside the new one. The second pass
  // moves the last track and the old album has to go: "Ailleurs,Avant" becomes "Ailleurs".
  for (const fs::path& file : {first, second}) {
    auto before = imp::read_file_facts(file.string());
    ASSERT_TRUE(before);
    ASSERT_TRUE(inj::apply(file, edit_of({{"album", "Ailleurs"}, {"artist", "Carl"}, {"album_artist", "Lune"}})));
    auto conn = pool_->acquire().value();
    ASSERT_TRUE(imp::save_tag_rewrite_tx(*conn, file.string(), context_, 1, *before, true));
    // Returned to the pool before albums(), dump() and the write transaction below ask for
    // connections of their own.
    conn.release();
    EXPECT_EQ(albums(), file == first ? "Ailleurs,Avant" : "Ailleurs");
    // Only what the save touched was recounted: the whole library's recount finds nothing to change.
    const std::string saved = dump(*pool_);
    // The recount has to be committed before the second dump, which reads through another
    // connection and would not see the pending changes.
    auto tx = db::Transaction::begin_write(*pool_).value();
    ASSERT_TRUE(imp::finish_refreshes(tx, 1));
    ASSERT_TRUE(tx.commit());
    EXPECT_EQ(saved, dump(*pool_)) << file;
  }
  EXPECT_EQ(kal::test::text_of(*pool_, "SELECT total_albums FROM library"), "1");
  // Carl is the artist of both tracks but of no album, hence 0:2; Lune is the album artist without
  // a track, hence 1:0. The filter passes over artists whose totals are both zero, so such
  // leftover rows do not matter here.
  EXPECT_EQ(kal::test::text_of(*pool_, "SELECT group_concat(a.name || ':' || la.total_albums || ':' || la.total_tracks) "
                                       "FROM library_artists la JOIN artists a ON a.id = la.artist_id "
                                       "WHERE la.total_albums > 0 OR la.total_tracks > 0 ORDER BY a.name"),
            "Carl:0:2,Lune:1:0");
  const std::string light = dump(*pool_);
  auto conn = pool_->acquire().value();
  ASSERT_TRUE(imp::save_track_to_library_tx(*conn, first.string(), std::nullopt, context_, 1, true));
  conn.release();
  EXPECT_EQ(light, dump(*pool_));
}

// A row older than the file (changed since its save) gets the full analysis.
TEST_F(TagResyncBase, StaleRowIsAnalysedFully) {
  const fs::path file = make_album(cases[0]);
  auto stale = imp::read_file_facts(file.string());
  ASSERT_TRUE(stale);
  // One byte off is enough for the facts to disagree with the row saved by make_album, which makes
  // the row look older than the file without touching the file itself.
  stale->size += 1;
  ASSERT_TRUE(inj::apply(file, edit_of({{"album", "Ailleurs"}})));
  auto conn = pool_->acquire().value();
  auto view = imp::save_tag_rewrite_tx(*conn, file.string(), context_, 1, *stale, true);
  ASSERT_TRUE(view) << view.error();
  // The new title shows that the stale row did not make the save fail or keep the old tags.
  EXPECT_EQ(view->album, "Ailleurs");
  conn.release();
  const std::string light = dump(*pool_);
  conn = pool_->acquire().value();
  // As in the tests above, a full save right afterwards must change nothing, so the fallback has
  // to leave the same catalogue as a direct full save.
  ASSERT_TRUE(imp::save_track_to_library_tx(*conn, file.string(), std::nullopt, context_, 1, true));
  conn.release();
  EXPECT_EQ(light, dump(*pool_));
}

}  // namespace
