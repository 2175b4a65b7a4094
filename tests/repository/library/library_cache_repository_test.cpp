/*
 * Checks the cache of audio tags, which keeps one row per file path, on a new migrated database
 * for each test. Entries are saved through two interchangeable functions and read back as a whole,
 * by id alone, or as duration and bitrate. The tests pin down what a second save of the same path
 * keeps, renews and clears. The last two cover the JSON side: the exact record written for an
 * entry and the error texts for payloads that don't fit.
 */
#include "repository/library/library_cache_repository.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"
#include "support/process.hpp"

namespace {

namespace db = kal::platform::db;
namespace json = kal::platform::json;
using kal::entity::library::LibraryCache;
using kal::entity::library::LibraryCacheCreate;
using kal::repository::library::DurationBitrate;
using kal::repository::library::LibraryCacheRepository;
using kal::test::exec;
using kal::test::text_of;

class LibraryCacheRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db"); }
  void TearDown() override { pool_->close(); }

  // Fills every field, so that a later save with fewer fields shows which ones get cleared. The
  // file size is above the 32-bit range on purpose. The scan date isn't among the inputs; saving
  // sets it.
  static LibraryCacheCreate full(const std::string& path) {
    LibraryCacheCreate c;
    c.path = path;
    c.title = "Titre";
    c.artist = "Artiste";
    c.album = "Album";
    c.album_artist = "Album Artist";
    c.year = "1999";
    c.genre = "Jazz";
    c.track_number = 3;
    c.disc_number = 1;
    c.duration = 215.25;
    c.bitrate = 920;
    c.bits_per_sample = 24;
    c.sample_rate = 96000;
    c.channels = 2;
    c.audio_format = "FLAC";
    c.mime_type = "audio/flac";
    c.file_size = 25'000'000'000;
    c.extra_tags = "{\"mood\":\"calm\"}";
    c.thumbnail_path = "/t/1.jpg";
    return c;
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// The upsert, and the refresh that rewrites only what changed, give the same
// entries.
TEST_F(LibraryCacheRepositoryTest, UpsertCreatesThenReplacesEveryValueKeepingTheId) {
  using Save = kal::platform::db::DbResult<LibraryCache> (*)(db::Executor, const LibraryCacheCreate&);
  // Both functions share one signature, so the same checks run on each through a pointer. The root
  // keeps their paths apart, so the second round starts without entries of its own.
  const std::pair<const char*, Save> saves[] = {{"/upsert", &LibraryCacheRepository::upsert_library_cache},
                                                {"/refresh", &LibraryCacheRepository::refresh_library_cache}};
  for (const auto& [root, save] : saves) {
    SCOPED_TRACE(root);
    const std::string a = std::string(root) + "/a.flac";
    // The first save goes through a write transaction and the later ones through the pool, which
    // shows that either can serve as executor. The commit must come before the update through the
    // pool can find the row.
    auto tx = db::Transaction::begin_write(*pool_).value();
    const LibraryCache first = save(tx, full(a)).value();
    ASSERT_TRUE(tx.commit());
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.title, "Titre");
    EXPECT_EQ(first.track_number, 3);
    EXPECT_EQ(first.duration, 215.25);
    EXPECT_EQ(first.sample_rate, 96000);
    EXPECT_EQ(first.file_size, 25'000'000'000);
    EXPECT_EQ(first.extra_tags, "{\"mood\":\"calm\"}");
    ASSERT_TRUE(first.last_scanned_at);
    // Puts the date far back, so the next save visibly renews it even within the same second.
    exec(*pool_, "UPDATE library_cache SET last_scanned_at = '2000-01-01 00:00:00' WHERE path = '" + a + "'");

    // The same values again change nothing but the scan date.
    const LibraryCache same = save(*pool_, full(a)).value();
    EXPECT_EQ(same.id, first.id);
    EXPECT_EQ(same.title, first.title);
    EXPECT_EQ(same.extra_tags, first.extra_tags);
    // The date must move although no tag changed; a refresh that skipped unchanged entries
    // altogether would leave the year 2000 here.
    EXPECT_NE(text_of(*pool_, "SELECT last_scanned_at FROM library_cache WHERE path = '" + a + "'"),
              "2000-01-01 00:00:00");

    // Only the path and the title are set. The save replaces the whole entry, so an unset field
    // means "clear it" and not "leave it".
    LibraryCacheCreate second;
    second.path = a;
    second.title = "Nouveau";
    const LibraryCache again = save(*pool_, second).value();
    // The id survives the replacement, so the row is updated in place and not removed and inserted
    // again.
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.title, "Nouveau");
    EXPECT_EQ(again.artist, std::nullopt) << "a tag missing from the new reading is cleared";
    EXPECT_EQ(again.duration, std::nullopt);
    EXPECT_EQ(again.thumbnail_path, std::nullopt);
    ASSERT_TRUE(again.last_scanned_at);
    EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_cache WHERE path = '" + a + "'"), "1")
        << "one entry per path";

    const LibraryCache other = save(*pool_, full(std::string(root) + "/b.flac")).value();
    EXPECT_GT(other.id, first.id);
  }
}

TEST_F(LibraryCacheRepositoryTest, LookupsByPath) {
  const LibraryCache a = LibraryCacheRepository::upsert_library_cache(*pool_, full("/m/a.flac")).value();
  // An entry with nothing but a path: the row exists, but its duration and bitrate are empty.
  LibraryCacheCreate bare;
  bare.path = "/m/bare.flac";
  const LibraryCache b = LibraryCacheRepository::upsert_library_cache(*pool_, bare).value();

  struct Case {
    const char* path;
    std::optional<std::int64_t> id;
    // Two levels of empty: no value at all means there is no such entry, while a pair of empty
    // values means the entry exists without a duration and bitrate.
    std::optional<DurationBitrate> duration_bitrate;
  };
  // "/m/A.flac" differs from a stored path only in case and must not match.
  const Case cases[] = {
      {"/m/a.flac", a.id, DurationBitrate{215.25, 920}},
      {"/m/bare.flac", b.id, DurationBitrate{std::nullopt, std::nullopt}},
      {"/m/A.flac", std::nullopt, std::nullopt},
      {"/none", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryCacheRepository::get_library_cache_id_by_path(*pool_, c.path).value(), c.id) << c.path;
    EXPECT_EQ(LibraryCacheRepository::find_duration_and_bitrate(*pool_, c.path).value(), c.duration_bitrate)
        << c.path;
    auto found = LibraryCacheRepository::find_by_path(*pool_, c.path).value();
    EXPECT_EQ(found.has_value(), c.id.has_value()) << c.path;
    if (found) {
      EXPECT_EQ(found->id, *c.id);
    }
  }
}

TEST_F(LibraryCacheRepositoryTest, ThumbnailRewrite) {
  auto a = full("/m/a.flac"), b = full("/m/b.flac"), c = full("/m/c.flac");
  // The first two entries keep the shared "/t/1.jpg", so one call has to rewrite both and leave
  // this one alone.
  c.thumbnail_path = "/t/other.jpg";
  for (auto* e : {&a, &b, &c}) ASSERT_TRUE(LibraryCacheRepository::upsert_library_cache(*pool_, *e));
  auto conn = pool_->acquire().value();
  // The new path comes first and the old one second; both are plain strings, so swapping them
  // would compile and match nothing.
  ASSERT_TRUE(LibraryCacheRepository::update_thumbnail_path(conn, "/new/1.jpg", "/t/1.jpg"));
  // An old path that no entry uses is a success that changes nothing.
  ASSERT_TRUE(LibraryCacheRepository::update_thumbnail_path(conn, "/x.jpg", "/nobody.jpg"));
  // The inner query sorts by path, so the joined list reads in the order a, b, c.
  EXPECT_EQ(text_of(conn, "SELECT group_concat(thumbnail_path, ',') FROM (SELECT thumbnail_path FROM library_cache "
                          "ORDER BY path)"),
            "/new/1.jpg,/new/1.jpg,/t/other.jpg");
}

TEST_F(LibraryCacheRepositoryTest, JsonOfAnEntry) {
  // Written by plain SQL because the id and the scan date must be fixed for the text comparison
  // below.
  exec(*pool_,
       "INSERT INTO library_cache (id, path, duration, track_number, last_scanned_at) VALUES "
       "(7, '/m/a.flac', 12.5, 4, '2026-05-01 12:34:56')");
  const LibraryCache c = LibraryCacheRepository::find_by_path(*pool_, "/m/a.flac").value().value();
  const json::Json j = c;
  // Comparing the whole text fixes the key order and shows that empty fields are written as null
  // rather than left out.
  EXPECT_EQ(j.dump(),
            "{\"id\":7,\"path\":\"/m/a.flac\",\"title\":null,\"artist\":null,\"album\":null,\"album_artist\":null,"
            "\"year\":null,\"genre\":null,\"track_number\":4,\"disc_number\":null,\"duration\":12.5,"
            "\"bitrate\":null,\"bits_per_sample\":null,\"sample_rate\":null,\"channels\":null,"
            "\"audio_format\":null,\"mime_type\":null,\"file_size\":null,\"extra_tags\":null,"
            "\"thumbnail_path\":null,\"last_scanned_at\":\"2026-05-01T12:34:56Z\"}");
  LibraryCache infinite = c;
  // JSON has no notation for infinity, so the value has to come out as null.
  infinite.duration = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(json::Json(infinite)["duration"].is_null());
}

TEST_F(LibraryCacheRepositoryTest, ThePayloadReader) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // The second row is accepted although it holds a null, a whole number for the duration and an
  // unknown key `x`. 3000000000 is above the 32-bit limit of 2147483647, so `bitrate` refuses it,
  // while `file_size` takes 25000000000. An array is read by position and needs all 19 elements,
  // so a single one is a length error.
  const Case cases[] = {
      {R"({"path":"/m/a.flac"})", nullptr},
      {R"({"path":"/m/a.flac","title":null,"track_number":3,"duration":215,"file_size":25000000000,"x":1})",
       nullptr},
      {R"({"title":"t"})", "missing field `path`"},
      {R"({"path":"/m/a.flac","track_number":"3"})", "invalid type: string \"3\", expected i32"},
      {R"({"path":"/m/a.flac","bitrate":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"(["/m/a.flac"])", "invalid length 1, expected struct LibraryCacheCreate with 19 elements"},
      {R"("/m/a.flac")", "invalid type: string \"/m/a.flac\", expected struct LibraryCacheCreate"},
  };
  for (const Case& c : cases) {
    // Each text is valid JSON, so parsing succeeds and the errors compared below come from the
    // reader alone.
    auto r = json::read<LibraryCacheCreate>(json::parse(c.text).value());
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->path, "/m/a.flac");
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  // Reads the second payload again for its values: the null title and the absent artist both end
  // up empty, and the whole number 215 becomes 215.0.
  auto r = json::read<LibraryCacheCreate>(json::parse(cases[1].text).value()).value();
  EXPECT_EQ(r.title, std::nullopt);
  EXPECT_EQ(r.track_number, 3);
  EXPECT_EQ(r.duration, 215.0);
  EXPECT_EQ(r.file_size, 25'000'000'000);
  EXPECT_EQ(r.artist, std::nullopt);
}

}  // namespace
