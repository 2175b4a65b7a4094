// Real FLAC files (sox, tagged by mutagen) imported with add_directory, then
// listed by folder and under a path.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/library/event_command_fixture.hpp"
#include "service/library/import/import_support.hpp"

namespace {

using kal::test::make_track;
using kal::test::text_of;

// Writes three tagged FLAC files into a temporary music folder, imports that folder with
// add_directory, then reads the rows back through three listing commands. The import has to
// succeed first, because the listings, the folder id and the album id all come from the rows it
// stored.
class BrowseImportTest : public kal::test::EventCommandTest {};

TEST_F(BrowseImportTest, ImportedFilesAreListedByFolderAndUnderAPath) {
  kal::test::exec(*state_.pool, "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A')");
  const auto root = dir_.path() / "music";
  // Track 02 is written before 01, so the order expected below can't come from the order of
  // creation.
  make_track(root / "Lune" / "Marées" / "02.flac",
             {{"TITLE", "Deux"}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}, {"TRACKNUMBER", "2"}});
  make_track(root / "Lune" / "Marées" / "01.flac",
             {{"TITLE", "Un"}, {"ARTIST", "Lune"}, {"ALBUM", "Marées"}, {"TRACKNUMBER", "1"}});
  make_track(root / "Soleil" / "x.flac", {{"TITLE", "Autre"}, {"ARTIST", "Soleil"}, {"ALBUM", "Jour"}});
  auto imported = call("add_directory", nlohmann::json{{"libraryId", 1}, {"directory", root.native()}}.dump());
  ASSERT_TRUE(imported) << imported.error();

  // The import registers the folder it was given, and a listing by this id also takes in files
  // from its subfolders, hence three tracks.
  const std::string dir = text_of(*state_.pool, "SELECT id FROM library_dirs");
  const Json by_dir = ok("get_tracks_by_dir", nlohmann::json{{"libraryId", 1}, {"dirId", dir}}.dump());
  ASSERT_EQ(by_dir.size(), 3u);
  EXPECT_EQ(by_dir[0]["path"], (root / "Lune" / "Marées" / "01.flac").native());
  EXPECT_EQ(by_dir[0]["title"], "Un");
  EXPECT_EQ(by_dir[0]["artist"], "Lune");
  EXPECT_EQ(by_dir[0]["album"], "Marées");
  EXPECT_EQ(by_dir[0]["sample_rate"], 44100);
  EXPECT_EQ(by_dir[1]["title"], "Deux");
  EXPECT_EQ(by_dir[2]["title"], "Autre");

  // The path ends with a slash and covers the Marées subfolder; the file under Soleil stays out,
  // leaving two of three.
  const Json under = ok("get_tracks_under_path",
                        nlohmann::json{{"libraryId", 1}, {"path", (root / "Lune").native() + "/"}}.dump());
  ASSERT_EQ(under.size(), 2u);
  EXPECT_EQ(under[0]["title"], "Un");
  EXPECT_EQ(under[1]["title"], "Deux");
  const Json album = ok("get_tracks_by_album",
                        nlohmann::json{{"libraryId", 1}, {"libraryAlbumId", under[0]["album_id"]}}.dump());
  ASSERT_EQ(album.size(), 2u);
  EXPECT_EQ(album[0]["track_number"], 1);
}

}  // namespace
