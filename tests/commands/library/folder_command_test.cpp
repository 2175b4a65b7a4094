// The folder browser, the file-cache commands and the folder list through the
// dispatcher, on a real database and a real folder tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "helper/files/page_path.hpp"
#include "service/library/folder_preview.hpp"
#include "service/library/import/import_guard.hpp"

namespace {

namespace fs = std::filesystem;
using kal::platform::json::Json;

// The tests run the folder commands on a temporary database and a real folder tree under root_.
// Disk and catalogue are filled separately: touch and create_directories make only files and
// folders, while add_dir and add_track write only rows, so a test can have a file without a track
// or a track without a file. Both libraries and the artist are seeded first because the rows added
// later refer to them. list and list_error then send the same request, one expecting an answer and
// the other an error text.
class FolderCommandTest : public kal::test::CatalogueCommandTest {
 protected:
  void SetUp() override {
    CatalogueCommandTest::SetUp();
    // The temporary folder's path is resolved first, so that expected paths still match the
    // commands' resolved ones if it lies behind a symbolic link.
    root_ = fs::canonical(dir_.path()) / "music";
    fs::create_directories(root_);
    sql("INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A'), (2, 1, 'B');"
        "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar1', 'Nina', 'nina', 'nina');");
  }
  // Creates missing parent folders and writes the given number of 'x' bytes. The files hold no
  // audio; only their name, place and size count here.
  static void touch(const fs::path& p, std::size_t bytes = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
  }
  void add_dir(const std::string& id, const std::string& path, const std::string& created, int library = 1) {
    sql("INSERT INTO library_dirs (id, library_id, path, name, created_at) VALUES (" + q(id) + ", " +
        std::to_string(library) + ", " + q(path) + ", 'n', " + q(created) + ")");
  }
  // A catalogued track: its file row, cache row and track row.
  void add_track(const std::string& id, const std::string& path, const std::string& album = "",
                 const std::string& cover = "", const std::string& format = "FLAC", int bits = 16,
                 int rate = 44100, int library = 1) {
    // One number ties the three rows together: the first call writes cache row 1, file row f1 and
    // a track pointing at both. The counter keeps these ids unique within a test.
    const std::string n = std::to_string(++seq_);
    // OR IGNORE lets many tracks name the same album: the first call creates it, and its cover
    // stays whatever later calls pass.
    if (!album.empty())
      sql("INSERT OR IGNORE INTO library_albums (id, library_id, artist_id, title, title_normalized, cover_url) "
          "VALUES (" + q(album) + ", " + std::to_string(library) + ", 'ar1', " + q(album) + ", " + q(album) + ", " +
          (cover.empty() ? "NULL" : q(cover)) + ")");
    // The cover goes to one of two places: to the album row when an album is given, otherwise to
    // the cache row's thumbnail_path. Title and duration differ on purpose between the cache row
    // ('cache title', 12.5) and the track row ('Title ...', 201.25), so an answer shows which one
    // it was read from.
    sql("INSERT INTO library_cache (id, path, title, duration, audio_format, bits_per_sample, sample_rate, "
        "thumbnail_path) VALUES (" + n + ", " + q(path) + ", 'cache title', 12.5, " + q(format) + ", " +
        std::to_string(bits) + ", " + std::to_string(rate) + ", " + (album.empty() && !cover.empty() ? q(cover) : "NULL") +
        ");"
        "INSERT INTO library_files (id, library_id, path, filename, cache_id) VALUES ('f" + n + "', " +
        std::to_string(library) + ", " + q(path) + ", 'x', " + n + ");"
        "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
        "title_normalized, duration) VALUES (" + q(id) + ", " + std::to_string(library) + ", 'f" + n + "', " + n +
        ", 'ar1', " + (album.empty() ? "NULL" : q(album)) + ", 'Title " + id + "', 't', 201.25)");
  }
  // The path goes through Json so that it arrives quoted and escaped inside the hand-written
  // request.
  Json list(const fs::path& path, int library = 1) {
    return ok("list_directory", R"({"libraryId":)" + std::to_string(library) + R"(,"path":)" +
                                    Json(path.string()).dump() + "}");
  }
  std::string list_error(const std::string& path, int library = 1) {
    return error("list_directory",
                 R"({"libraryId":)" + std::to_string(library) + R"(,"path":)" + Json(path).dump() + "}");
  }
  static std::vector<std::string> names(const Json& entries) {
    std::vector<std::string> out;
    for (const Json& e : entries) out.push_back(e["name"].get<std::string>());
    return out;
  }

  fs::path root_;
  int seq_ = 0;
};

TEST_F(FolderCommandTest, ListsOneLevelSortedWithTheCatalogue) {
  add_dir("d1", root_.string(), "2024-01-01 00:00:00");
  fs::create_directories(root_ / "b");
  fs::create_directories(root_ / "A");
  fs::create_directories(root_ / ".hidden");
  touch(root_ / "c.mp3", 3);
  touch(root_ / "B.flac", 7);
  touch(root_ / "Track.FLAC", 1);
  // Near misses for the extension test: ".flac" is a hidden name with no extension, and
  // "x.flac.part" ends in .part.
  for (const char* skipped : {"notes.txt", "cover.jpg", "README", ".DS_Store", ".flac", "x.flac.part"})
    touch(root_ / skipped);
  // Links are left out of the listing even when the name or the target would qualify, for files
  // and folders alike.
  fs::create_symlink(root_ / "c.mp3", root_ / "link.mp3");
  fs::create_symlink(root_ / "b", root_ / "linked folder");
  add_track("t1", (root_ / "B.flac").string());

  const Json entries = list(root_);
  // Folders come first, then files, each group sorted without regard to case. Plain byte order
  // would put Track.FLAC before c.mp3.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"A", "b", "B.flac", "c.mp3", "Track.FLAC"}));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(keys(entries[0]), (std::vector<std::string>{"name", "path", "is_dir", "size", "extension", "title",
                                                         "artist", "duration", "thumbnail_path", "track_id",
                                                         "preview"}));
  // A folder with no tracks below it has a null preview, and its size is given as 0.
  EXPECT_EQ(entries[0].dump(), R"({"name":"A","path":")" + (root_ / "A").string() +
                                   R"(","is_dir":true,"size":0,"extension":null,"title":null,"artist":null,)"
                                   R"("duration":null,"thumbnail_path":null,"track_id":null,"preview":null})");
  // The file is matched to its catalogue row by path. Title and duration are the track row's, not
  // the cache row's, and the extension is given without its dot.
  EXPECT_EQ(entries[2].dump(), R"({"name":"B.flac","path":")" + (root_ / "B.flac").string() +
                                   R"(","is_dir":false,"size":7,"extension":"flac","title":"Title t1",)"
                                   R"("artist":"Nina","duration":201.25,"thumbnail_path":null,"track_id":"t1",)"
                                   R"("preview":null})");
  EXPECT_EQ(entries[3]["size"], 3);
  // A file the catalogue does not know is still listed, with its size from the disk and a null
  // track_id.
  EXPECT_EQ(entries[3]["track_id"], nullptr);
  // Track.FLAC keeps its name as it is on disk, but its extension is answered in lower case.
  EXPECT_EQ(entries[4]["extension"], "flac");
}

TEST_F(FolderCommandTest, PathsKeepTheStoredFormOfTheLongestLibraryFolder) {
  fs::create_directories(root_ / "rock" / "album");
  touch(root_ / "rock" / "one.flac");
  fs::create_symlink(root_ / "rock", dir_.path() / "link");
  // The older folder is stored with a trailing slash and through "..".
  add_dir("old", (root_ / "rock" / ".." / "").string(), "2024-01-01 00:00:00");
  // Both library folders contain rock: the older one resolves to root_, the newer one to rock
  // itself. The newer is the longer match, so its stored text becomes the base of the answered
  // paths.
  add_dir("new", (root_ / "rock").string(), "2024-02-01 00:00:00");

  // The request goes through a link outside the music folder. It is accepted because the link
  // resolves into a library folder, and the answer uses that folder's stored path, not the link's.
  const Json through_link = list(dir_.path() / "link");
  ASSERT_EQ(through_link.size(), 2u);
  EXPECT_EQ(through_link[0]["path"], (root_ / "rock" / "album").string());
  EXPECT_EQ(through_link[1]["path"], (root_ / "rock" / "one.flac").string());

  // Only the older folder holds the parent: its stored text is the base.
  const Json parent = list(root_);
  ASSERT_EQ(parent.size(), 1u);
  // The stored text loses its trailing slash but keeps its "..", and the entry's name is added to
  // that: ".../rock/.." becomes ".../rock/../rock".
  EXPECT_EQ(parent[0]["path"], (root_ / "rock" / "..").string() + "/rock");
}

TEST_F(FolderCommandTest, RefusesWhatIsNotAReadableLibraryFolder) {
  // This sibling's path starts with the same characters as the library folder's, so comparing text
  // alone would let it in; a match has to end at a path separator.
  fs::create_directories(root_.string() + "-old");
  touch(root_ / "song.flac");
  add_dir("d1", root_.string(), "2024-01-01 00:00:00");
  add_dir("gone", (dir_.path() / "gone").string(), "2024-01-02 00:00:00", 2);
  const std::string refused = "Accès refusé : ce dossier n'est pas dans la bibliothèque";
  // The cases show the order of the checks. The path is resolved first, so a missing or empty one
  // fails as invalid; then it must lie in one of the library's folders; only then is it read,
  // which is where song.flac, inside the library but no folder, fails. A library folder that no
  // longer exists, like the one of library 2, does not stop another path from getting the ordinary
  // refusal.
  struct Case {
    std::string path;
    int library;
    std::string expected;
  } cases[] = {
      {root_.string() + "-old", 1, refused},
      {root_.string(), 2, refused},                 // its only folder is missing
      {(dir_.path() / "gone").string(), 2, "Invalid path: No such file or directory"},
      {"", 1, "Invalid path: Invalid argument"},
      {root_.string(), 7, refused},                 // no folders at all
      {(root_ / "song.flac").string(), 1, "Failed to read directory: Not a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_error(c.path, c.library), c.expected) << c.path;
}

// A name that is not UTF-8 reaches the page as text, U+FFFD in place of its
// bytes; that text sent back lists the folder, whose files are joined with
// the catalogue and whose sub-folders with their previews by their bytes.
TEST_F(FolderCommandTest, NamesThatAreNotUtf8RoundTripThroughThePage) {
  add_dir("d1", root_.string(), "2024-01-01 00:00:00");
  // The byte E9 is "é" in Latin-1 but is not valid UTF-8 when a space follows. That space also
  // ends the hex escape, which would otherwise take in any hex digits that came next.
  const fs::path latin = root_ / "Caf\xe9 Latin";
  touch(latin / "01 caf\xe9.flac", 5);
  touch(latin / "sous" / "\xff.flac", 2);
  add_track("t1", (latin / "01 caf\xe9.flac").string());
  add_track("t2", (latin / "sous" / "\xff.flac").string());
  const std::string fffd = "\xef\xbf\xbd";

  const Json top = list(root_);
  ASSERT_EQ(names(top), std::vector<std::string>{"Caf" + fffd + " Latin"});
  EXPECT_EQ(top[0]["path"], root_.string() + "/Caf" + fffd + " Latin");
  // The count covers every level below the folder: one track directly inside and one in "sous".
  EXPECT_EQ(top[0]["preview"]["track_count"], 2);

  const Json inside = list(top[0]["path"].get<std::string>());
  ASSERT_EQ(names(inside), (std::vector<std::string>{"sous", "01 caf" + fffd + ".flac"}));
  EXPECT_EQ(inside[1]["track_id"], "t1");
  EXPECT_EQ(inside[1]["size"], 5);
  EXPECT_EQ(inside[0]["preview"]["track_count"], 1);

  const Json deeper = list(inside[0]["path"].get<std::string>());
  ASSERT_EQ(names(deeper), std::vector<std::string>{fffd + ".flac"});
  EXPECT_EQ(deeper[0]["track_id"], "t2");
  // What play_file turns the entry's text back into.
  EXPECT_EQ(kal::helper::files::disk_path(deeper[0]["path"].get<std::string>()),
            (latin / "sous" / "\xff.flac").string());
}

TEST_F(FolderCommandTest, SubFoldersCarryTheirPreview) {
  add_dir("d1", root_.string(), "2024-01-01 00:00:00");
  // Only the three folders are made on disk. The tracks added below exist as rows alone, so the
  // previews have to come from the catalogue.
  fs::create_directories(root_ / "Box");
  fs::create_directories(root_ / "Empty");
  fs::create_directories(root_ / "Hi-Res");
  // Ten albums of twelve tracks below Box, at two depths, each with a cover.
  for (int a = 0; a < 10; ++a)
    for (int t = 0; t < 12; ++t)
      add_track("b" + std::to_string(a) + "-" + std::to_string(t),
                (root_ / "Box" / ("Disc " + std::to_string(a)) / (a % 2 ? "CD1" : "") /
                 (std::to_string(10 + t) + ".flac"))
                    .string(),
                "al" + std::to_string(a), "/covers/" + std::to_string(a) + ".jpg");
  add_track("h1", (root_ / "Hi-Res" / "a.flac").string(), "", "", "FLAC", 24, 192000);
  add_track("h2", (root_ / "Hi-Res" / "b.dsf").string(), "", "", "DSD", 1, 2822400);
  // This track lies directly in the listed folder, so it belongs to no sub-folder's preview;
  // having no file on disk, it is not listed either.
  add_track("direct", (root_ / "top.flac").string());
  // The only track under Empty belongs to library 2, so the listing of library 1 shows that folder
  // with a null preview.
  add_track("other-library", (root_ / "Empty" / "x.flac").string(), "", "", "FLAC", 16, 44100, 2);

  const Json entries = list(root_);
  ASSERT_EQ(names(entries), (std::vector<std::string>{"Box", "Empty", "Hi-Res"}));
  // Ten albums of twelve tracks give 120 tracks and 10 albums, with the odd-numbered discs one
  // level deeper in CD1. The covers stop at the first four of the ten.
  EXPECT_EQ(entries[0]["preview"].dump(),
            R"({"covers":["/covers/0.jpg","/covers/1.jpg","/covers/2.jpg","/covers/3.jpg"],"track_count":120,)"
            R"("album_count":10,"best_format":"FLAC","best_bits":16,"best_rate":44100})");
  EXPECT_EQ(entries[1]["preview"], nullptr);
  // DSD wins over FLAC although its 1 bit is far below 24. The tracks have no album, so there are
  // no covers and the album count is 0.
  EXPECT_EQ(entries[2]["preview"].dump(),
            R"({"covers":[],"track_count":2,"album_count":0,"best_format":"DSD","best_bits":1,"best_rate":2822400})");
}

TEST_F(FolderCommandTest, ThePreviewPicksTheBestTrack) {
  struct Row {
    const char* file;
    const char* format;
    int bits;
    int rate;
  };
  // A DSD track beats any other format, and the first one found stays: in dsd-first, 2822400 is
  // kept although a later DSD row has 5644800. At equal bits the higher rate wins, 192000 over
  // 96000, and a full tie keeps the earlier row. A row without a format loses even with more bits,
  // so the 16-bit MP3 is chosen over the 24-bit one.
  struct Case {
    const char* name;
    std::vector<Row> rows;
    // Values that say nothing come out as null: the format "Unknown", a rate of 0 or -5, and 0
    // bits. The other fields of the same row are kept, as in [null,24,null].
    const char* expected;  // best_format, best_bits, best_rate
  } cases[] = {
      {"dsd-last", {{"a", "FLAC", 24, 192000}, {"b", "DSD", 1, 2822400}}, R"(["DSD",1,2822400])"},
      {"dsd-first", {{"a", "DSD", 1, 2822400}, {"b", "FLAC", 24, 192000}, {"c", "DSD", 1, 5644800}},
       R"(["DSD",1,2822400])"},
      {"rate", {{"a", "FLAC", 24, 96000}, {"b", "WAV", 24, 192000}}, R"(["WAV",24,192000])"},
      {"tie", {{"a", "FLAC", 16, 44100}, {"b", "ALAC", 16, 44100}}, R"(["FLAC",16,44100])"},
      {"empty-format", {{"a", "", 24, 96000}, {"b", "MP3", 16, 44100}}, R"(["MP3",16,44100])"},
      {"unknown", {{"a", "Unknown", 24, 0}}, R"([null,24,null])"},
      {"nothing", {{"a", "FLAC", 0, -5}}, R"(["FLAC",null,null])"},
  };
  for (const auto& c : cases)
    for (const Row& r : c.rows)
      add_track(std::string(c.name) + r.file, (root_ / c.name / r.file).string() + ".flac", "", "", r.format, r.bits,
                r.rate);
  // All cases share one call, so this also checks that the folders are kept apart. The base is
  // passed with its trailing slash, and the result is keyed by the name of the folder directly
  // below it.
  const auto previews = kal::service::library::subfolder_previews(state_.pool, 1, root_.string() + "/");
  for (const auto& c : cases) {
    const auto it = previews.find(c.name);
    // Has to be an ASSERT: the next line reads through the iterator, which must not be the end.
    ASSERT_NE(it, previews.end()) << c.name;
    Json got = Json::array({it->second.best_format, it->second.best_bits, it->second.best_rate});
    EXPECT_EQ(got.dump(), c.expected) << c.name;
  }
}

TEST_F(FolderCommandTest, CacheRowsAreWrittenAndFoundByPath) {
  // Keys are matched by exact case, so the extra "Title" is ignored and "T" stays. The file size
  // exceeds 32 bits and must survive whole, while the integer duration 215 comes back as the real
  // number 215.0.
  const Json first = ok("create_library_cache", R"({"payload":{"path":"/m/a.flac","title":"T","duration":215,)"
                                                R"("track_number":3,"file_size":5000000000,"Title":"x"}})");
  EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "path", "title", "artist", "album", "album_artist", "year",
                                                   "genre", "track_number", "disc_number", "duration", "bitrate",
                                                   "bits_per_sample", "sample_rate", "channels", "audio_format",
                                                   "mime_type", "file_size", "extra_tags", "thumbnail_path",
                                                   "last_scanned_at"}));
  EXPECT_EQ(first["title"], "T");
  EXPECT_EQ(first["duration"].dump(), "215.0");
  EXPECT_EQ(first["file_size"], 5000000000);
  EXPECT_TRUE(first["last_scanned_at"].is_string());
  // The answer only shows that the time is text, so the database is asked whether it is recent.
  // SQLite's datetime('now') is in UTC.
  EXPECT_EQ(value("SELECT count(*) FROM library_cache WHERE last_scanned_at > datetime('now', '-1 hour')"), "1");

  // The same path with only the path: same id, every other column cleared.
  const Json second = ok("create_library_cache", R"({"payload":{"path":"/m/a.flac"}})");
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["title"], nullptr);
  EXPECT_EQ(second["duration"], nullptr);

  EXPECT_EQ(ok("get_library_cache_id_by_path", R"({"path":"/m/a.flac"})"), first["id"]);
  // The lookup is sensitive to case, and a path without a row gives null, not an error.
  EXPECT_EQ(ok("get_library_cache_id_by_path", R"({"path":"/m/A.flac"})"), nullptr);

  // Each payload breaks one rule: 3.0 is not an integer, 3000000000 is above the 32-bit limit of
  // 2147483647, the path is required, and a key may not appear twice.
  for (const char* unreadable : {R"({"payload":{"path":"/m/b.flac","track_number":3.0}})",
                                 R"({"payload":{"path":"/m/b.flac","track_number":3000000000}})",
                                 R"({"payload":{"title":"no path"}})",
                                 R"({"payload":{"path":"/m/b.flac","path":"/m/c.flac"}})"})
    EXPECT_TRUE(error("create_library_cache", unreadable).rfind("answered", 0) != 0) << unreadable;
  // Only the row for a.flac is there, so none of the refused payloads was written.
  EXPECT_EQ(value("SELECT count(*) FROM library_cache"), "1");
}

TEST_F(FolderCommandTest, LibraryDirsComeNewestFirstWithLiveTotals) {
  add_dir("d-old", "/m/old", "2024-01-01 00:00:00");
  add_dir("d-new", "/m/new", "2024-03-01 00:00:00");
  // The stored totals are set to a false 99 so that they cannot pass for the real ones. The answer
  // has to come from the file rows: 100 + 23 = 123 bytes in two files for d-old, and 0 for d-new,
  // which has none.
  sql("UPDATE library_dirs SET total_files = 99, total_size = 99;"
      "INSERT INTO library_files (library_id, library_dir_id, path, filename, size) VALUES "
      "(1, 'd-old', '/m/old/a.flac', 'a.flac', 100), (1, 'd-old', '/m/old/b.flac', 'b.flac', 23)");
  const Json dirs = ok("get_library_dirs", R"({"libraryId":1})");
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(keys(dirs[0]), (std::vector<std::string>{"id", "library_id", "path", "name", "is_recursive", "is_active",
                                                     "watch_enabled", "include_patterns", "exclude_patterns",
                                                     "total_files", "total_size", "last_scan_at", "scan_status",
                                                     "scan_error", "created_at", "updated_at"}));
  EXPECT_EQ(dirs[0]["id"], "d-new");
  EXPECT_EQ(dirs[0]["total_files"], 0);
  EXPECT_EQ(dirs[0]["total_size"], 0);
  // The database keeps "2024-03-01 00:00:00"; the answer puts a T between date and time and a Z at
  // the end.
  EXPECT_EQ(dirs[0]["created_at"], "2024-03-01T00:00:00Z");
  EXPECT_EQ(dirs[1]["total_files"], 2);
  EXPECT_EQ(dirs[1]["total_size"], 123);
  // A library without folders, or one that does not exist, gives an empty list and no error.
  EXPECT_EQ(ok("get_library_dirs", R"({"libraryId":42})"), Json::array());
}

TEST_F(FolderCommandTest, AScanCutOffReadsAsCancelledWhileNoImportRuns) {
  struct Case {
    const char* stored;
    const char* idle;  // answered while no import runs
  };
  // Only the two unfinished states change when read while idle; the three final ones are answered
  // as stored.
  const Case cases[] = {{"pending", "cancelled"}, {"scanning", "cancelled"}, {"completed", "completed"},
                        {"cancelled", "cancelled"}, {"error", "error"}};
  for (const Case& c : cases) {
    // The status also serves as the folder's id, so each case can find its own row again.
    add_dir(c.stored, "/m/" + std::string(c.stored), "2024-01-01 00:00:00");
    sql("UPDATE library_dirs SET scan_status = " + q(c.stored) + " WHERE id = " + q(c.stored));
  }
  const auto answered = [&](const std::string& id) {
    for (const Json& d : ok("get_library_dirs", R"({"libraryId":1})"))
      if (d["id"] == id) return d["scan_status"].get<std::string>();
    // A missing folder gives a word that is no status, so the comparison fails with a clear text.
    return std::string("absent");
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answered(c.stored), c.idle) << c.stored;
    // The row keeps its stored status: "cancelled" exists only in the answer, which is why the
    // same rows can read as pending or scanning again below.
    EXPECT_EQ(value("SELECT scan_status FROM library_dirs WHERE id = " + q(c.stored)), c.stored);
  }
  // While an import holds the slot, its folder is still under way.
  auto guard = kal::service::library::import::try_start();
  // Without the slot the loop below would be testing the idle state, so the test stops here if it
  // could not be taken.
  ASSERT_TRUE(guard.has_value());
  for (const Case& c : cases) EXPECT_EQ(answered(c.stored), c.stored) << c.stored;
  // Dropping the guard frees the slot, and the pending folder reads as cancelled again at once,
  // with no change to its row.
  guard.reset();
  EXPECT_EQ(answered("pending"), "cancelled");
}

}  // namespace
