// The album list's JSON text: every field in the record's order, nulls,
// numbers that are not finite, texts that need escaping, and a text that is
// not UTF-8.
#include "mapper/library/album_list_view.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/db/datetime.hpp"
#include "platform/json/json.hpp"

namespace {

using kal::mapper::library::album_list_json;
using kal::mapper::library::AlbumListView;

// Sets each field that appears in the JSON, so a column missing from the writer shows up as a
// difference. The title needs escaping for its quotes and line feed, and the two timestamps differ
// in having a fraction of a second or none.
AlbumListView full() {
  AlbumListView a;
  a.id = "al1";
  a.library_id = 3;
  a.title = "L'\u00e9t\u00e9 \"live\"\n";
  a.title_normalized = "l'ete live";
  a.album_type = "album";
  a.musicbrainz_id = "mb";
  a.artist_id = "ar1";
  a.artist = "Anne";
  a.year = 2001;
  a.genre = "Jazz";
  a.cover_url = "/c.jpg";
  a.total_tracks = 12;
  // As a double this sum is 0.30000000000000004, not 0.3, so rounding in the writer would change
  // the text.
  a.total_duration = 0.1 + 0.2;
  a.notes = "n";
  a.participation = true;
  a.max_bits = 24;
  a.max_sample_rate = 96000;
  a.created_at = kal::platform::db::parse_timestamp("2026-01-02 03:04:05").value();
  a.updated_at = kal::platform::db::parse_timestamp("2026-01-02 03:04:05.250").value();
  return a;
}

TEST(AlbumListJson, WritesEachRecordAsItsOwnJsonForm) {
  AlbumListView bare;
  bare.id = "al2";
  bare.total_duration = std::numeric_limits<double>::quiet_NaN();
  const std::vector<AlbumListView> albums = {full(), bare, full()};
  const auto text = album_list_json(albums);
  ASSERT_TRUE(text) << text.error();
  // The list is compared with each record's own dump, joined by commas. The literal text checked
  // next fixes that dump as well, since agreement alone would not notice a mistake shared by both.
  EXPECT_EQ(*text, "[" + nlohmann::ordered_json(albums[0]).dump() + "," +
                       nlohmann::ordered_json(albums[1]).dump() + "," +
                       nlohmann::ordered_json(albums[2]).dump() + "]");
  EXPECT_EQ(nlohmann::ordered_json(albums[0]).dump(),
            R"({"id":"al1","library_id":3,"title":"L'été \"live\"\n","title_normalized":"l'ete live",)"
            R"("album_type":"album","musicbrainz_id":"mb","artist_id":"ar1","artist":"Anne","year":2001,)"
            R"("genre":"Jazz","cover_url":"/c.jpg","total_tracks":12,"total_duration":0.30000000000000004,)"
            R"("notes":"n","participation":true,"max_bits":24,"max_sample_rate":96000,)"
            R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05.250Z"})");
  // The NaN duration is written as null. The searched piece stops before the timestamps, so their
  // values in a bare record are not checked.
  EXPECT_NE(text->find(R"({"id":"al2","library_id":0,"title":"","title_normalized":"","album_type":"",)"
                       R"("musicbrainz_id":null,"artist_id":null,"artist":"","year":null,"genre":null,)"
                       R"("cover_url":null,"total_tracks":0,"total_duration":null,"notes":null,)"
                       R"("participation":false,"max_bits":null,"max_sample_rate":null,)"),
            std::string::npos);
  EXPECT_EQ(*album_list_json({}), "[]");
}

TEST(AlbumListJson, FailsOnATextThatIsNotUtf8) {
  AlbumListView a = full();
  // Neither byte can occur in UTF-8, so the writer must return an error.
  a.genre = std::string("\xff\xfe");
  const auto text = album_list_json(std::vector<AlbumListView>{a});
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().empty());
}

}  // namespace
