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
using kal::mapper::library::TrackListRowRef;
using kal::mapper::library::TrackListView;
using kal::mapper::library::TrackListWriter;

// Accepts both spellings used below, a blank without a zone and `T` with `Z`. The JSON shows the
// first as UTC too: `10:20:30` comes out as `10:20:30Z`.
kal::platform::db::Timestamp at(std::string_view text) { return kal::platform::db::parse_timestamp(text).value(); }

// The base row that the tests alter. Many optional fields, such as track_number and
// last_played_at, are left unset so that their null form can be checked; rating and duration are
// whole numbers, which must still be written with `.0`.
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
  // Comparing the complete list catches a key that is missing, added or moved. A new field in the
  // record has to be entered here at its place.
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
  // JSON has no spelling for NaN or infinity, so the conversion gives null instead of failing.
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
  // Built row by row through the record's own conversion, so the list writer is measured against
  // the general serialiser and not against itself.
  json::Json expected = json::Json::array();
  for (const auto& r : rows) expected.push_back(json::Json(r));
  EXPECT_EQ(text, expected.dump());
  EXPECT_EQ(kal::mapper::library::track_list_json({}).value(), "[]");

  // The total is independent of the rows in the page: 42 is written although there are three rows.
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
  // The failure sticks: once a push has been refused, the same writer also refuses a row it
  // accepted before. A caller has to begin again with a new writer.
  EXPECT_FALSE(writer.push(sample()).has_value());
}

// The writer's bytes against the dump of the record's JSON object, for rows
// whose texts and numbers have every form the serialiser treats apart.
TEST(TrackListView, WriterTextIsTheDumpOfTheRecordForTrickyRows) {
  // Each case edits a fresh sample() through a plain function pointer, to which a lambda converts
  // only while it captures nothing.
  struct Case {
    const char* what;
    void (*change)(TrackListView&);
  };
  const Case cases[] = {
      {"accents, CJK, emoji, U+2028, U+10FFFF",
       [](TrackListView& v) {
         // U+D7FF and U+E000 are the neighbours of the surrogate range and U+10FFFF is the last
         // code point, so a range check that is off by one would refuse valid text here.
         v.title = "\u00c9t\u00e9 \u6771\u4eac \U0001F3B5 \u2028 \U0010FFFF \uD7FF\uE000";
         v.artist = "Bj\u00f6rk";
       }},
      {"quotes and backslashes",
       [](TrackListView& v) {
         v.title = R"(say "hi" \ C:\music\)";
         v.tags = R"({"comment":"a \"quoted\" \\ text"})";
       }},
      {"control characters and DEL",
       [](TrackListView& v) {
         v.title = std::string("a\x01b\x1f\b\f\n\r\tc\x7f", 13);
         // The explicit length carries the text past the embedded NUL; built from the bare
         // pointer, the string would end after `/m/nul`.
         v.path = std::string("/m/nul\0inside.flac", 19);
       }},
      {"every optional null",
       [](TrackListView& v) {
         v.rating.reset();
         v.duration.reset();
         v.tags.reset();
         v.error_message.reset();
         v.last_scanned_at.reset();
         v.last_played_at.reset();
         v.file_size.reset();
       }},
      {"every optional set",
       [](TrackListView& v) {
         // Set but empty, which is not the same as the unset value in sample().
         v.error_message = "";
         v.artist_id = "ar";
         v.library_artist_id = "la";
         v.album_id = "al";
         v.artist = "A";
         v.album = "B";
         v.album_artist = "C";
         v.year = "1999";
         v.genre = "Jazz";
         v.track_number = -3;
         v.bitrate = std::numeric_limits<std::int32_t>::max();
         v.bits_per_sample = 24;
         v.sample_rate = std::numeric_limits<std::int32_t>::min();
         v.channels = 2;
         v.audio_format = "flac";
         v.mime_type = "audio/flac";
         // 9223372036854775807 is more than a double can hold exactly, so a writer that passed it
         // through floating point would change its last digits.
         v.file_size = std::numeric_limits<std::int64_t>::max();
         v.extra_tags = "{}";
         v.thumbnail_path = "/t.jpg";
         v.last_scanned_at = at("1970-01-01 00:00:00");
         // All nine fractional digits are given, against the three of sample() and the none of the
         // epoch value above.
         v.last_played_at = at("2099-12-31T23:59:59.123456789Z");
         v.favorite = true;
       }},
      {"big and small numbers",
       [](TrackListView& v) {
         v.size = std::numeric_limits<std::int64_t>::min();
         v.play_count = std::numeric_limits<std::int64_t>::max();
         v.duration = 1e300;
         // The smallest positive double, at the opposite end of the range from the duration above.
         v.rating = 5e-324;
       }},
      {"decimal forms",
       [](TrackListView& v) {
         v.duration = 0.1;
         // Negative zero compares equal to zero, so a writer that treats zero as a special case
         // could lose the sign the serialiser keeps.
         v.rating = -0.0;
       }},
      {"exponent forms",
       [](TrackListView& v) {
         v.duration = 1e21;
         v.rating = 1e-7;
       }},
      {"long and negative decimals",
       [](TrackListView& v) {
         v.duration = 123456789012345680000.0;
         v.rating = -2.5e-5;
       }},
      {"not finite", [](TrackListView& v) {
         v.duration = std::numeric_limits<double>::infinity();
         v.rating = std::numeric_limits<double>::quiet_NaN();
       }},
  };
  std::vector<TrackListView> rows;
  json::Json expected = json::Json::array();
  for (const Case& c : cases) {
    TrackListView v = sample();
    c.change(v);
    // A writer for each case ties a mismatch to the named row. The same rows are then written
    // together at the end, which also checks the commas and that nothing carries over from one row
    // to the next.
    TrackListWriter one;
    ASSERT_TRUE(one.push(v).has_value()) << c.what;
    EXPECT_EQ(one.finish(), "[" + json::Json(v).dump() + "]") << c.what;
    rows.push_back(v);
    expected.push_back(json::Json(v));
  }
  EXPECT_EQ(kal::mapper::library::track_list_json(rows).value(), expected.dump());
}

// A text that is not UTF-8 fails with the serialiser's own message.
TEST(TrackListView, WriterNamesTheSameFaultAsTheSerialiser) {
  // One example for each way of breaking UTF-8: bytes that never occur, forms longer than needed,
  // a surrogate, values past U+10FFFF, sequences cut short, a lone continuation byte and a lead
  // byte followed by an ordinary character. For instance E0 9F BF would mean 7FF, which fits in
  // two bytes, and F4 90 80 80 would mean 110000.
  const char* bad[] = {"\xff",         "\xc0\x80",         "\xc1\xbf",     "\xe0\x9f\xbf", "\xed\xa0\x80",
                       "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82",     "ok\xc3",
                       "\x80",         "\xc3\x28"};
  for (const char* text : bad) {
    TrackListView v = sample();
    // The letters put the fault inside the text. After a cut sequence such as E2 82, the `y`
    // stands where a continuation byte is due.
    v.album = std::string("x") + text + "y";
    TrackListWriter writer;
    auto r = writer.push(v);
    ASSERT_FALSE(r.has_value()) << text;
    auto dumped = json::dump(json::Json(v));
    ASSERT_FALSE(dumped.has_value()) << text;
    // The whole message is compared, so any change in the serialiser's wording has to be matched
    // by the writer.
    EXPECT_EQ(r.error(), dumped.error()) << text;
  }
}

// The view by reference.
TrackListRowRef ref(const TrackListView& v) {
  // Takes its argument by reference so that the view points into the caller's string; a copy would
  // be gone when the lambda returns.
  auto text = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  // The result borrows every text from `v`, which must outlive it; numbers and timestamps are
  // copied. The fields are carried over by hand, so one forgotten here would keep its default and
  // show only in a test whose row sets it.
  TrackListRowRef r;
  r.id = v.id;
  r.path = v.path;
  r.filename = v.filename;
  r.extension = v.extension;
  r.size = v.size;
  r.status = v.status;
  r.is_available = v.is_available;
  r.error_message = text(v.error_message);
  r.title = v.title;
  r.title_normalized = v.title_normalized;
  r.artist_id = text(v.artist_id);
  r.library_artist_id = text(v.library_artist_id);
  r.album_id = text(v.album_id);
  r.artist = text(v.artist);
  r.album = text(v.album);
  r.album_artist = text(v.album_artist);
  r.year = text(v.year);
  r.genre = text(v.genre);
  r.track_number = v.track_number;
  r.disc_number = v.disc_number;
  r.duration = v.duration;
  r.bitrate = v.bitrate;
  r.bits_per_sample = v.bits_per_sample;
  r.sample_rate = v.sample_rate;
  r.channels = v.channels;
  r.audio_format = text(v.audio_format);
  r.mime_type = text(v.mime_type);
  r.file_size = v.file_size;
  r.extra_tags = text(v.extra_tags);
  r.tags = text(v.tags);
  r.thumbnail_path = text(v.thumbnail_path);
  r.last_scanned_at = v.last_scanned_at;
  r.play_count = v.play_count;
  r.last_played_at = v.last_played_at;
  r.rating = v.rating;
  r.favorite = v.favorite;
  r.created_at = v.created_at;
  r.updated_at = v.updated_at;
  return r;
}

// Kept rows come out in the writer's bytes, in the order asked, with values
// whose lengths take one byte and four.
TEST(TrackListView, KeptRowsAreWrittenInTheWritersBytesInAnyOrder) {
  std::vector<TrackListView> views(4, sample());
  // 3 + 300 + 5 = 308 bytes, too long for a length kept in one byte.
  views[1].path = "/m/" + std::string(300, 'p') + ".flac";
  views[1].album = "Été \"quoted\"\n";
  // 9 + 70000 + 2 = 70011 bytes, which is past what two bytes can count as well.
  views[2].extra_tags = R"({"LONG":")" + std::string(70'000, 'x') + "\"}";
  views[2].last_played_at = at("2099-12-31T23:59:59.123456789Z");
  // A row with nothing filled in, so empty texts and nulls are kept and written too.
  views[3] = TrackListView{};
  kal::mapper::library::TrackListRows rows;
  for (const TrackListView& v : views) ASSERT_TRUE(rows.keep(ref(v)).has_value());
  EXPECT_EQ(rows.rows(), 4u);

  // The numbers are positions in the order of keeping. Row 0 appears twice, so writing a row must
  // not use it up.
  const std::vector<std::uint32_t> order = {2, 0, 3, 1, 0};
  TrackListWriter writer;
  // Inside this loop `at` is the row number and hides the timestamp helper of the same name.
  for (const std::uint32_t at : order) ASSERT_TRUE(writer.push(views[at]).has_value());
  EXPECT_EQ(rows.write(order).value(), writer.finish());
  EXPECT_EQ(rows.write({}).value(), "[]");
  // With four rows kept, 4 is the first position out of range; it gives an error and not a shorter
  // list.
  EXPECT_FALSE(rows.write(std::vector<std::uint32_t>{4}).has_value());

  TrackListView bad = sample();
  bad.path = "/m/\xff.flac";
  auto kept = rows.keep(ref(bad));
  ASSERT_FALSE(kept.has_value());
  // keep() reports bad text when the row comes in, with the same message as the writer, and does
  // not leave it to write(). As the row is not counted, the positions of the rows already kept
  // stay valid.
  EXPECT_EQ(kept.error(), TrackListWriter().push(bad).error());
  EXPECT_EQ(rows.rows(), 4u) << "a row that fails is not kept";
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
  // Track and cache differ here so that the result tells which one was used. Duration comes from
  // the track, 10.5 and not 11.0, while bitrate falls back to the cache's 900. The fallback is
  // decided field by field: track number 5 is ignored even though the track has none.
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

  // Two ids describe the artist: artist_id comes from the artist row and library_artist_id from
  // the link row.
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

  // The last two arguments may be null. Only the fields drawn from them become empty; the artist
  // is passed separately and stays.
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
  // Not the same layout as the list row: library_id and cover_url are added, artist_id and tags
  // are absent, and the artist and album names come before their ids. The two lists have to be
  // kept up separately.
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
