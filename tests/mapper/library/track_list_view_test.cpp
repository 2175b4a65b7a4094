// The track row's JSON form, its list writer and its builder from fresh rows.
#include "mapper/library/track_list_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "entity/library/artist.hpp"
#include "entity/library/library_album.hpp"
#include "entity/library/library_artist.hpp"
#include "mapper/library/track_detail_view.hpp"
#include "platform/db/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace {

namespace json = kal::platform::json;
using kal::mapper::library::PaginatedTracks;
using kal::mapper::library::TrackDetailView;
using kal::mapper::library::TrackListView;
using kal::mapper::library::TrackListWriter;

kal::platform::db::Timestamp at(std::string_view text) { return kal::platform::db::parse_timestamp(text).value(); }

TrackListView sample() {
  TrackListView v;
  v.id = "t1";
  v.path = "/m/a.flac";
  v.filename = "a.flac";
  v.extension = "flac";
  v.size = 1234;
  v.status = "indexed";
  v.is_available = true;
  v.title = "Un";
  v.title_normalized = "un";
  v.disc_number = 1;
  v.rating = 4.0;
  v.duration = 245.0;
  v.tags = R"({"title":"Un"})";
  v.created_at = at("2024-03-01 10:20:30");
  v.updated_at = at("2024-03-01T10:20:30.250Z");
  return v;
}

TEST(TrackListView, JsonHasTheKeysInFieldOrderAndItsNumberForms) {
  json::Json j = sample();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "path", "filename", "extension", "size", "status", "is_available", "error_message",
                      "title", "title_normalized", "artist_id", "library_artist_id", "album_id", "artist", "album",
                      "album_artist", "year", "genre", "track_number", "disc_number", "duration", "bitrate",
                      "bits_per_sample", "sample_rate", "channels", "audio_format", "mime_type", "file_size",
                      "extra_tags", "tags", "thumbnail_path", "last_scanned_at", "play_count", "last_played_at",
                      "rating", "favorite", "created_at", "updated_at"}));
  const std::string text = json::dump(j).value();
  EXPECT_NE(text.find(R"("rating":4.0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("duration":245.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("tags":"{\"title\":\"Un\"}")"), std::string::npos) << "tags travel as a string";
  EXPECT_NE(text.find(R"("created_at":"2024-03-01T10:20:30Z")"), std::string::npos);
  EXPECT_NE(text.find(R"("updated_at":"2024-03-01T10:20:30.250Z")"), std::string::npos);
  EXPECT_NE(text.find(R"("track_number":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("last_played_at":null)"), std::string::npos);
}

TEST(TrackListView, NonFiniteNumbersAreNull) {
  TrackListView v = sample();
  v.rating = std::numeric_limits<double>::quiet_NaN();
  v.duration = std::numeric_limits<double>::infinity();
  json::Json j = v;
  EXPECT_TRUE(j["rating"].is_null());
  EXPECT_TRUE(j["duration"].is_null());
}

TEST(TrackListView, WriterAnswersTheSameTextAsTheRecordRowByRow) {
  TrackListView second = sample();
  second.id = "t2";
  second.rating.reset();
  second.tags.reset();
  second.error_message = "lecture impossible";
  TrackListView third = sample();  // a slot that was null comes back as text
  third.id = "t3";
  const std::vector<TrackListView> rows = {sample(), second, third};

  const std::string text = kal::mapper::library::track_list_json(rows).value();
  json::Json expected = json::Json::array();
  for (const auto& r : rows) expected.push_back(json::Json(r));
  EXPECT_EQ(text, expected.dump());
  EXPECT_EQ(kal::mapper::library::track_list_json({}).value(), "[]");

  PaginatedTracks page{rows, 42};
  const std::string paged = kal::mapper::library::paginated_tracks_json(page).value();
  EXPECT_EQ(paged, R"({"tracks":)" + expected.dump() + R"(,"total":42})");
}

TEST(TrackListView, WriterRefusesTextThatIsNotUtf8) {
  TrackListView bad = sample();
  bad.path = "/m/\xff.flac";
  TrackListWriter writer;
  EXPECT_TRUE(writer.push(sample()).has_value());
  auto r = writer.push(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("UTF-8"), std::string::npos) << r.error();
  EXPECT_FALSE(writer.push(sample()).has_value());
}

TEST(TrackListView, BuiltFromFreshRows) {
  kal::entity::library::LibraryTrack track;
  track.id = "t";
  track.title = "Titre";
  track.title_normalized = "titre";
  track.disc_number = 2;
  track.duration = 10.5;
  track.play_count = 3;
  track.created_at = track.updated_at = at("2026-01-02 03:04:05");
  kal::entity::library::LibraryFile file;
  file.path = "/m/t.flac";
  file.filename = "t.flac";
  file.extension = "flac";
  file.size = 99;
  file.status = "indexed";
  file.is_available = true;
  kal::entity::library::LibraryCache cache;
  cache.track_number = 5;
  cache.duration = 11.0;
  cache.bitrate = 900;
  cache.sample_rate = 96000;
  cache.genre = "Jazz";
  cache.thumbnail_path = "/thumbs/a.jpg";
  kal::entity::library::Artist artist;
  artist.id = "ar";
  artist.name = "Nina";
  kal::entity::library::LibraryArtist link;
  link.id = "la";
  kal::entity::library::LibraryAlbum album;
  album.id = "al";
  album.title = "Album";

  const TrackListView v = kal::mapper::library::to_track_list_view(track, file, cache, artist, &link, &album);
  EXPECT_EQ(v.track_number, std::nullopt) << "the cache's track number is not taken";
  EXPECT_EQ(v.disc_number, 2);
  EXPECT_EQ(v.duration, 10.5) << "the track's own";
  EXPECT_EQ(v.bitrate, 900) << "the cache's, the track having none";
  EXPECT_EQ(v.sample_rate, 96000);
  EXPECT_EQ(v.artist_id, "ar");
  EXPECT_EQ(v.artist, "Nina");
  EXPECT_EQ(v.library_artist_id, "la");
  EXPECT_EQ(v.album_id, "al");
  EXPECT_EQ(v.album, "Album");
  EXPECT_EQ(v.genre, "Jazz");
  EXPECT_EQ(v.path, "/m/t.flac");
  EXPECT_EQ(v.play_count, 3);

  const TrackListView bare = kal::mapper::library::to_track_list_view(track, file, cache, artist, nullptr, nullptr);
  EXPECT_EQ(bare.artist_id, "ar");
  EXPECT_EQ(bare.library_artist_id, std::nullopt);
  EXPECT_EQ(bare.album_id, std::nullopt);
  EXPECT_EQ(bare.album, std::nullopt);
}

TEST(TrackDetailView, JsonHasTheKeysInFieldOrder) {
  TrackDetailView v;
  v.duration = 245.0;
  v.rating = 3.5;
  v.created_at = v.updated_at = at("2024-03-01 10:20:30");
  json::Json j = v;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "library_id", "path", "filename", "extension", "size", "status", "is_available",
                      "error_message", "title", "title_normalized", "artist", "library_artist_id", "album",
                      "album_id", "album_artist", "year", "genre", "track_number", "disc_number", "duration",
                      "bitrate", "bits_per_sample", "sample_rate", "channels", "audio_format", "mime_type",
                      "file_size", "cover_url", "thumbnail_path", "extra_tags", "last_scanned_at", "play_count",
                      "last_played_at", "rating", "favorite", "created_at", "updated_at"}));
  const std::string text = json::dump(j).value();
  EXPECT_NE(text.find(R"("duration":245.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("rating":3.5)"), std::string::npos);
  EXPECT_NE(text.find(R"("created_at":"2024-03-01T10:20:30Z")"), std::string::npos);
}

}  // namespace
