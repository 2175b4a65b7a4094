// The plain records of the catalogue: row mapping of the track records, the
// JSON forms, the library payload reader, the id and date-time helpers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

#include "entity/library/library.hpp"
#include "mapper/library/dir_entry.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/library/track_rows.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
namespace json = kal::platform::json;
namespace lib = kal::entity::library;
using kal::mapper::library::DirEntry;
using kal::mapper::library::FolderPreview;
using kal::test::exec;
using namespace std::chrono;

// Sets up two contrasting tracks: t1 has most columns filled and a cache entry, t2 leaves most of
// them NULL. They lie in different libraries, so a filter by library picks exactly one.
class TrackRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db");
    // The times come in two text forms, one with a T, a fraction and an offset, the other the
    // plain 19-character SQL form. The row mapping has to read both.
    exec(*pool_,
         "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A'), (2, 1, 'B');"
         "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar', 'A', 'a', 'A');"
         "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f1', 1, '/m/1.flac', '1.flac'),"
         " ('f2', 2, '/m/2.flac', '2.flac');"
         "INSERT INTO library_cache (id, path, artist) VALUES (5, '/m/1.flac', 'Cache artist');"
         "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, title, title_normalized, "
         "track_number, disc_number, tags, duration, rating, favorite, last_played_at, created_at, updated_at) "
         "VALUES ('t1', 1, 'f1', 5, 'ar', 'Un', 'un', 3, NULL, '{\"title\":\"Un\"}', 180.5, 4.5, 1, "
         "'2026-05-02T08:00:00.5+00:00', '2026-05-01 12:34:56', '2026-05-01 12:34:56'),"
         " ('t2', 2, 'f2', NULL, NULL, 'Deux', 'deux', NULL, 2, NULL, NULL, NULL, 0, NULL, "
         "'2026-05-01 12:34:56', '2026-05-01 12:34:56')");
  }
  void TearDown() override { pool_->close(); }

  // Must stay above pool_: members are destroyed in reverse order, so the pool goes before the
  // directory that holds its file.
  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(TrackRowsTest, LibraryTrackReadsEveryColumn) {
  auto tracks = db::Query("SELECT * FROM library_tracks ORDER BY id")
                    .fetch_all<lib::LibraryTrack>(*pool_, kal::repository::library::library_track_from_row)
                    .value();
  ASSERT_EQ(tracks.size(), 2u);
  const lib::LibraryTrack& t = tracks[0];
  EXPECT_EQ(t.id, "t1");
  EXPECT_EQ(t.cache_id, 5);
  EXPECT_EQ(t.artist_id, "ar");
  EXPECT_EQ(t.track_number, 3);
  EXPECT_EQ(t.disc_number, 0) << "a NULL disc number reads 0";
  EXPECT_EQ(t.tags, "{\"title\":\"Un\"}");
  EXPECT_EQ(t.rating, 4.5);
  EXPECT_TRUE(t.favorite);
  // The insert gives no play count, and the record reads 0.
  EXPECT_EQ(t.play_count, 0);
  // The stored ".5" is a fraction of a second, so it means 500 milliseconds and not 5.
  EXPECT_EQ(t.last_played_at, sys_days{year{2026} / 5 / 2} + hours(8) + milliseconds(500));
  EXPECT_EQ(tracks[1].disc_number, 2);
  EXPECT_EQ(tracks[1].cache_id, std::nullopt);
  // The tags stay a string with escaped quotes and do not become a nested object. Both stored time
  // forms come out alike, with a T and a Z, and the fraction .5 is written as .500.
  const json::Json j = t;
  EXPECT_EQ(j.dump(),
            "{\"id\":\"t1\",\"library_id\":1,\"file_id\":\"f1\",\"cache_id\":5,\"artist_id\":\"ar\","
            "\"library_album_id\":null,\"title\":\"Un\",\"title_normalized\":\"un\",\"track_number\":3,"
            "\"disc_number\":0,\"tags\":\"{\\\"title\\\":\\\"Un\\\"}\",\"duration\":180.5,\"bitrate\":null,"
            "\"sample_rate\":null,\"play_count\":0,\"last_played_at\":\"2026-05-02T08:00:00.500Z\",\"rating\":4.5,"
            "\"favorite\":true,\"created_at\":\"2026-05-01T12:34:56Z\",\"updated_at\":\"2026-05-01T12:34:56Z\"}");
}

TEST_F(TrackRowsTest, TrackArtistTagRowsOfOneLibraryOrOfAll) {
  // The parameter ?1 appears twice but is bound once. When it is NULL the first half of the
  // condition holds for every row, so all libraries are read. The LEFT JOIN keeps tracks that have
  // no cache entry.
  const std::string sql =
      "SELECT lt.id AS id, lt.library_id AS library_id, "
      "lt.artist_id AS artist_id, lc.artist AS artist "
      "FROM library_tracks lt "
      "LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
      "WHERE (?1 IS NULL OR lt.library_id = ?1) ORDER BY lt.id";
  // An empty optional is bound as NULL, which selects the unfiltered form of the query.
  auto read = [&](std::optional<std::int64_t> library_id) {
    return db::Query(sql)
        .bind(library_id)
        .fetch_all<lib::TrackArtistTagRow>(*pool_, kal::repository::library::track_artist_tag_row_from_row)
        .value();
  };
  const auto all = read(std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].artist, "Cache artist");
  EXPECT_EQ(all[1].artist, std::nullopt) << "no cache entry";
  EXPECT_EQ(all[1].artist_id, std::nullopt);
  const auto second = read(2);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, "t2");
  EXPECT_EQ(second[0].library_id, 2);
}

TEST_F(TrackRowsTest, TrackLocationsByName) {
  const auto locations =
      db::Query("SELECT f.path AS path, t.library_id AS library_id, t.id AS library_track_id, t.artist_id AS artist_id, "
                "t.library_album_id AS library_album_id FROM library_tracks t JOIN library_files f ON f.id = t.file_id "
                "ORDER BY t.id")
          .fetch_all<lib::TrackLocation>(*pool_, kal::repository::library::track_location_from_row)
          .value();
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_EQ(json::Json(locations[0]).dump(),
            "{\"path\":\"/m/1.flac\",\"library_id\":1,\"library_track_id\":\"t1\",\"artist_id\":\"ar\","
            "\"library_album_id\":null}");
  // The result lacks several columns the mapping needs, and the error names path. A missing column
  // is reported as a decoding error, not read as an empty value.
  auto missing = db::Query("SELECT id AS library_track_id FROM library_tracks")
                     .fetch_all<lib::TrackLocation>(*pool_, kal::repository::library::track_location_from_row);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "error occurred while decoding column \"path\": no such column in the result");
}

TEST(DirEntryJson, KeysInOrderWithNullsAndAnEmptyCoverList) {
  // JSON has no way to write NaN, so the duration comes out as null, just like an absent one.
  DirEntry file{"a.flac", "/m/a.flac", false, 1234, "flac", "Titre", "Artiste", std::numeric_limits<double>::quiet_NaN(),
                std::nullopt, "t1", std::nullopt};
  EXPECT_EQ(json::Json(file).dump(),
            "{\"name\":\"a.flac\",\"path\":\"/m/a.flac\",\"is_dir\":false,\"size\":1234,\"extension\":\"flac\","
            "\"title\":\"Titre\",\"artist\":\"Artiste\",\"duration\":null,\"thumbnail_path\":null,"
            "\"track_id\":\"t1\",\"preview\":null}");
  // A preview that is present but empty is written as an object whose cover list is [], while the
  // absent preview of the file above is null.
  DirEntry folder{"Jazz", "/m/Jazz", true, 4096, std::nullopt, std::nullopt, std::nullopt, 61.5, std::nullopt,
                  std::nullopt, FolderPreview{}};
  EXPECT_EQ(json::Json(folder).dump(),
            "{\"name\":\"Jazz\",\"path\":\"/m/Jazz\",\"is_dir\":true,\"size\":4096,\"extension\":null,"
            "\"title\":null,\"artist\":null,\"duration\":61.5,\"thumbnail_path\":null,\"track_id\":null,"
            "\"preview\":{\"covers\":[],\"track_count\":0,\"album_count\":0,\"best_format\":null,"
            "\"best_bits\":null,\"best_rate\":null}}");
  // The values are given by position: covers, tracks, albums, format, bits, rate. Reordering the
  // fields of the struct would shift them without a compile error wherever the types still fit,
  // and the expected text would then differ.
  folder.preview = FolderPreview{{"/c/1.jpg", "/c/2.jpg"}, 12, 2, "FLAC", 24, 96000};
  EXPECT_EQ(json::Json(folder)["preview"].dump(),
            "{\"covers\":[\"/c/1.jpg\",\"/c/2.jpg\"],\"track_count\":12,\"album_count\":2,\"best_format\":\"FLAC\","
            "\"best_bits\":24,\"best_rate\":96000}");
}

TEST(LibraryJson, FourteenKeysInOrder) {
  // Both times are plain text in this record and are written unchanged, with a space and no Z,
  // unlike the times of a track.
  lib::Library l{3, 1, "Jazz", std::nullopt, "/c.jpg", 0, 10, 2, 4, true, "2026-05-01 12:34:56", std::nullopt, 7,
                 "Maison"};
  EXPECT_EQ(json::Json(l).dump(),
            "{\"id\":3,\"profil_id\":1,\"name\":\"Jazz\",\"description\":null,\"cover\":\"/c.jpg\",\"position\":0,"
            "\"total_tracks\":10,\"total_albums\":2,\"total_artists\":4,\"is_default\":true,"
            "\"created_at\":\"2026-05-01 12:34:56\",\"updated_at\":null,\"server_id\":7,\"server_name\":\"Maison\"}");
}

// A null error marks input that must be accepted. For the rest, the exact message is part of what
// is checked.
TEST(LibraryCreateReader, RequiredKeysAndTypes) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An unknown key such as "other" is ignored, and a null description counts as none. A number
  // sent as a string is refused, not converted. The order of the first three rows matters, since
  // the checks after the loop pick cases 1 and 2 by index.
  const Case cases[] = {
      {R"({"profil_id":1,"name":"Jazz"})", nullptr},
      {R"({"profil_id":1,"name":"Jazz","description":null,"other":[1]})", nullptr},
      {R"({"profil_id":1,"name":"Jazz","description":"vinyles"})", nullptr},
      {R"({"name":"Jazz"})", "missing field `profil_id`"},
      {R"({"profil_id":1})", "missing field `name`"},
      {R"({"profil_id":"1","name":"Jazz"})", "invalid type: string \"1\", expected i64"},
      {R"({"profil_id":1,"name":"Jazz","description":5})", "invalid type: integer `5`, expected a string"},
      {R"("Jazz")", "invalid type: string \"Jazz\", expected struct LibraryCreate"},
  };
  for (const Case& c : cases) {
    auto r = json::read<lib::LibraryCreate>(json::parse(c.text).value());
    if (c.error) {
      // Must hold before error() is read, since the next check needs a failed result.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->profil_id, 1);
      EXPECT_EQ(r->name, "Jazz");
    }
  }
  EXPECT_EQ(json::read<lib::LibraryCreate>(json::parse(cases[2].text).value())->description, "vinyles");
  EXPECT_EQ(json::read<lib::LibraryCreate>(json::parse(cases[1].text).value())->description, std::nullopt);
}

// Both kinds of ids: form, version, variant and uniqueness; the
// time-ordered ones also strictly increase as text, hyphenated or not.
TEST(Uuid, FormVersionAndOrder) {
  namespace rnd = kal::platform::random;
  // One generator with the form its ids must have; ordered asks for each id to be greater than the
  // one before.
  struct Kind {
    std::string (*make)();
    bool hyphens;
    char version;
    bool ordered;
  };
  for (const Kind& kind : {Kind{rnd::uuid_v4, true, '4', false}, Kind{rnd::uuid_v7, true, '7', true},
                           Kind{rnd::uuid_v7_hex, false, '7', true}}) {
    std::set<std::string> seen;
    // Starts empty, and an empty string is less than any id, so the first comparison passes.
    std::string previous;
    // Version 7 ids begin with a time in milliseconds, and ids made this fast can share one. The
    // strict order therefore has to hold within a millisecond too, not just between clock ticks.
    for (int i = 0; i < 5000; ++i) {
      const std::string id = kind.make();
      std::string digits;
      for (std::size_t p = 0; p < id.size(); ++p) {
        // The hyphens split the text into groups of 8, 4, 4, 4 and 12 digits. They are checked and
        // skipped, so digits holds the same 32 positions for both forms.
        if (kind.hyphens && (p == 8 || p == 13 || p == 18 || p == 23)) {
          ASSERT_EQ(id[p], '-') << id;
          continue;
        }
        ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'a' && id[p] <= 'f')) << id;
        digits += id[p];
      }
      ASSERT_EQ(digits.size(), 32u) << id;
      // Digit 12, counted without hyphens, is the version. In the hyphenated text it stands at
      // index 14.
      ASSERT_EQ(digits[12], kind.version) << id;
      // Digit 16 carries the variant: its two top bits are 10, which leaves 8, 9, a or b.
      ASSERT_NE(std::string_view("89ab").find(digits[16]), std::string_view::npos) << id;
      // Comparing as text works because the length is fixed and lower-case hex digits sort in
      // ASCII in the order of their values.
      if (kind.ordered) { ASSERT_LT(previous, id); }
      previous = id;
      seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 5000u);
  }
}

// A forked child draws its own random bytes, not the rest of its parent's.
TEST(Uuid, ForkedChildMakesOtherIds) {
  namespace rnd = kal::platform::random;
  (void)rnd::uuid_v4();  // the parent's bytes drawn before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child starts with a copy of the parent's memory, including any random bytes already drawn
  // but not yet used.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child sends two ids of 36 characters, 72 bytes in all. It leaves through _exit, so it
  // neither goes on with the remaining tests nor flushes output buffers copied from the parent.
  if (child == 0) {
    const std::string ids = rnd::uuid_v4() + rnd::uuid_v7();
    const bool sent = ::write(fds[1], ids.data(), ids.size()) == static_cast<ssize_t>(ids.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::string got(72, '\0');
  std::size_t read_bytes = 0;
  // A pipe may deliver the bytes in pieces, so reading goes on until all 72 are there. Each
  // successful read brings at least one byte, which makes 72 rounds enough. The parent has closed
  // its own write end, so a child that ends early produces an end of file and not an endless wait.
  for (int i = 0; i < 72 && read_bytes < got.size(); ++i) {
    const ssize_t n = ::read(fds[0], got.data() + read_bytes, got.size() - read_bytes);
    if (n <= 0) break;
    read_bytes += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // If the child could not send both ids, the count falls short here.
  ASSERT_EQ(read_bytes, got.size());
  // Had the child gone on with the parent's bytes, its first id would equal the one the parent
  // makes now. For version 7 the first 19 characters, which hold the time and the version, are
  // skipped: the clock alone could make those differ.
  EXPECT_NE(got.substr(0, 36), rnd::uuid_v4());
  // The version-7 ids' random tails differ too.
  EXPECT_NE(got.substr(36 + 19), rnd::uuid_v7().substr(19));
}

TEST(JsonDatetime, RfcThreeThreeThreeNineWithZ) {
  const auto day = sys_days{year{2026} / 5 / 1} + hours(12) + minutes(34) + seconds(56);
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing. 250 ms needs
  // three, while a single nanosecond needs all nine.
  const Case cases[] = {
      {nanoseconds(0), "2026-05-01T12:34:56Z"},
      {milliseconds(250), "2026-05-01T12:34:56.250Z"},
      {microseconds(123456), "2026-05-01T12:34:56.123456Z"},
      {nanoseconds(123456789), "2026-05-01T12:34:56.123456789Z"},
      {nanoseconds(1), "2026-05-01T12:34:56.000000001Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::format_datetime(day + c.fraction), c.text);
  EXPECT_EQ(json::format_datetime(sys_days{year{1970} / 1 / 1}), "1970-01-01T00:00:00Z");
  // Every field here has one digit, which checks the padding with zeros: 7 milliseconds must read
  // .007 and not .7.
  const auto last = sys_days{year{2001} / 2 / 3} + hours(4) + minutes(5) + seconds(6) + milliseconds(7);
  EXPECT_EQ(json::format_datetime(last), "2001-02-03T04:05:06.007Z");
  // The same time in the offset form differs only in its ending, +00:00 in place of Z.
  EXPECT_EQ(json::format_datetime_offset(last), "2001-02-03T04:05:06.007+00:00");
}

}  // namespace KAL_UNITY_ID
}  // namespace
