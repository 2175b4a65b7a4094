// Artists and their library links on a migrated database seeded by the
// catalogue generator: the upserts' conflict rules, the ids, the recount and
// the similar-artist query.
#include "repository/library/artist_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "helper/string/normalize.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "support/catalogue_generator.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace db = kal::platform::db;
using kal::entity::library::Artist;
using kal::entity::library::LibraryArtist;
using kal::mapper::library::ArtistListView;
using kal::repository::library::ArtistCreate;
using kal::repository::library::ArtistRepository;
using kal::repository::library::LibraryArtistRepository;
using kal::test::exec;
using kal::test::text_of;

// Lower-case version 4 UUID with its hyphens. The hyphens matter beyond looks: they keep an id
// from being read as a number in a column with INTEGER affinity.
const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Builds the insert input from one written name: the name as given, its comparison key and its
// sort form. The key decides whether two credits are one artist, the sort form does not.
ArtistCreate create_of(const std::string& name) {
  return {name, kal::helper::string::normalize_name(name), kal::helper::string::normalize_sort_name(name)};
}

// Quotes the text for use inside an SQL string and changes nothing in it, so the value must
// contain no single quote.
std::string q(const std::string& text) {
  return "'" + text + "'";
}

// Opens an empty migrated database for each test and leaves the seeding to the test, since some
// need a full catalogue and others a few artists made by hand. seed, artist and library are the
// three ways to fill it.
class ArtistRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = kal::test::open_program_database(dir_.path() / "kalvestra.db"); }
  // The pool is closed before the members go; dir_ is declared first and therefore destroyed last.
  void TearDown() override { pool_->close(); }

  // Featured artists stay at the generator's default here, so a track may credit a second artist
  // besides its main one.
  kal::test::Catalogue seed(int libraries = 2, int tracks = 60, int albums = 8, int artists = 10) {
    kal::test::CatalogueSpec spec;
    spec.libraries = libraries;
    spec.tracks_per_library = tracks;
    spec.albums_per_library = albums;
    spec.artists = artists;
    return kal::test::generate_catalogue(*pool_, spec);
  }
  // Goes through the real upsert, so a name whose comparison key exists returns the stored row.
  // The error text is thrown, which puts the database's message into the test output.
  Artist artist(const std::string& name) {
    auto a = ArtistRepository::insert_artist(*pool_, create_of(name));
    if (!a) throw std::runtime_error(a.error().text());
    return *a;
  }
  // A library without tracks, albums or artists, for tests that need exact counters. It belongs to
  // profile 1, a row these tests do not create themselves.
  std::int64_t library(const std::string& name) {
    return db::Query("INSERT INTO library (profil_id, name) VALUES (1, ?) RETURNING id")
        .bind(name)
        .fetch_one<std::int64_t>(*pool_)
        .value();
  }

  kal::test::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
};

// {first credit, second credit, one artist?}
struct InsertCase {
  const char* first;
  const char* second;
  bool same;
};

// The written forms differ in each pair; what counts is the comparison key. "The Silver Lanterns"
// and "Silver Lanterns" give one key, "Les Ombres" and "Ombres, Les" give two.
const InsertCase insert_cases[] = {
    {"The Silver Lanterns", "Silver Lanterns", true},  // leading article
    {"Café Noir", "CAFE NOIR", true},                  // case and accents
    {"  Émilie Durand ", "Emilie Durand", true},       // white space
    {"Les Ombres", "Ombres, Les", false},              // the sort form is another key
    {"Nord", "Nordic", false},
};

// Runs each pair through two inserts and checks that the second returns the first row unchanged
// when the keys agree, and a new row when they do not.
TEST_F(ArtistRepositoryTest, InsertKeepsTheFirstRowOfAComparisonKey) {
  for (const InsertCase& c : insert_cases) {
    // Empties the table so that the row count at the end of the round is 1 or 2 for this pair
    // alone.
    exec(*pool_, "DELETE FROM artists");
    const Artist first = artist(c.first);
    EXPECT_TRUE(std::regex_match(first.id, uuid_v4)) << first.id;
    EXPECT_EQ(first.name, c.first);
    EXPECT_EQ(first.sort_name, kal::helper::string::normalize_sort_name(c.first));
    EXPECT_EQ(first.bio, std::nullopt);
    EXPECT_EQ(first.image_url, std::nullopt);
    EXPECT_EQ(first.created_at, first.updated_at);
    // An old date makes a silent update visible. Both inserts may run within one second, and then
    // a renewed time would look the same as the old one.
    exec(*pool_, "UPDATE artists SET updated_at = '2000-01-01 00:00:00'");

    const Artist second = artist(c.second);
    EXPECT_EQ(second.id == first.id, c.same) << c.first << " / " << c.second;
    if (c.same) {
      EXPECT_EQ(second.name, c.first) << "the first written form stays";
      EXPECT_EQ(second.sort_name, first.sort_name);
      EXPECT_EQ(second.created_at, first.created_at);
      // The date set above survives, so hitting an existing key does not touch updated_at. The
      // stored text without a zone comes back as UTC.
      EXPECT_EQ(kal::platform::db::format_timestamp(second.updated_at), "2000-01-01T00:00:00+00:00");
    }
    EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM artists"), c.same ? "1" : "2");
  }
}

TEST_F(ArtistRepositoryTest, ProgramMadeIdsRoundTripThroughLibraryArtists) {
  // library_artists.artist_id has INTEGER affinity: a hyphenated id never
  // reads as a number and comes back as the same text.
  const std::int64_t lib = library("L");
  // Many random ids instead of one, because the risk depends on the digits an id happens to
  // contain.
  for (int i = 0; i < 300; ++i) {
    const Artist a = artist("Artist " + std::to_string(i));
    ASSERT_TRUE(std::regex_match(a.id, uuid_v4)) << a.id;
    const LibraryArtist link = LibraryArtistRepository::insert_library_artist(*pool_, lib, a.id).value();
    ASSERT_EQ(link.artist_id, a.id);
    ASSERT_TRUE(std::regex_match(link.id, uuid_v4)) << link.id;
  }
  // Asks for the storage class, as a converted id could still look right when printed.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_artists WHERE typeof(artist_id) <> 'text'"), "0");
  // The join compares the two columns inside SQLite; it finds all 300 pairs only if the stored ids
  // still equal those in artists.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_artists la JOIN artists a ON a.id = la.artist_id"),
            "300");
  // Ids made of digits and hyphens only stay text too.
  exec(*pool_,
       "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES "
       "('12345678-1234-4234-8234-123456789012', 'D', 'd', 'D')");
  // The hardest id for the affinity rule: no letter at all. The hyphens inside still stop it from
  // being a well-formed number, so SQLite keeps it as text.
  const LibraryArtist digits =
      LibraryArtistRepository::insert_library_artist(*pool_, lib, "12345678-1234-4234-8234-123456789012")
          .value();
  EXPECT_EQ(digits.artist_id, "12345678-1234-4234-8234-123456789012");
  EXPECT_EQ(text_of(*pool_, "SELECT typeof(artist_id) FROM library_artists WHERE id = " + q(digits.id)),
            "text");
}

// A link is one row per library and artist. Inserting it again must hand back that row with its
// present values and leave the library's total_artists alone.
TEST_F(ArtistRepositoryTest, InsertLibraryArtistReturnsTheExistingLinkAndCountsOnce) {
  const std::int64_t lib = library("L"), other = library("M");
  const Artist a = artist("Alpha");
  const LibraryArtist first = LibraryArtistRepository::insert_library_artist(*pool_, lib, a.id).value();
  EXPECT_EQ(first.library_id, lib);
  EXPECT_EQ(first.total_albums, 0);
  EXPECT_EQ(first.total_tracks, 0);
  EXPECT_EQ(first.total_duration, 0.0);
  // Values that a fresh row would not have. Reading 7 and 'n' back after the second insert proves
  // that the row was neither replaced nor reset.
  exec(*pool_, "UPDATE library_artists SET total_tracks = 7, notes = 'n'");
  const LibraryArtist again = LibraryArtistRepository::insert_library_artist(*pool_, lib, a.id).value();
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.total_tracks, 7) << "the existing row with its current counters";
  EXPECT_EQ(again.notes, "n");
  // Two inserts, one link: the count stays at 1 because the second call adds no row.
  EXPECT_EQ(text_of(*pool_, "SELECT total_artists FROM library WHERE id = " + std::to_string(lib)), "1");

  // The same artist in another library gets a link of its own, so the library is part of the key.
  const LibraryArtist elsewhere = LibraryArtistRepository::insert_library_artist(*pool_, other, a.id).value();
  EXPECT_NE(elsewhere.id, first.id);

  // {library, artist}: a name that matches no row fails with the foreign-key error.
  const std::pair<std::int64_t, std::string> orphans[] = {{999, a.id}, {lib, "no-such-artist"}};
  for (const auto& [l, artist_id] : orphans) {
    auto r = LibraryArtistRepository::insert_library_artist(*pool_, l, artist_id);
    ASSERT_FALSE(r) << l << " " << artist_id;
    EXPECT_EQ(r.error().text(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  }
}

TEST_F(ArtistRepositoryTest, UpdateImageUrlAndTheKeyList) {
  const auto cat = seed(1, 10, 2, 6);
  const std::string id = cat.artist_ids[2];
  // Backdates all rows, so that those still carrying this date afterwards are the ones the update
  // left alone.
  exec(*pool_, "UPDATE artists SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(ArtistRepository::update_image_url(*pool_, id, "/portraits/a.jpg"));
  EXPECT_EQ(text_of(*pool_, "SELECT image_url FROM artists WHERE id = " + q(id)), "/portraits/a.jpg");
  EXPECT_NE(text_of(*pool_, "SELECT updated_at FROM artists WHERE id = " + q(id)), "2000-01-01 00:00:00");
  // With n catalogue artists the table has n + 1 rows; one was updated, so n keep the old date.
  // For n = 6 that is 7 rows less 1.
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM artists WHERE updated_at = '2000-01-01 00:00:00'"),
            std::to_string(cat.artist_ids.size()));  // the compilation artist and the others
  // An update that matches no row counts as success; a caller cannot learn from the result whether
  // the artist exists.
  EXPECT_TRUE(ArtistRepository::update_image_url(*pool_, "missing", "/x.jpg"));

  // An artist that an album still names cannot be deleted.
  const std::string owner = cat.libraries[0].albums[0].artist_id;
  // The delete tries to clear the album's artist_id, and the column's NOT NULL rule stops it. That
  // is why the code is 1299 and not the foreign-key error 787.
  auto r = db::Query("DELETE FROM artists WHERE id = ?").bind(owner).execute(*pool_);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "error returned from database: (code: 1299) NOT NULL constraint failed: library_albums.artist_id");

  const auto pairs = ArtistRepository::find_ids_by_normalized_name(*pool_).value();
  std::map<std::string, std::string> by_key(pairs.begin(), pairs.end());
  // Has to come before the loop: by_key[...] adds an empty entry for a key it lacks, which would
  // change the size. In the loop such an entry fails, since an empty string equals no id.
  ASSERT_EQ(by_key.size(), cat.artist_ids.size() + 1);  // + "Various Artists"
  for (std::size_t i = 0; i < cat.artist_ids.size(); ++i)
    EXPECT_EQ(by_key[kal::helper::string::normalize_name(cat.artist_names[i])], cat.artist_ids[i]);
}

// Checks recount_tracks from three sides: the right totals for the chosen library, no change to
// total_albums, and no change to the other library.
TEST_F(ArtistRepositoryTest, RecountTracksCountsMainArtistsOfOneLibrary) {
  const auto cat = seed(2, 80, 8, 10);
  const auto lib = cat.libraries[0].id, other = cat.libraries[1].id;
  // A track without main artist counts for nobody; stored counters had drifted.
  exec(*pool_, "UPDATE library_tracks SET artist_id = NULL WHERE id = " + q(cat.libraries[0].tracks[0].id));
  // Marks that no recount can produce or would leave by chance: a remaining -5 means the row was
  // not recounted, and 42 that the album counter was not written.
  exec(*pool_, "UPDATE library_artists SET total_tracks = -5, total_albums = 42");

  ASSERT_TRUE(LibraryArtistRepository::recount_tracks(*pool_, lib));
  std::map<std::string, std::int64_t> expected;
  // Starts at 1 because track 0 has just lost its main artist and must count for nobody.
  for (std::size_t t = 1; t < cat.libraries[0].tracks.size(); ++t)
    ++expected[cat.libraries[0].tracks[t].artist_id];
  for (const std::string& artist_id : cat.libraries[0].artist_ids) {
    const std::string where =
        " WHERE library_id = " + std::to_string(lib) + " AND artist_id = " + q(artist_id);
    // expected[artist_id] yields 0 for an artist who is the main artist of no track, so such rows
    // must go from -5 to 0 and not be skipped.
    EXPECT_EQ(text_of(*pool_, "SELECT total_tracks FROM library_artists" + where),
              std::to_string(expected[artist_id]))
        << artist_id;
    EXPECT_EQ(text_of(*pool_, "SELECT total_albums FROM library_artists" + where), "42");
  }
  // Counts the rows of the other library that lost their mark; none may, since the recount is
  // limited to the given library.
  EXPECT_EQ(
      text_of(*pool_, "SELECT COUNT(*) FROM library_artists WHERE total_tracks <> -5 AND library_id = " +
                          std::to_string(other)),
      "0");

  // A library whose artists have no tracks: every count becomes 0.
  exec(*pool_, "DELETE FROM library_tracks WHERE library_id = " + std::to_string(other));
  ASSERT_TRUE(LibraryArtistRepository::recount_tracks(*pool_, other));
  EXPECT_EQ(text_of(*pool_, "SELECT COUNT(*) FROM library_artists WHERE total_tracks <> 0 AND library_id = " +
                                std::to_string(other)),
            "0");
}

// Adds a seeded catalogue and an answer computed separately. expected works out the similar
// artists with a plain query, similar asks the repository, and ids reduces a result to a set so
// that the random order plays no part in the comparison.
class SimilarArtistsTest : public ArtistRepositoryTest {
 protected:
  void SetUp() override {
    // The base version opens the database and has to run before seed writes to it.
    ArtistRepositoryTest::SetUp();
    cat_ = seed(2, 120, 16, 12);
    lib_ = cat_.libraries[0].id;
  }

  // Owners of the library's albums whose genre, in full lower case, is one of
  // the reference artist's; the reference artist left out.
  std::set<std::string> expected(const std::string& reference) {
    const std::string l = std::to_string(lib_);
    const std::string list = text_of(
        *pool_,
        "SELECT group_concat(DISTINCT la.artist_id) FROM library_albums la "
        "JOIN library_artists lart ON lart.artist_id = la.artist_id AND lart.library_id = " +
            l + " WHERE la.library_id = " + l + " AND la.artist_id <> " + q(reference) +
            " AND kal_lower(la.genre) IN (SELECT kal_lower(genre) FROM library_albums WHERE library_id = " +
            l + " AND artist_id = " + q(reference) + ")");
    std::set<std::string> out;
    // group_concat over no rows is SQL null, which text_of gives as the text "NULL". Without this
    // check that word would end up in the set as an artist id.
    if (list == "NULL") return out;
    // Splits at the commas, which the ids do not contain. For "a,b" the first round takes "a" and
    // sets start to 2, the second finds no comma, takes "b" and sets start to 4, past the size of
    // 3.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(',', start), list.size());
      out.insert(list.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // limit goes to the query as given; -1 asks for the whole list. Failure throws with the
  // database's message instead of returning an empty list that could pass for an answer.
  std::vector<ArtistListView> similar(const std::string& reference, std::int64_t limit) {
    auto r = LibraryArtistRepository::find_similar_artists(*pool_, lib_, reference, limit);
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }
  // A set also hides duplicates, so a test that cares about them must compare the size of the list
  // too.
  static std::set<std::string> ids(const std::vector<ArtistListView>& list) {
    std::set<std::string> out;
    for (const auto& a : list) out.insert(a.id);
    return out;
  }

  kal::test::Catalogue cat_;
  std::int64_t lib_ = 0;
};

TEST_F(SimilarArtistsTest, ProposesOwnersOfAlbumsOfTheSameGenresWithLiveCounts) {
  // The owner of an album surely has an album to take genres from, which an artist picked from the
  // list might not.
  const std::string reference = cat_.libraries[0].albums[0].artist_id;
  const auto want = expected(reference);
  ASSERT_FALSE(want.empty()) << "the seed gives the reference artist company";
  const auto list = similar(reference, -1);
  EXPECT_EQ(ids(list), want);
  EXPECT_EQ(list.size(), want.size()) << "one row per artist";

  for (const ArtistListView& a : list) {
    const std::string l = std::to_string(lib_);
    EXPECT_EQ(std::to_string(a.total_albums),
              text_of(*pool_, "SELECT COUNT(*) FROM library_albums WHERE library_id = " + l +
                                  " AND artist_id = " + q(a.id)))
        << "every album of the artist, whatever its genre";
    // A set of track ids, so a track that names the artist as both main and featured counts once.
    std::set<std::string> tracks;
    for (const auto& t : cat_.libraries[0].tracks)
      if (t.artist_id == a.id || t.featured_artist_id == a.id) tracks.insert(t.id);
    EXPECT_EQ(a.total_tracks, static_cast<std::int64_t>(tracks.size())) << "main or credited";
    // The duration stays 0 for artists with tracks too; the query does not add up track lengths.
    EXPECT_EQ(a.total_duration, 0.0);
    const std::string name = text_of(*pool_, "SELECT name FROM artists WHERE id = " + q(a.id));
    EXPECT_EQ(a.name, name);
  }

  // The counters stored by the triggers play no part.
  exec(*pool_, "UPDATE library_artists SET total_albums = -3, total_tracks = -3");
  // A similar artist owns at least the album whose genre matched, so a live count is 1 or more.
  // The stored -3 would show here at once.
  for (const ArtistListView& a : similar(reference, -1)) EXPECT_GE(a.total_albums, 1) << a.id;
}

// {limit, expected size given n similar artists}
struct LimitCase {
  std::int64_t limit;
  // A function of n, as the number of similar artists comes from the seeded data. With n = 5 the
  // cases below expect 0, 1, 2, 5 and 5.
  std::size_t (*size)(std::size_t n);
};

// The lambdas capture nothing and so convert to the plain function pointer. The limit of 1000
// equals "all" because the catalogue has far fewer artists than that.
const LimitCase limit_cases[] = {
    {0, [](std::size_t) -> std::size_t { return 0; }},
    {1, [](std::size_t n) { return std::min<std::size_t>(n, 1); }},
    {2, [](std::size_t n) { return std::min<std::size_t>(n, 2); }},
    {-1, [](std::size_t n) { return n; }},  // a negative LIMIT is no limit
    {1000, [](std::size_t n) { return n; }},
};

// Which artists survive a limit is random, so the test checks the number and that each one belongs
// to the full answer, never a fixed choice.
TEST_F(SimilarArtistsTest, TheLimitCutsTheRandomList) {
  const std::string reference = cat_.libraries[0].albums[0].artist_id;
  const auto want = expected(reference);
  for (const LimitCase& c : limit_cases) {
    const auto list = similar(reference, c.limit);
    EXPECT_EQ(list.size(), c.size(want.size())) << c.limit;
    for (const auto& a : list) EXPECT_TRUE(want.count(a.id)) << c.limit << " " << a.id;
  }
}

TEST_F(SimilarArtistsTest, GenresMatchInFullUnicodeLowerCase) {
  // Two owners of their own, alone with one album each.
  const Artist ref = artist("Référence"), near = artist("Voisin"), ascii = artist("Ascii"),
               far = artist("Loin");
  const std::string l = std::to_string(lib_);
  // The link rows are needed: an album owner without one is left out of the answer, and the genre
  // comparison would not be tested.
  for (const Artist* a : {&ref, &near, &ascii, &far})
    ASSERT_TRUE(LibraryArtistRepository::insert_library_artist(*pool_, lib_, a->id));
  // ref owns two albums, so both of its genres must be used. 'électro-ÂME' and 'ÉLECTRO-âme' both
  // fold to 'électro-âme'; 'electro-ame' stays different.
  exec(*pool_,
       "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, genre) "
       "VALUES ('r1', " +
           l + ", " + q(ref.id) +
           ", 'R1', 'r1', '/r1', 'électro-ÂME'),"
           " ('r2', " +
           l + ", " + q(ref.id) +
           ", 'R2', 'r2', '/r2', 'jazz fusion'),"
           " ('n1', " +
           l + ", " + q(near.id) +
           ", 'N1', 'n1', '/n1', 'ÉLECTRO-âme'),"
           " ('a1', " +
           l + ", " + q(ascii.id) +
           ", 'A1', 'a1', '/a1', 'JAZZ Fusion'),"
           " ('f1', " +
           l + ", " + q(far.id) + ", 'F1', 'f1', '/f1', 'electro-ame')");
  // The exact set also relies on the generated albums using neither of the two genres.
  const auto found = ids(similar(ref.id, -1));
  EXPECT_EQ(found, (std::set<std::string>{near.id, ascii.id}))
      << "capitals outside ASCII fold too; unaccented letters are other letters";
  EXPECT_FALSE(found.count(ref.id)) << "never its own answer";

  // No picture and no thumbnail: null; an empty image_url is no picture.
  exec(*pool_, "UPDATE artists SET image_url = '' WHERE id = " + q(near.id));
  exec(*pool_, "UPDATE artists SET image_url = '/p/ascii.jpg' WHERE id = " + q(ascii.id));
  for (const ArtistListView& a : similar(ref.id, -1)) {
    EXPECT_EQ(a.total_albums, 1);
    // The albums were inserted without tracks. An artist with no track still belongs in the list,
    // with a count of 0.
    EXPECT_EQ(a.total_tracks, 0);
    // near has the empty image_url and no track to borrow a thumbnail from, so nothing is left to
    // show.
    EXPECT_EQ(a.thumbnail_path, a.id == ascii.id ? std::optional<std::string>("/p/ascii.jpg") : std::nullopt);
  }
  // An owner without a link row in the library is never proposed.
  exec(*pool_, "DELETE FROM library_artists WHERE artist_id = " + q(ascii.id));
  EXPECT_EQ(ids(similar(ref.id, -1)), (std::set<std::string>{near.id}));
}

TEST_F(SimilarArtistsTest, ThumbnailFallsBackToAMainArtistTrackAndGenrelessArtistsGetNothing) {
  const auto& lib = cat_.libraries[0];
  const std::string reference = lib.albums[0].artist_id;
  // Takes the pictures away from all artists, so that any thumbnail in the answer must come from a
  // track.
  exec(*pool_, "UPDATE artists SET image_url = NULL");
  for (const ArtistListView& a : similar(reference, -1)) {
    // Counts the tracks that could lend a thumbnail: the artist is the main one, the track lies in
    // this library and its cache row has a picture. Being featured is not enough.
    const std::string thumbs = text_of(
        *pool_,
        "SELECT COUNT(*) FROM library_tracks lt JOIN library_cache lc ON lc.id = lt.cache_id WHERE "
        "lt.library_id = " +
            std::to_string(lib_) + " AND lt.artist_id = " + q(a.id) + " AND lc.thumbnail_path IS NOT NULL");
    EXPECT_EQ(a.thumbnail_path.has_value(), thumbs != "0") << a.id;
    if (a.thumbnail_path) {
      // rfind with position 0 tests the start of the string: it returns 0 when the path begins
      // with the prefix.
      EXPECT_EQ(a.thumbnail_path->rfind("/thumbs/", 0), 0u) << *a.thumbnail_path;
    }
  }

  // With no genre left on the reference's albums there is nothing to compare. A null genre does
  // not match the null genre of another album.
  exec(*pool_, "UPDATE library_albums SET genre = NULL WHERE artist_id = " + q(reference));
  EXPECT_TRUE(similar(reference, -1).empty());
  // An unknown reference gives an empty list and no error, the same answer as for an artist
  // without genres.
  EXPECT_TRUE(similar("no-such-artist", -1).empty());
}

}  // namespace KAL_UNITY_ID
}  // namespace
