// The import guard, the folder walk, the analysis of one file, its save, compilations and single files, on
// small trees of real FLAC files (sox, tagged by mutagen, mtimes set exactly) and a migrated database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "import_support.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "repository/library/library_track_artist_repository.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/chunk_save.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/import_guard.hpp"
#include "service/library/import/listing.hpp"
#include "service/library/import/save_analysed.hpp"
#include "service/library/import/single_file.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = kal::service::library::import;
using kal::test::base_time;
using kal::test::exec;
using kal::test::make_track;
using kal::test::set_mtime;
using kal::test::Sink;
using kal::test::text_of;

// Tests the parts of an import one at a time: guard, name helpers, walk, analysis, save, chunk
// writer and single-file entry points. The fixture gives each test a fresh database with library
// 1, a covers folder and a music root. Most save tests go through import_one, which chains index,
// analysis and one write transaction, and then compare the stored rows by SQL; unchanged() stops
// after the analysis step. The chunk writer is fed records built in memory, without files. Files
// are rewritten with set mtimes and comment lengths, since time in seconds and size decide whether
// a file counts as changed.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    exec(*pool_, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
    context_ = imp::LibrarySaveContext{dir_.path() / "covers", pool_};
    root_ = dir_.path() / "music";
  }
  void TearDown() override { pool_->close(); }

  std::string q(const std::string& sql) { return text_of(*pool_, sql); }

  // Analysis and save of one file in one write transaction, as a chunk does.
  kal::Result<imp::SavedTrack> import_one(const fs::path& file, bool always = false) {
    imp::FolderCovers covers;
    // Read again for each call, so it reflects the saves made so far.
    auto index = kal::repository::library::indexed_with_size_by_path(*pool_, 1).value();
    auto etape = imp::analyse_or_reuse(file, index, context_.covers_dir, covers);
    if (auto* f = std::get_if<imp::Failed>(&etape)) return kal::fail(f->message);
    // An unchanged file comes back without an analysis to save, so it is analysed here regardless
    // of the index.
    if (std::holds_alternative<imp::Unchanged>(etape)) etape = imp::analyse_file_sync(file, context_.covers_dir, covers);
    auto& analysed = std::get<imp::Analysed>(etape);
    // Opened after the analysis, so the write lock is not held while the file is read.
    auto tx = kal::platform::db::Transaction::begin_write(*pool_).value();
    auto saved = imp::save_analysed_to_db(tx, std::move(analysed.result), std::nullopt, 1, always);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has a result
    // to give.
    EXPECT_TRUE(tx.commit());
    return saved;
  }

  // Asks the question without saving, so it can be repeated after each change of mtime or size
  // against the same stored row.
  bool unchanged(const fs::path& file) {
    imp::FolderCovers covers;
    auto index = kal::repository::library::indexed_with_size_by_path(*pool_, 1).value();
    return std::holds_alternative<imp::Unchanged>(imp::analyse_or_reuse(file, index, context_.covers_dir, covers));
  }

  kal::test::TempDir dir_;
  std::shared_ptr<kal::platform::db::Pool> pool_;
  imp::LibrarySaveContext context_;
  fs::path root_;
};

// ---- guard --------------------------------------------------------------

TEST(ImportGuard, OneHolderAndCancelLifecycle) {
  // A cancel with no import running is refused and leaves the flag down; otherwise it would stop
  // the next import before it began.
  EXPECT_FALSE(imp::request_cancel()) << "nothing runs";
  EXPECT_FALSE(imp::IMPORT.cancel.load());
  {
    // The inner block ends the guard's life, and its end is what frees the import for the next
    // holder.
    auto guard = imp::try_start();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(imp::try_start()) << "busy while held";
    EXPECT_TRUE(imp::request_cancel());
    EXPECT_TRUE(guard->is_cancelled());
  }
  EXPECT_FALSE(imp::IMPORT.running.load());
  auto next = imp::try_start();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->is_cancelled()) << "a new holder starts uncancelled";
}

// ---- names --------------------------------------------------------------

TEST(ImportNames, ExtensionsFileNamesAndSeconds) {
  struct Case {
    std::string path, filename, extension;
  };
  // The extension is what follows the last dot, in lower case. A leading dot alone starts a hidden
  // name, so ".flac" has none, while "..flac" has "flac". A closing dot gives an empty extension,
  // and "/" has no file name at all.
  static const Case cases[] = {
      {"/m/Song.FLAC", "Song.FLAC", "flac"}, {"/m/.flac", ".flac", ""},    {"/m/track", "track", ""},
      {"/m/..flac", "..flac", "flac"},       {"/m/a.b.flac", "a.b.flac", "flac"}, {"/m/track.", "track.", ""},
      {"/m/COVER.Flac", "COVER.Flac", "flac"}, {"/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imp::file_name_of(c.path), c.filename) << c.path;
    EXPECT_EQ(imp::extension_of(c.path), c.extension) << c.path;
  }
  // The fraction is cut off and not rounded: 999,999,999 ns still belong to second 1714566896. One
  // more nanosecond is no longer a valid fraction and gives no value, as does a time before 1970.
  EXPECT_EQ(imp::modified_secs(1714566896, 999'999'999), "1714566896");
  EXPECT_EQ(imp::modified_secs(1714566896, 1'000'000'000), std::nullopt);
  EXPECT_EQ(imp::modified_secs(-1, 0), std::nullopt);
  struct Year {
    std::optional<std::string> in;
    std::optional<std::int32_t> out;
  };
  // The entire text has to be one number with at most one sign. "+0042" gives 42, while a leading
  // blank, a full date or "+-5" gives nothing. 99999999999 is beyond the largest 32-bit value,
  // 2147483647, and is dropped rather than wrapped.
  static const Year years[] = {{"1999", 1999}, {"+0042", 42}, {"-12", -12}, {" 1999", std::nullopt},
                               {"1999-05-03", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
                               {"+-5", std::nullopt}, {"99999999999", std::nullopt}};
  for (const auto& y : years) EXPECT_EQ(imp::album_year(y.in), y.out) << y.in.value_or("(none)");
}

// ---- walk ---------------------------------------------------------------

TEST_F(ImportTest, WalkListsAudioFilesAndReportsFinalCount) {
  // Three of the six are listed: case does not matter and a hidden folder is entered, but ".flac"
  // and "x." have no extension and a jpg is not audio.
  for (const char* name : {"a/Track.FLAC", "a/b.Mp3", "a/.flac", "a/x.", "a/cover.jpg", ".music/c.ogg"}) {
    fs::create_directories((root_ / name).parent_path());
    // One byte is enough, as the walk goes by the name and does not open the files as audio.
    std::ofstream(root_ / name) << "x";
  }
  // Points back at the root from inside it, so a walk that followed links would find the same
  // files again at each level.
  fs::create_directory_symlink(root_, root_ / "a" / "loop");
  Sink sink;
  auto listing = imp::list_files(sink.emitter(), root_.string(), 1);
  ASSERT_TRUE(listing);
  std::set<std::string> names;
  for (const auto& f : listing->files) names.insert(fs::relative(f, root_).string());
  EXPECT_EQ(names, (std::set<std::string>{"a/Track.FLAC", "a/b.Mp3", ".music/c.ogg"}));
  // The set above hides duplicates, so the length of the list itself is checked too.
  EXPECT_EQ(listing->files.size(), 3u) << "the loop adds nothing";
  ASSERT_FALSE(sink.events.empty());
  const auto& last = sink.events.back();
  EXPECT_EQ(last.first, "import-listing");
  EXPECT_EQ(last.second.dump(), nlohmann::json::parse(imp::listing_payload(1, root_.string(), 3)).dump());
  // Compared as text, which fixes the order of the keys. A parsed object would not show it, since
  // the JSON library sorts its keys.
  EXPECT_EQ(imp::listing_payload(7, "/m", 2), R"({"library_id":7,"directory":"/m","found":2})");

  Sink missing;
  // A folder that cannot be read is no error of the walk: the listing is empty, the folder is
  // named in unreadable_dirs, and a final event reports 0 found.
  auto none = imp::list_files(missing.emitter(), (root_ / "nope").string(), 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->files.empty());
  ASSERT_EQ(none->unreadable_dirs.size(), 1u);
  EXPECT_EQ(missing.events.back().second["found"], 0);
}

TEST_F(ImportTest, CancelFromTheSinkStopsTheWalk) {
  fs::create_directories(root_);
  for (int i = 0; i < 5; ++i) std::ofstream(root_ / (std::to_string(i) + ".flac")) << "x";
  // Held because a cancel request has no effect unless an import is running.
  auto guard = imp::try_start();
  ASSERT_TRUE(guard);
  Sink sink;
  sink.on_event = [](const std::string&) { imp::request_cancel(); };
  // A cancelled walk gives no listing at all, not the part found so far, so a caller cannot take a
  // partial list for the whole folder.
  EXPECT_FALSE(imp::list_files(sink.emitter(), root_.string(), 1));
  EXPECT_EQ(sink.events.back().second["found"], 1) << "stopped at the first file";
}

// ---- analysis and save --------------------------------------------------

TEST_F(ImportTest, FirstSaveWritesEveryRowAndResaveIsUnchanged) {
  const auto file = make_track(root_ / "Alb" / "01.flac",
                               {{"TITLE", "Un"}, {"ARTIST", "Zed"}, {"ALBUM", "Alb"}, {"DATE", "1999"},
                                {"TRACKNUMBER", "3"}});
  auto saved = import_one(file);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_new);
  EXPECT_EQ(saved->view.title, "Un");
  EXPECT_EQ(saved->view.artist, "Zed");
  struct Check {
    std::string sql, expected;
  };
  // Some values are derived and not read from a tag: the disc number is 1 without a DISCNUMBER,
  // the normalised title is in lower case, and album_dir is the file's own folder. With no
  // album-artist tag, no album-artist link is made.
  const Check checks[] = {
      {"SELECT status || ' ' || modified_at || ' ' || extension FROM library_files",
       "indexed " + std::to_string(base_time) + " flac"},
      {"SELECT size FROM library_files", std::to_string(fs::file_size(file))},
      {"SELECT title || '/' || artist || '/' || audio_format FROM library_cache", "Un/Zed/FLAC"},
      {"SELECT COUNT(*) FROM artists", "1"},
      {"SELECT COUNT(*) FROM library_artists", "1"},
      {"SELECT title || '/' || year || '/' || album_type || '/' || album_dir FROM library_albums",
       "Alb/1999/album/" + (root_ / "Alb").string()},
      {"SELECT title || '/' || title_normalized || '/' || track_number || '/' || disc_number FROM library_tracks",
       "Un/un/3/1"},
      {"SELECT COUNT(*) FROM library_track_artists", "1"},
      {"SELECT COUNT(*) FROM library_album_artists", "0"},
  };
  for (const auto& c : checks) EXPECT_EQ(q(c.sql), c.expected) << c.sql;

  EXPECT_TRUE(unchanged(file));
  // Nine tenths of a second later is still second 1714566896, and the size is the same, so the
  // file counts as unchanged.
  set_mtime(file, base_time, 900'000'000);
  EXPECT_TRUE(unchanged(file)) << "same second";
  set_mtime(file, base_time + 1);
  EXPECT_FALSE(unchanged(file)) << "a second later";
  // The time is put back, so the file matches its row again. import_one saves it all the same, and
  // that save must find the existing track and not add another.
  set_mtime(file, base_time);
  auto again = import_one(file);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->is_new);
  EXPECT_EQ(again->view.id, saved->view.id);
}

TEST_F(ImportTest, ChangedFileRefreshesTrackRowAndLinks) {
  const auto file = make_track(root_ / "X" / "01.flac", {{"TITLE", "Old"}, {"ARTIST", "Ann"}, {"ALBUM", "A1"}});
  auto first = import_one(file);
  ASSERT_TRUE(first) << first.error();
  // Values that come from the listener and not from the file's tags. The update of the row has to
  // leave them alone.
  exec(*pool_, "UPDATE library_tracks SET play_count = 5, favorite = 1, rating = 4.0");
  // New tags and a new size, modified within the same second.
  make_track(file, {{"TITLE", "New"}, {"ARTIST", "Bob"}, {"ALBUM", "A2"}}, base_time, 40);
  EXPECT_FALSE(unchanged(file)) << "the size differs";
  auto second = import_one(file);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->is_new);
  EXPECT_EQ(second->view.id, first->view.id);
  EXPECT_EQ(second->view.title, "New");
  EXPECT_EQ(second->view.artist, "Bob");
  EXPECT_EQ(second->view.album, "A2");
  // The title follows the file, while the play count, favourite and rating set above survive.
  // Replacing the row would have reset them.
  EXPECT_EQ(q("SELECT title || '/' || play_count || '/' || favorite || '/' || rating FROM library_tracks"),
            "New/5/1/4.0");
  EXPECT_EQ(q("SELECT GROUP_CONCAT(a.name) FROM library_track_artists l JOIN artists a ON a.id = l.artist_id"),
            "Bob");
  EXPECT_EQ(q("SELECT GROUP_CONCAT(title) FROM library_albums"), "A2") << "the emptied album is gone";
  EXPECT_EQ(q("SELECT size FROM library_files"), std::to_string(fs::file_size(file)));
  // Ann's row may stay with a count of zero, so it is filtered out. What matters is that the one
  // track is counted for Bob and no longer for her.
  EXPECT_EQ(q("SELECT a.name || ':' || la.total_tracks FROM library_artists la JOIN artists a ON a.id = la.artist_id "
              "WHERE la.total_tracks > 0"),
            "Bob:1");
}

// Links already right are kept as they are; a new order of the same artists
// makes them again, so the credits read in the new order.
TEST_F(ImportTest, ResaveKeepsCurrentCreditLinksAndFollowsANewOrder) {
  // The semicolon separates two artists, so this track has two credit links.
  const auto file = make_track(root_ / "X" / "01.flac", {{"TITLE", "Un"}, {"ARTIST", "Ann; Bob"}, {"ALBUM", "A1"}});
  auto first = import_one(file);
  ASSERT_TRUE(first) << first.error();
  // Shows each link's own id beside the name. A link deleted and made again would show another id
  // even with the same artist.
  const std::string links = "SELECT GROUP_CONCAT(l.id || ':' || a.name, ' ') FROM "
                            "(SELECT * FROM library_track_artists ORDER BY rowid) l JOIN artists a ON a.id = l.artist_id";
  const std::string made = q(links);
  // Makes sure the text compared later is not empty: Ann is there, and the blank after her name
  // means that another link follows.
  ASSERT_NE(made.find(":Ann "), std::string::npos) << made;

  make_track(file, {{"TITLE", "Deux"}, {"ARTIST", "Ann; Bob"}, {"ALBUM", "A1"}}, base_time, 40);
  ASSERT_TRUE(import_one(file));
  EXPECT_EQ(q("SELECT title FROM library_tracks"), "Deux");
  EXPECT_EQ(q(links), made) << "the same credits keep their links";

  // The same two artists as before; the credit order is the one thing that differs in the tags
  // besides the padding.
  make_track(file, {{"TITLE", "Deux"}, {"ARTIST", "Bob; Ann"}, {"ALBUM", "A1"}}, base_time, 80);
  ASSERT_TRUE(import_one(file));
  // Read through the repository and not by SQL, because the order it returns is the order the
  // credits are shown in.
  const auto credits =
      kal::repository::library::LibraryTrackArtistRepository::find_artists_of_track(*pool_, first->view.id).value();
  ASSERT_EQ(credits.size(), 2u);
  EXPECT_EQ(credits[0].name, "Bob");
  EXPECT_EQ(credits[1].name, "Ann");
}

TEST_F(ImportTest, BlankArtistsAreUnknownArtist) {
  // An empty tag, blanks, and a separator with nothing on either side: three ways of having a tag
  // that names no one.
  const std::string credits[] = {"", "  ", ";"};
  int i = 0;
  for (const auto& credit : credits) {
    ++i;
    const auto file = make_track(root_ / "B" / (std::to_string(i) + ".flac"), {{"TITLE", "t"}, {"ARTIST", credit}},
                                 base_time, i);
    auto saved = import_one(file);
    ASSERT_TRUE(saved) << "credit \"" << credit << "\": " << saved.error();
    EXPECT_EQ(saved->view.artist, "Unknown Artist");
  }
}

TEST_F(ImportTest, SeveralArtistsInOneFolderMakeACompilation) {
  // Two folders with the same album title, each with two different artists and no album-artist
  // tag. Both end up as "Mix" by Various Artists, equal in title and owner and told apart by their
  // folder.
  make_track(root_ / "C" / "1.flac", {{"ARTIST", "Ann"}, {"ALBUM", "Mix"}}, base_time, 1);
  make_track(root_ / "C" / "2.flac", {{"ARTIST", "Bob"}, {"ALBUM", "Mix"}}, base_time, 2);
  make_track(root_ / "D" / "1.flac", {{"ARTIST", "Ann"}, {"ALBUM", "Mix"}}, base_time, 3);
  make_track(root_ / "D" / "2.flac", {{"ARTIST", "Cid"}, {"ALBUM", "Mix"}}, base_time, 4);
  // Imported one after the other, so each album starts out with a single artist and has to be
  // turned into a compilation when its second file arrives.
  for (const char* f : {"C/1.flac", "C/2.flac", "D/1.flac", "D/2.flac"}) ASSERT_TRUE(import_one(root_ / f));
  EXPECT_EQ(q("SELECT GROUP_CONCAT(a.name || '/' || la.album_type, ',') FROM library_albums la "
              "JOIN artists a ON a.id = la.artist_id"),
            "Various Artists/compilation,Various Artists/compilation")
      << "the second clashes with the start-up index, which is dropped";
  EXPECT_EQ(q("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_la_compat_0_2_4'"), "0");

  // Two artists in one folder again, but the second file names Ann as album artist. She then owns
  // the album for both files, and the type stays "album".
  make_track(root_ / "E" / "1.flac", {{"ARTIST", "Ann"}, {"ALBUM", "Duo"}}, base_time, 5);
  make_track(root_ / "E" / "2.flac", {{"ARTIST", "Bob"}, {"ALBUMARTIST", "Ann"}, {"ALBUM", "Duo"}}, base_time, 6);
  for (const char* f : {"E/1.flac", "E/2.flac"}) ASSERT_TRUE(import_one(root_ / f));
  EXPECT_EQ(q("SELECT a.name || '/' || la.album_type FROM library_albums la JOIN artists a ON a.id = la.artist_id "
              "WHERE la.title = 'Duo'"),
            "Ann/album")
      << "an owner from the album-artist tag never makes a compilation";
}

TEST_F(ImportTest, DiscFoldersMakeOneAlbumInTheirCommonFolder) {
  // Three spellings of a disc folder: "CD1", "CD 2" and "Disc 3". The third file has no DISCNUMBER
  // tag, so there the folder's name has to be enough.
  const auto album = root_ / "Lune - Marées";
  make_track(album / "CD1" / "1.flac", {{"ARTIST", "Lune"}, {"ALBUM", "Marées"}, {"DISCNUMBER", "1"}}, base_time, 1);
  make_track(album / "CD 2" / "1.flac", {{"ARTIST", "Lune"}, {"ALBUM", "Marées"}, {"DISCNUMBER", "2"}}, base_time, 2);
  make_track(album / "Disc 3" / "1.flac", {{"ARTIST", "Lune"}, {"ALBUM", "Marées"}}, base_time, 3);
  for (const char* f : {"Lune - Marées/CD1/1.flac", "Lune - Marées/CD 2/1.flac", "Lune - Marées/Disc 3/1.flac"})
    ASSERT_TRUE(import_one(root_ / f)) << f;
  // One entry per album, as folder:tracks. Had the disc folders made albums of their own, the text
  // would hold three entries with 1 track each in place of the parent's with 3.
  EXPECT_EQ(q("SELECT GROUP_CONCAT(album_dir || ':' || n, ',') FROM (SELECT la.album_dir, COUNT(t.id) AS n "
              "FROM library_albums la JOIN library_tracks t ON t.library_album_id = la.id "
              "GROUP BY la.id ORDER BY la.album_dir)"),
            album.native() + ":3")
      << "the disc folders share their parent's album";
}

TEST_F(ImportTest, EmbeddedPictureBecomesTheStoredCoverOfTrackAndAlbum) {
  const auto file = make_track(root_ / "P" / "1.flac", {{"ARTIST", "Lune"}, {"ALBUM", "Images"}}, base_time, 1);
  const auto png = kal::test::make_picture(40, 30, "png");
  // The inner lists are spelled json::array because a braced list of pairs that begin with strings
  // would become an object, not a list of lists.
  const nlohmann::json spec{{"fields", nlohmann::json::array({nlohmann::json::array({"ARTIST", "Lune"}),
                                                              nlohmann::json::array({"ALBUM", "Images"})})},
                            {"pictures", {{{"type", 3}, {"mime", "image/png"}, {"desc", ""}, {"file", png.native()}}}}};
  ASSERT_EQ(kal::test::mutagen_tag("vorbis", file, spec.dump()), "");
  // Tagging wrote the file and moved its mtime, so the exact time is set again afterwards.
  kal::test::set_mtime(file, base_time);
  ASSERT_TRUE(import_one(file));

  const auto cover = q("SELECT cover_url FROM library_albums WHERE title = 'Images'");
  ASSERT_FALSE(cover.empty());
  EXPECT_EQ(fs::path(cover).parent_path(), context_.covers_dir / "albums" / "full");
  EXPECT_GT(fs::file_size(cover), 0u);
  // The track's cache row names the very file that the album uses, so the picture is stored once
  // for both.
  EXPECT_EQ(q("SELECT thumbnail_path FROM library_cache WHERE path = '" + file.native() + "'"), cover);
}

// ---- chunk writer -------------------------------------------------------

// A record as the analysis hands it, for a file that need not exist.
imp::FileAnalysisResult record(const char* path, const char* title, const char* artist, const char* album,
                               const char* album_artist, const char* composer) {
  imp::FileAnalysisResult r;
  r.path = path;
  r.filename = fs::path(path).filename().string();
  r.extension = "flac";
  r.size = 1000 + static_cast<std::int64_t>(std::string_view(path).size());
  r.modified_at = "1700000000";
  r.audio.path = path;
  r.audio.audio_format = kal::entity::audio::AudioFormat::FLAC;
  r.audio.file_size = static_cast<std::uint64_t>(r.size);
  r.audio.duration = 61.5f;
  r.audio.sample_rate = 44100;
  r.audio.bits_per_sample = 16;
  r.audio.channels = 2;
  auto& t = r.audio.tags;
  const auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  t.title = opt(title);
  t.artist = opt(artist);
  t.album = opt(album);
  t.album_artist = opt(album_artist);
  t.composer = opt(composer);
  if (album) t.genre = "Jazz";
  // Comes last, because it is given the whole record and needs the tags filled in by then.
  imp::prepare_save(r);
  return r;
}

// Builds the records anew on each call. Saving moves them away, and the test needs the same ten
// twice, once for each database.
std::vector<imp::FileAnalysisResult> chunk_records() {
  struct Offer {
    const char *path, *title, *artist, *album, *album_artist, *composer;
  };
  // Accents and letters the fold spells out, names stored before in another
  // case, a second owner in one folder (a compilation), no tags at all.
  static constexpr Offer offers[] = {
      {"/m/Lune/Marées/01.flac", "Été", "Lune feat. Brume", "Marées", "Lune", "Gaëtan Straße"},
      {"/m/Lune/Marées/02.flac", "L'Œil", "LUNE", "MARÉES", nullptr, nullptr},
      {"/m/Lune/Marées/03.flac", nullptr, "Lune", "Marées", "Lune", "Ødegaard"},
      {"/m/Mix/Été 2001/01.flac", "Ça", "Brume", "Été 2001", nullptr, nullptr},
      {"/m/Mix/Été 2001/02.flac", "Ça 2", "Zoë", "Été 2001", nullptr, "Zoë"},
      {"/m/Mix/Été 2001/03.flac", "Ça 3", "Brume & Zoë", "Été 2001", nullptr, nullptr},
      {"/m/Solo/01.flac", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"/m/Solo/02.flac", "Σίσυφος", "Ἀνώνυμος", "Ὕμνοι", nullptr, nullptr},
      {"/m/Brume/Nuit/01.flac", "Nuit", "brume", "Nuit", "Brume", nullptr},
      {"/m/Brume/Nuit/02.flac", "Nuit 2", "Brume feat. Lune", "Nuit", "Brume", nullptr},
  };
  std::vector<imp::FileAnalysisResult> out;
  for (const auto& o : offers) out.push_back(record(o.path, o.title, o.artist, o.album, o.album_artist, o.composer));
  return out;
}

// The counters and names every table of the catalogue keeps, ids left out.
std::string counters(kal::platform::db::Pool& pool) {
  return text_of(pool,
                 "SELECT (SELECT group_concat(total_tracks || '/' || total_albums || '/' || total_artists) FROM "
                 "library) || ' | ' || (SELECT group_concat(n, ', ') FROM (SELECT a.name || '=' || la.total_tracks "
                 "|| '/' || la.total_albums AS n FROM library_artists la JOIN artists a ON a.id = la.artist_id "
                 "ORDER BY n)) || ' | ' || (SELECT group_concat(n, ', ') FROM (SELECT title || '=' || total_tracks || "
                 "'/' || album_type AS n FROM library_albums ORDER BY n))");
}

// A chunk's writer counts its new tracks once and binds the keys and copies
// of each new row: the counters equal those of the same saves one file to a
// transaction with the trigger counting each row, and every key and copy
// equals what SQL derives from the rows it names.
TEST_F(ImportTest, ChunkWriterKeepsTheTriggersCountersAndTheRowsKeys) {
  auto records = chunk_records();
  // Ten records make a chunk of eight and one of two. The two tracks of "Nuit" fall into the
  // second chunk, where the artists Brume and Lune are already stored by the first.
  for (std::size_t at = 0; at < records.size(); at += 8) {
    auto writer = imp::ChunkWriter::begin(*pool_, 1).value();
    for (std::size_t i = at; i < std::min(records.size(), at + 8); ++i)
      ASSERT_TRUE(writer.save(std::move(records[i]), std::nullopt));
    // The counters are brought up to date by finish(), so it has to come before the commit for the
    // tracks and their counts to be stored together.
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(writer.commit());
  }
  auto one_by_one = kal::test::open_program_database(dir_.path() / "trigger.db");
  exec(*one_by_one, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
  // The reference: the same ten saves, one transaction each, in a database of its own.
  for (auto& r : chunk_records()) {
    auto tx = kal::platform::db::Transaction::begin_write(*one_by_one).value();
    ASSERT_TRUE(imp::save_analysed_to_db(tx, std::move(r), std::nullopt, 1));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_tracks"), "10");
  EXPECT_EQ(counters(*pool_), counters(*one_by_one));
  // Two databases without a compilation would agree as well. This makes sure that the "Été 2001"
  // folder, with Brume first and Zoë second, really took that path.
  EXPECT_NE(counters(*pool_).find("Various Artists="), std::string::npos) << counters(*pool_);
  one_by_one->close();
  // What the writer puts in this table while it counts by chunk must be gone after the commit.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_counting_chunks"), "0");

  // Lists the titles of tracks with a wrong copy, so a failure names them. IS NOT treats two NULLs
  // as equal and NULL against a value as different, where <> would let the latter pass. With no
  // faulty track group_concat has no rows and gives NULL, which text_of returns as "NULL".
  EXPECT_EQ(q("SELECT group_concat(t.title) FROM library_tracks t "
              "JOIN library_cache c ON c.id = t.cache_id JOIN library_files f ON f.id = t.file_id "
              "LEFT JOIN artists a ON a.id = t.artist_id LEFT JOIN library_albums al ON al.id = t.library_album_id "
              "WHERE t.sort_artist IS NOT a.name OR t.sort_album IS NOT al.title "
              "OR t.title_lower IS NOT kal_lower(t.title) OR t.title_folded IS NOT kal_fold(t.title) "
              "OR t.artist_lower IS NOT kal_lower(a.name) OR t.artist_folded IS NOT kal_fold(a.name) "
              "OR t.album_lower IS NOT kal_lower(al.title) OR t.album_folded IS NOT kal_fold(al.title) "
              "OR t.composer IS NOT json_extract(t.tags, '$.composer') "
              "OR t.composer_lower IS NOT kal_lower(t.composer) OR t.composer_folded IS NOT kal_fold(t.composer) "
              "OR t.cache_genre IS NOT c.genre OR t.cache_audio_format IS NOT c.audio_format "
              "OR t.cache_bits_per_sample IS NOT c.bits_per_sample OR t.cache_sample_rate IS NOT c.sample_rate "
              "OR t.file_size IS NOT f.size OR t.file_extension IS NOT f.extension OR t.file_path IS NOT f.path "
              "OR t.cache_album_artist IS NOT c.album_artist "
              "OR t.credit_lower IS NOT c.artist_lower OR t.credit_folded IS NOT c.artist_folded "
              "OR c.artist_lower IS NOT kal_lower(c.artist) OR c.artist_folded IS NOT kal_fold(c.artist)"),
            "NULL");
  // The stored names where the offered ones differed in case.
  EXPECT_EQ(q("SELECT group_concat(sort_artist || '/' || sort_album, ', ') FROM "
              "(SELECT sort_artist, sort_album FROM library_tracks WHERE file_path LIKE '/m/Lune/%' ORDER BY file_path)"),
            "Lune/Marées, Lune/Marées, Lune/Marées");
}

// ---- single files -------------------------------------------------------

TEST_F(ImportTest, SingleFiles) {
  const auto file = make_track(root_ / "S" / "1.flac", {{"TITLE", "One"}, {"ARTIST", "Ann"}});
  // The last argument is false here, so the stored row may answer for an unchanged file. The tag
  // editor's call below passes true.
  auto view = imp::save_track_to_library(file.string(), std::nullopt, context_, 1, false);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->title, "One");

  // Unchanged: the stored view, even after a same-second rewrite of the same size.
  auto again = imp::save_track_to_library(file.string(), std::nullopt, context_, 1, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, view->id);

  // The tag editor's re-read: always analysed; the track follows the new tags.
  make_track(file, {{"TITLE", "Two"}, {"ARTIST", "Bob"}}, base_time);
  auto conn = pool_->acquire().value();
  // "Two" and "Bob" are as long as "One" and "Ann", and the mtime is base_time again. Going by
  // time and size the file would pass as unchanged, so the final true is what makes the new tags
  // arrive. This variant works on the caller's connection.
  auto edited = imp::save_track_to_library_tx(*conn, file.string(), std::nullopt, context_, 1, true);
  conn.release();
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(edited->id, view->id);
  EXPECT_EQ(edited->title, "Two");
  EXPECT_EQ(edited->artist, "Bob");

  auto missing = imp::save_track_to_library((root_ / "none.flac").string(), std::nullopt, context_, 1, false);
  ASSERT_FALSE(missing);
  // rfind with position 0 tests for a prefix: the system's own reason may follow and is left open.
  EXPECT_EQ(missing.error().rfind("Failed to read file metadata: ", 0), 0u) << missing.error();

  std::ofstream(root_ / "S" / "text.flac") << "not audio";
  auto refused = imp::save_track_to_library((root_ / "S" / "text.flac").string(), std::nullopt, context_, 1, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find("Failed"), std::string::npos) << "the analyser's own text: " << refused.error();
  // The one row belongs to "1.flac": neither the missing file nor the refused text file has added
  // another.
  EXPECT_EQ(q("SELECT COUNT(*) FROM library_files"), "1") << "a refused file leaves no row";
}

}  // namespace
