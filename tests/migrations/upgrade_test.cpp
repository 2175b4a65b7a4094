// Upgrades: the data each rewriting migration changes or must keep, and the
// way from every older schema version to the newest one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "migrations/migrations_support.hpp"
#include "migrations/schema_dump.hpp"
#include "platform/db/db_support.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = kal::platform::db;
using kal::test::exec;
using kal::test::text_of;

// Rows written at the schema just before `migration`, then checked once the
// runner has applied every migration.
struct Rewrite {
  // Serves twice: PrintTo shows it in failure messages, and the suite turns it into the test's
  // name suffix, "rating decimal" becoming rating_decimal. Only spaces are replaced there, so keep
  // to letters, digits and spaces, and give no two entries the same name.
  const char* name;
  // The seed may use only what the versions below this one created. The recent_files rows seeded
  // at 202610230003 can therefore name source_id, while the track_liked rows seeded at
  // 202610230001 leave it out and find it filled in by the time the checks run.
  std::int64_t migration;
  // Several statements in one literal. The compiler joins the adjacent pieces with nothing between
  // them, so each statement needs its own semicolon and each broken line its own space. Ids are
  // mostly written out so that the checks can name the rows. Seeds refer to profil 1 without
  // inserting it and count on that row being there already, which is why added profiles start at
  // 2.
  const char* seed;
  // Each query must boil down to one text. The inner SELECT with ORDER BY sets the order in which
  // group_concat meets the rows. A nullable column goes through coalesce or quote, because one
  // NULL operand makes the whole || chain NULL and group_concat would drop that row silently. The
  // queries read the newest schema: "remote paths" seeds recent_files by library_id, yet its check
  // reads profil_id and library_cache_id.
  std::vector<std::pair<const char*, const char*>> checks;  // {query, expected}
};

// Seeds mix rows that must change with near misses that must not. In "default library", profile 1
// owns libraries 1 and 2, both at position 0, and the lower id wins. Profile 2 owns 3 at position
// 2 and 4 and 5 at position 1, so 4 wins, being lowest in position and then in id. Hence 1:1 2:0
// 3:0 4:1 5:0. A new entry becomes a test of its own with no other change, but a later migration
// that alters the same columns can change the expected texts here.
const Rewrite rewrites[] = {
    {"default library",
     202608100001,
     "INSERT INTO profil (id, name) VALUES (2, 'P2'), (3, 'P3');"
     "INSERT INTO library (id, profil_id, name, position) VALUES"
     "  (1, 1, 'a', 0), (2, 1, 'b', 0), (3, 2, 'c', 2), (4, 2, 'd', 1), (5, 2, 'e', 1);",
     {{"SELECT group_concat(id || ':' || is_default, ' ') FROM (SELECT * FROM library ORDER BY id)",
       "1:1 2:0 3:0 4:1 5:0"}}},

    {"rating decimal",
     202608220001,
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'A', 'a', 'A'), ('a2', 'B', "
     "'b', 'B');"
     "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la1', 1, 'a1'), ('la2', 1, 'a2');"
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES "
     "  ('al1', 1, 'a1', 'Al', 'al');"
     "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) VALUES ('laa', 1, "
     "'al1', 'a2');"
     "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f1', 1, '/1', '1'), ('f2', 1, "
     "'/2', '2');"
     "INSERT INTO library_tracks (id, library_id, file_id, artist_id, library_album_id, title, "
     "title_normalized, "
     "  rating, play_count) VALUES ('t1', 1, 'f1', 'a1', 'al1', 'T1', 't1', 4, 7),"
     "  ('t2', 1, 'f2', 'a1', 'al1', 'T2', 't2', NULL, 0);"
     "INSERT INTO library_track_artists (id, library_id, library_track_id, artist_id) VALUES ('lta', 1, "
     "'t1', 'a2');"
     "INSERT INTO playlists (id, profil_id, name) VALUES (1, 1, 'P');"
     "INSERT INTO playlist_items (id, playlist_id, library_track_id, sort_index) VALUES (4, 1, 't2', 0), (9, "
     "1, 't1', 1);"
     "INSERT INTO lyrics (track_id, plain, source, fetched_at) VALUES ('t1', 'la la', 'lrclib', 5);",
     {{"SELECT group_concat(id || ':' || typeof(rating) || ':' || coalesce(rating, '-') || ':' || play_count "
       "|| ':' || "
       "library_album_id, ' ') FROM (SELECT * FROM library_tracks ORDER BY id)",
       "t1:real:4.0:7:al1 t2:null:-:0:al1"},
      {"SELECT group_concat(id || ':' || playlist_id || ':' || library_track_id || ':' || sort_index, ' ') "
       "FROM "
       "(SELECT * FROM playlist_items ORDER BY id)",
       "4:1:t2:0 9:1:t1:1"},
      {"SELECT group_concat(track_id || ':' || plain) FROM lyrics", "t1:la la"},
      {"SELECT group_concat(id || ':' || library_track_id || ':' || artist_id) FROM library_track_artists",
       "lta:t1:a2"},
      {"SELECT (SELECT group_concat(total_tracks || '/' || total_albums || '/' || total_artists) FROM "
       "library) || ' ' ||"
       " (SELECT group_concat(id || ':' || total_albums || '/' || total_tracks, ',') FROM "
       "  (SELECT * FROM library_artists ORDER BY id)) || ' ' || (SELECT group_concat(total_tracks) FROM "
       "library_albums)",
       "2/1/2 la1:1/2,la2:1/0 2"}}},

    {"album identite dossier",
     202609240001,
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'A', 'a', 'A'), ('a2', 'B', "
     "'b', 'B');"
     "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la1', 1, 'a1'), ('la2', 1, 'a2');"
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, year, musicbrainz_id) "
     "VALUES "
     "  ('al1', 1, 'a1', 'Same', 'same', 1999, 'mb1'), ('al2', 1, 'a2', 'Same', 'same', NULL, NULL);"
     "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id, role) VALUES "
     "  ('laa1', 1, 'al1', 'a2', 'featured'), ('laa2', 1, 'al2', 'a1', 'primary');"
     "INSERT INTO library_files (id, library_id, path, filename) VALUES "
     "  ('f1', 1, '/1', '1'), ('f2', 1, '/2', '2'), ('f3', 1, '/3', '3');"
     "INSERT INTO library_tracks (id, library_id, file_id, artist_id, library_album_id, title, "
     "title_normalized) VALUES "
     "  ('t1', 1, 'f1', 'a1', 'al1', 'T1', 't1'), ('t2', 1, 'f2', 'a2', 'al2', 'T2', 't2'),"
     "  ('t3', 1, 'f3', 'a2', NULL, 'T3', 't3');",
     {{"SELECT group_concat(id || '>' || coalesce(library_album_id, '-'), ' ') FROM "
       "(SELECT * FROM library_tracks ORDER BY id)",
       "t1>al1 t2>al2 t3>-"},
      {"SELECT group_concat(id || ':' || library_album_id || ':' || artist_id || ':' || role, ' ') FROM "
       "(SELECT * FROM library_album_artists ORDER BY id)",
       "laa1:al1:a2:featured laa2:al2:a1:primary"},
      {"SELECT group_concat(id || ':' || coalesce(album_dir, '-') || ':' || coalesce(year, '-') || ':' || "
       "coalesce(musicbrainz_id, '-') || ':' || total_tracks, ' ') FROM (SELECT * FROM library_albums ORDER "
       "BY id)",
       "al1:-:1999:mb1:1 al2:-:-:-:1"},
      {"SELECT (SELECT group_concat(total_tracks || '/' || total_albums || '/' || total_artists) FROM "
       "library) || ' ' ||"
       " (SELECT group_concat(id || ':' || total_albums || '/' || total_tracks, ',') FROM "
       "  (SELECT * FROM library_artists ORDER BY id))",
       "3/2/2 la1:2/1,la2:2/2"}}},

    {"remote paths",
     202610220005,
     "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 1, 'S', 'http://s', 'u');"
     "INSERT INTO library (id, profil_id, name, server_id) VALUES (1, 1, 'R', 3);"
     "INSERT INTO library_cache (id, path) VALUES (1, 'subsonic://3/abc'), (2, 'SubSonic://3/def'),"
     "  (3, '/m/subsonic://x');"
     "INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES "
     "  ('f1', 1, 1, 'subsonic://3/abc', 'abc'), ('f2', 1, 3, '/m/subsonic://x', 'x');"
     "INSERT INTO track_liked (profil_id, path) VALUES (1, 'subsonic://3/abc');"
     "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q', 1, 0, "
     "'SUBSONIC://3/abc', 'T');"
     "INSERT INTO recent_files (library_id, path, last_played_at) VALUES (1, 'subsonic://3/abc', '2026-01-01 "
     "10:00:00');"
     "INSERT INTO offline_tracks (path, server_id) VALUES ('subsonic://3/abc', 3);"
     "INSERT INTO settings (key, value) VALUES ('last', 'subsonic://3/a|subsonic://3/b'),"
     "  ('mixed', 'SUBSONIC://3/a subsonic://3/b'), ('plain', 'x');",
     {{"SELECT group_concat(id || ':' || path, ' ') FROM (SELECT * FROM library_cache ORDER BY id)",
       "1:remote://3/abc 2:remote://3/def 3:/m/subsonic://x"},
      {"SELECT group_concat(id || ':' || path, ' ') FROM (SELECT * FROM library_files ORDER BY id)",
       "f1:remote://3/abc f2:/m/subsonic://x"},
      {"SELECT (SELECT path || ':' || source_id FROM track_liked) || ' ' || (SELECT path FROM queue_tracks) "
       "|| ' ' || "
       "(SELECT path || ':' || profil_id || ':' || library_cache_id || ':' || source_id FROM recent_files) "
       "|| ' ' || "
       "(SELECT path FROM offline_tracks)",
       "remote://3/abc:3 remote://3/abc remote://3/abc:1:1:3 remote://3/abc"},
      {"SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM settings ORDER BY key)",
       "last=remote://3/a|remote://3/b mixed=SUBSONIC://3/a remote://3/b plain=x"},
      {"SELECT kind || ':' || coalesce(user_id, '-') FROM media_servers", "subsonic:-"}}},

    {"sources",
     202610230001,
     "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 1, 'S', 'http://s', 'u'),"
     "  (5, 1, 'T', 'http://t', 'u');"
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'Local');"
     "INSERT INTO library (id, profil_id, name, server_id) VALUES (2, 1, 'Remote', 5);"
     "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f1', 1, '/m/a.flac', 'a'),"
     "  ('f2', 2, 'remote://5/x', 'x');"
     "INSERT INTO library_tracks (id, library_id, file_id, title, title_normalized) VALUES "
     "  ('t1', 1, 'f1', 'A', 'a'), ('t2', 2, 'f2', 'X', 'x');"
     "INSERT INTO track_liked (id, profil_id, path) VALUES (1, 1, 'remote://3/abc'), (2, 1, 'remote://abc'),"
     "  (3, 1, '/m/a.flac'), (4, 1, 'REMOTE://12/x'), (5, 1, 'remote://7'), (6, 1, 'remote://42x/y');"
     "INSERT INTO library_cache (id, path) VALUES (1, '/m/a.flac'), (2, 'remote://3/abc');"
     "INSERT INTO recent_files (id, library_id, path, last_played_at) VALUES (1, 2, 'remote://3/abc', 'x'),"
     "  (2, 1, '/m/a.flac', 'y');"
     "INSERT INTO playlists (id, profil_id, name, server_id) VALUES (1, 1, 'Own', 3);"
     "INSERT INTO playlists (id, profil_id, name) VALUES (2, 1, 'First remote'), (3, 1, 'First local'), (4, "
     "1, 'Empty');"
     "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (2, 't1', 1), (2, 't2', "
     "0),"
     "  (3, 't1', 0), (3, 't2', 1);",
     {{"SELECT group_concat(id || ':' || source_id, ' ') FROM (SELECT * FROM track_liked ORDER BY id)",
       "1:3 2:0 3:0 4:12 5:0 6:42"},
      {"SELECT group_concat(path || ':' || source_id, ' ') FROM (SELECT * FROM recent_files ORDER BY id)",
       "remote://3/abc:3 /m/a.flac:0"},
      {"SELECT group_concat(id || ':' || source_id, ' ') FROM (SELECT * FROM playlists ORDER BY id)",
       "1:3 2:5 3:0 4:0"},
      // Filling the column is not an edit of the playlists.
      {"SELECT COUNT(*) FROM playlists WHERE updated_at IS NOT NULL", "0"}}},

    {"server pin playlists",
     202610230002,
     "INSERT INTO media_servers (id, profil_id, name, url, username) VALUES (3, 1, 'S', 'http://s', 'u');"
     "INSERT INTO playlists (id, profil_id, name, server_id, pinned, updated_at) VALUES "
     "  (1, 1, 'Remote', 3, 1, '2020-01-01 00:00:00');"
     "INSERT INTO playlists (id, profil_id, name, pinned, updated_at) VALUES (2, 1, 'Local', 1, '2020-01-02 "
     "00:00:00'),"
     "  (3, 1, 'Unpinned', 0, NULL);",
     {{"SELECT group_concat(id || ':' || pinned || ':' || coalesce(updated_at, '-'), ' ') FROM "
       "(SELECT * FROM playlists ORDER BY id)",
       "1:0:2020-01-01 00:00:00 2:1:2020-01-02 00:00:00 3:0:-"},
      {"SELECT pin_playlists FROM media_servers", "0"}}},

    {"recent per profile",
     202610230003,
     "INSERT INTO profil (id, name) VALUES (2, 'P2'), (3, 'P3');"
     "INSERT INTO library (id, profil_id, name) VALUES (1, 3, 'L3'), (2, 2, 'L2');"
     "INSERT INTO library_files (id, library_id, path, filename) VALUES ('f1', 1, '/m/a.flac', 'a'),"
     "  ('f2', 2, '/m/b.flac', 'b');"
     "INSERT INTO library_cache (id, path) VALUES (1, '/m/a.flac'), (2, '/m/b.flac'), (3, '/m/c.flac');"
     "INSERT INTO recent_files (id, library_id, path, last_played_at, last_position, play_count, source_id) "
     "VALUES"
     "  (5, 1, '/m/a.flac', '2026-01-05 00:00:00', 12.5, 3, 0),"
     "  (6, 2, '/m/b.flac', '2026-01-06 00:00:00', 0, 1, 0),"
     "  (7, 3, '/m/c.flac', '2026-01-07 00:00:00', 1, 2, 0),"
     "  (9, 3, 'remote://4/zz', '2026-01-09 00:00:00', 0, 1, 4),"
     "  (10, 3, '/m/gone.flac', '2026-01-10 00:00:00', 0, 1, 0);"
     "DELETE FROM recent_files WHERE id = 10;",
     {{"SELECT group_concat(id || ':' || profil_id || ':' || coalesce(library_cache_id, '-') || ':' || path "
       "|| ':' || "
       "last_played_at || ':' || last_position || ':' || play_count || ':' || source_id, ' ') FROM "
       "(SELECT * FROM recent_files ORDER BY id)",
       "5:3:1:/m/a.flac:2026-01-05 00:00:00:12.5:3:0 6:2:2:/m/b.flac:2026-01-06 00:00:00:0.0:1:0 "
       "7:1:3:/m/c.flac:2026-01-07 00:00:00:1.0:2:0 9:1:-:remote://4/zz:2026-01-09 00:00:00:0.0:1:4"},
      // Ids stay unused after the rebuild.
      {"SELECT seq FROM sqlite_sequence WHERE name = 'recent_files'", "10"}}},

    {"audio format alac",
     202610300001,
     "INSERT INTO library_cache (id, path, audio_format, bits_per_sample, bitrate) VALUES"
     "  (1, '/m/a.M4A', 'Unknown', 16, 900), (2, '/m/b.m4a', 'Unknown', NULL, 256),"
     "  (3, '/m/c.aiff', 'Unknown', NULL, NULL), (4, '/m/d.AIF', 'Unknown', 24, NULL),"
     "  (5, '/m/e.wav', 'Unknown', 16, NULL), (6, '/m/f.flac', 'Unknown', 16, NULL),"
     "  (7, '/m/g.aac', 'Unknown', 0, 128), (8, '/m/h.mp4', 'MP3', NULL, NULL),"
     "  (9, '/m/i.m4b', 'Unknown', NULL, 900), (10, '/m/j.aifc', 'Unknown', NULL, NULL);",
     {{"SELECT group_concat(id || ':' || audio_format, ' ') FROM (SELECT * FROM library_cache ORDER BY id)",
       "1:ALAC 2:AAC 3:AIFF 4:AIFF 5:WAV 6:Unknown 7:AAC 8:MP3 9:ALAC 10:AIFF"}}},

    {"audio format alac bitrate",
     202610300002,
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO library_cache (id, path, audio_format, bits_per_sample, bitrate) VALUES"
     "  (1, '/m/a.m4a', 'AAC', NULL, 500), (2, '/m/b.m4a', 'AAC', 0, 256),"
     "  (3, 'remote://1/c.m4a', 'AAC', NULL, 500), (4, '/m/d.mp4', 'AAC', 16, 500),"
     "  (5, '/m/e.flac', 'FLAC', NULL, 900), (6, '/m/f.aiff', 'AIFF', NULL, 1411),"
     "  (7, '/m/g.m4a', 'ALAC', 24, 2000), (8, '/m/h.M4B', 'AAC', NULL, 400), (9, '/m/i.aac', 'AAC', NULL, "
     "500);"
     "INSERT INTO library_files (id, library_id, cache_id, path, filename, modified_at)"
     "  SELECT 'f' || id, 1, id, path, 'x', '2026-01-01 00:00:00' FROM library_cache;",
     {{"SELECT group_concat(id || ':' || audio_format, ' ') FROM (SELECT * FROM library_cache ORDER BY id)",
       "1:ALAC 2:AAC 3:AAC 4:AAC 5:FLAC 6:AIFF 7:ALAC 8:ALAC 9:AAC"},
      {"SELECT group_concat(id, ' ') FROM (SELECT * FROM library_files WHERE modified_at IS NULL ORDER BY "
       "id)",
       "f1 f2 f6 f8 f9"}}},

    {"search fold keys",
     202612200001,
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'Ada Ødegaard', 'ada "
     "odegaard', "
     "'Ada Ødegaard'), ('a2', 'Abba', 'abba', 'Abba');"
     "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES "
     "  ('al1', 1, 'a1', 'Søren Straße', 'soren strasse');"
     "INSERT INTO library_cache (id, path, artist) VALUES (1, '/m/a.flac', 'Émile Brûlé'), (2, '/m/b.flac', "
     "NULL);"
     "INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES ('f1', 1, 1, '/m/a.flac', "
     "'a'),"
     "  ('f2', 1, 2, '/m/b.flac', 'b'), ('f3', 1, NULL, '/m/c.flac', 'c');"
     "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
     "  title_normalized, tags) VALUES"
     "  ('t1', 1, 'f1', 1, 'a1', 'al1', 'Kovač Æther', 'kovac aether', '{\"composer\":\"Jürgen Müller\"}'),"
     "  ('t2', 1, 'f2', 2, 'a2', NULL, '東京', '東京', NULL), ('t3', 1, 'f3', NULL, NULL, NULL, 'Plain', "
     "'plain', '{}');",
     {{"SELECT group_concat(id || ':' || title_folded || ':' || coalesce(artist_folded, '-') || ':' || "
       "coalesce(album_folded, '-') || ':' || coalesce(composer_folded, '-') || ':' || "
       "coalesce(credit_lower, '-') "
       "|| ':' || coalesce(credit_folded, '-'), ' ') FROM (SELECT * FROM library_tracks ORDER BY id)",
       "t1:kovac aether:ada odegaard:soren strasse:jurgen muller:émile brûlé:emile brule "
       "t2:東京:abba:-:-:-:- t3:plain:-:-:-:-:-"},
      {"SELECT group_concat(id || ':' || name_folded, ' ') FROM (SELECT * FROM artists ORDER BY id)",
       "a1:ada odegaard a2:abba"},
      {"SELECT title_folded FROM library_albums", "soren strasse"},
      {"SELECT group_concat(id || ':' || coalesce(artist_lower, '-') || ':' || coalesce(artist_folded, '-'), "
       "' ') "
       "FROM (SELECT * FROM library_cache ORDER BY id)",
       "1:émile brûlé:emile brule 2:-:-"}}},

    {"genre lower",
     202612291000,
     "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'L');"
     "INSERT INTO library_cache (id, path, genre) VALUES (1, '/m/a.flac', 'ÉLECTRO Pop'), (2, '/m/b.flac', NULL),"
     "  (3, '/m/c.flac', '');"
     "INSERT INTO library_files (id, library_id, cache_id, path, filename) VALUES ('f1', 1, 1, '/m/a.flac', 'a'),"
     "  ('f2', 1, 2, '/m/b.flac', 'b'), ('f3', 1, NULL, '/m/c.flac', 'c');"
     "INSERT INTO library_tracks (id, library_id, file_id, cache_id, title, title_normalized) VALUES"
     "  ('t1', 1, 'f1', 1, 'A', 'a'), ('t2', 1, 'f2', 2, 'B', 'b'), ('t3', 1, 'f3', NULL, 'C', 'c');",
     {{"SELECT group_concat(id || ':' || quote(genre_lower), ' ') FROM (SELECT * FROM library_cache ORDER BY id)",
       "1:'électro pop' 2:'' 3:''"},
      {"SELECT group_concat(id || ':' || quote(genre_lower), ' ') FROM (SELECT * FROM library_tracks ORDER BY id)",
       "t1:'électro pop' t2:'' t3:NULL"}}},

    {"server credentials",
     202612290002,
     "INSERT INTO media_servers (id, profil_id, name, url, username, token, salt, api_key) VALUES"
     "  (3, 1, 'S', 'http://s', 'u', 't', 's', NULL), (4, 1, 'T', 'http://t', 'u', NULL, NULL, 'k');",
     // The accounts of before keep their columns.
     {{"SELECT group_concat(id || ':' || credentials || ':' || coalesce(token, '-') || ':' || "
       "coalesce(api_key, '-'), ' ') FROM (SELECT * FROM media_servers ORDER BY id)",
       "3:database:t:- 4:database:-:k"}}},
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same one as Rewrite. Without it a failing case would be shown as the raw bytes of the struct
// instead of its name.
void PrintTo(const Rewrite& rw, std::ostream* os) {
  *os << rw.name;
}

// Holds nothing but the parameter. Every case builds its own directory and database in the test
// body, so cases can run alone, in any order or in separate processes.
class Rewrites : public ::testing::TestWithParam<Rewrite> {};

// Two runs of the migrator on one database, with the seed between them. The first run stops just
// short of the migration under test, the second goes to the end of the embedded list. The checks
// thus see the combined effect of that migration and of those after it, as a user's database
// would.
TEST_P(Rewrites, GiveTheirRowsAfterTheRunner) {
  const Rewrite& rw = GetParam();
  // Declared before the pool so that it is destroyed after it, on the early returns of the ASSERT
  // lines too: the database is let go before its directory.
  kal::test::TempDir dir;
  auto pool = kal::test::open_pool(dir.path() / "kalvestra.db");
  {
    // The inner block limits the life of this connection. It goes back before the checks ask the
    // pool for their own access and before the pool is closed.
    auto conn = pool->acquire().value();
    const auto before = kal::test::migrations_before(rw.migration);
    // With no earlier migration the first run would create no tables, and the seed would then fail
    // with an error that hides the cause. A version at or below the first one in the list stops
    // here instead.
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(db::Migrator(before).run(*conn));
    exec(*conn, rw.seed);
    // Gets the complete list and not just the remainder, so the runner must itself recognise what
    // the first run has applied and go on from there.
    const auto result = db::Migrator(kal::migrations::embedded()).run(*conn);
    ASSERT_TRUE(result) << result.error().text();
  }
  // EXPECT lets the remaining queries run after a mismatch, and the query is printed because
  // several checks share one entry. Some checks guard what a table rebuild loses easily: "recent
  // per profile" inserts id 10 and deletes it again, so the highest id left is 9. The sequence
  // must still read 10, or the next row would take an id that was already used.
  for (const auto& [query, expected] : rw.checks) EXPECT_EQ(text_of(*pool, query), expected) << query;
  EXPECT_EQ(kal::test::database_checks(*pool), kal::test::healthy);
  // Closed by hand at the end of a full run, while the directory still exists. After a failed
  // ASSERT this line is skipped and the pool's destruction has to do.
  pool->close();
}

// ValuesIn makes one test per table entry. The function passed last replaces the default
// numbering, so a case can be picked by filter as
// Migrations/Rewrites.GiveTheirRowsAfterTheRunner/default_library, and its name does not shift
// when entries are added or moved.
INSTANTIATE_TEST_SUITE_P(Migrations, Rewrites, ::testing::ValuesIn(rewrites),
                         [](const ::testing::TestParamInfo<Rewrite>& info) {
                           std::string name;
                           // GoogleTest accepts only ASCII letters, digits and underscores in
                           // these suffixes and refuses duplicates. A hyphen or dot in an entry's
                           // name would pass through this loop unchanged and be rejected at
                           // start-up.
                           for (const char* c = info.param.name; *c; ++c) name += (*c == ' ' ? '_' : *c);
                           return name;
                         });

// Rows of the tables that exist since the first migration, written with its
// columns only, so that they fit every version.
constexpr const char* common_rows =
    "INSERT INTO profil (id, name) VALUES (2, 'Second');"
    "INSERT INTO queue_state (profil_id) VALUES (2);"
    "INSERT INTO queue_tracks (queue_id, profil_id, position, path, title) VALUES ('q1', 2, 0, '/m/a.flac', "
    "'A');"
    "INSERT INTO settings (key, value) VALUES ('k', 'v');"
    "INSERT INTO library (id, profil_id, name) VALUES (1, 2, 'Lib');"
    "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('a1', 'A', 'a', 'A'), ('a2', 'B', "
    "'b', 'B');"
    "INSERT INTO library_artists (id, library_id, artist_id) VALUES ('la1', 1, 'a1'), ('la2', 1, 'a2');"
    "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized) VALUES ('al1', 1, 'a1', "
    "'Al', 'al');"
    "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) VALUES ('laa1', 1, "
    "'al1', 'a2');"
    "INSERT INTO library_dirs (id, library_id, path, name) VALUES ('d1', 1, '/m', 'm');"
    "INSERT INTO library_cache (id, path, title) VALUES (1, '/m/a.flac', 'A');"
    "INSERT INTO library_files (id, library_id, library_dir_id, cache_id, path, filename) VALUES "
    "  ('f1', 1, 'd1', 1, '/m/a.flac', 'a.flac'), ('f2', 1, 'd1', NULL, '/m/b.flac', 'b.flac');"
    "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
    "  title_normalized, rating) VALUES ('t1', 1, 'f1', 1, 'a1', 'al1', 'A', 'a', 4),"
    "  ('t2', 1, 'f2', NULL, 'a1', 'al1', 'B', 'b', NULL);"
    "INSERT INTO library_track_artists (id, library_id, library_track_id, artist_id) VALUES ('lta1', 1, "
    "'t1', 'a2');"
    "INSERT INTO playlists (id, profil_id, library_id, name) VALUES (1, 2, 1, 'P');"
    "INSERT INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (1, 't1', 0), (1, 't2', "
    "1);"
    "INSERT INTO track_liked (profil_id, library_cache_id, path) VALUES (2, 1, '/m/a.flac');";

// Row counts, links and counters of those rows: {label, query}.
const std::pair<const char*, const char*> census[] = {
    {"profil", "SELECT COUNT(*) FROM profil"},
    {"queue", "SELECT (SELECT COUNT(*) FROM queue_state) || '/' || (SELECT COUNT(*) FROM queue_tracks)"},
    {"settings", "SELECT COUNT(*) FROM settings"},
    {"library", "SELECT total_tracks || '/' || total_albums || '/' || total_artists FROM library"},
    {"artists", "SELECT COUNT(*) FROM artists"},
    {"library_artists",
     "SELECT group_concat(id || ':' || total_albums || '/' || total_tracks, ',') FROM "
     "(SELECT * FROM library_artists ORDER BY id)"},
    {"albums", "SELECT group_concat(id || ':' || total_tracks) FROM library_albums"},
    {"album_artists",
     "SELECT group_concat(id || ':' || library_album_id || ':' || artist_id) FROM library_album_artists"},
    {"dirs", "SELECT COUNT(*) FROM library_dirs"},
    {"files",
     "SELECT group_concat(id || ':' || coalesce(cache_id, '-'), ',') FROM (SELECT * FROM library_files ORDER "
     "BY id)"},
    {"tracks",
     "SELECT group_concat(id || '>' || coalesce(library_album_id, '-') || '>' || coalesce(rating, '-'), ',') "
     "FROM "
     "(SELECT * FROM library_tracks ORDER BY id)"},
    {"track_artists",
     "SELECT group_concat(id || ':' || library_track_id || ':' || artist_id) FROM library_track_artists"},
    {"playlist_items",
     "SELECT group_concat(library_track_id, ',') FROM (SELECT * FROM playlist_items ORDER BY sort_index)"},
    {"liked", "SELECT group_concat(path) FROM track_liked"},
    {"recent", "SELECT group_concat(profil_id || ':' || coalesce(library_cache_id, '-')) FROM recent_files"},
    {"lyrics", "SELECT group_concat(track_id) FROM lyrics"},
};

// Joins label=value pairs in table order into one line, beginning "profil=2 queue=2/1 settings=1".
// The expected text is compared as a whole, so adding, moving or renaming a census entry means
// changing census_after too. The lyrics entry has to stay last, because its value differs by
// starting version and the caller appends it to the fixed part.
std::string census_of(db::Executor ex) {
  std::string out;
  for (const auto& [label, query] : census) {
    // The separator goes before every entry except the first, so the line has no trailing space to
    // upset the exact comparison.
    if (!out.empty()) out += ' ';
    // The label is made a std::string first; adding a char to a bare const char* would move the
    // pointer instead of appending.
    out += std::string(label) + '=' + text_of(ex, query);
  }
  return out;
}

// The album has no folder, so the opening's album consolidation gives it one
// and recounts the library: B, linked to it but owning none, counts 0 albums.
const std::string census_after =
    "profil=2 queue=2/1 settings=1 library=2/1/2 artists=2 library_artists=la1:1/2,la2:0/0 albums=al1:2 "
    "album_artists=laa1:al1:a2 dirs=1 files=f1:1,f2:- tracks=t1>al1>4.0,t2>al1>- track_artists=lta1:t1:a2 "
    "playlist_items=t1,t2 liked=/m/a.flac recent=2:1 lyrics=";

// Looks at the directory itself, not below it, and matches names such as
// kalvestra.db.avant-<version>.bak, so the database file is not counted. Directory order is
// unspecified, so a caller may rely on a position only when there is a single result.
std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".avant-") != std::string::npos && name.ends_with(".bak")) out.push_back(entry.path());
  }
  return out;
}

// Every proper prefix of the migration list plays the part of an old installation: it is created,
// filled, closed and then reopened with the full list. Each must end with the same schema as a
// database created today, the same census apart from lyrics, and one backup named after the
// version it came from.
TEST(Upgrade, FromEveryOlderVersionGivesTheFreshSchemaAndKeepsTheRows) {
  kal::test::TempDir fresh_dir;
  // The reference is built once, through the same opening helper as the upgraded databases, so
  // that whatever the opening does beyond the migrations is on both sides of the comparison.
  auto fresh = kal::test::open_program_database(fresh_dir.path() / "kalvestra.db");
  const auto fresh_schema = kal::test::describe_schema(*fresh);
  fresh->close();

  const auto all = kal::migrations::embedded();
  // Pins the size of the list, so adding a migration means raising this number. It also keeps the
  // loop from passing without a single round if the embedded list were empty.
  ASSERT_EQ(all.size(), 55u);
  // k is how many migrations the old database has had, and all[k - 1] is the last of them. It
  // starts at 1 because with none there would be no tables to fill and no version to name. It
  // stops before all.size() because a database already at the newest version has nothing left to
  // upgrade. With 55 migrations that gives 54 rounds, the last with a single one pending.
  for (std::size_t k = 1; k < all.size(); ++k) {
    // Adds the starting version to each failure message of this round, helpers included. A failing
    // ASSERT still leaves the whole test, so later versions are not tried after one.
    SCOPED_TRACE("from version " + std::to_string(all[k - 1].version));
    kal::test::TempDir dir;
    const fs::path file = dir.path() / "kalvestra.db";
    {
      auto old = kal::test::open_program_database(file, all.first(k));
      exec(*old, common_rows);
      // The statement depends on the last applied version, since recent_files changes its owner
      // column at 202610230003. Both forms must end as the same row: library 1 belongs to profil 2
      // and cache entry 1 has the path /m/a.flac, so the old row is upgraded to 2:1, which is what
      // the new form writes directly.
      exec(*old,
           all[k - 1].version < 202610230003
               ? "INSERT INTO recent_files (library_id, path, last_played_at) VALUES (1, '/m/a.flac', 'x');"
               : "INSERT INTO recent_files (profil_id, library_cache_id, path, last_played_at) "
                 "VALUES (2, 1, '/m/a.flac', 'x');");
      // The row is left out for k = 1, and the condition must match the one that chooses the end
      // of the expected census below.
      if (k >= 2) exec(*old, "INSERT INTO lyrics (track_id, source, fetched_at) VALUES ('t1', 'lrclib', 1);");
      // Shows the old database to be in order before the upgrade, so that a failure of the same
      // check afterwards points at the upgrade and not at the rows.
      EXPECT_EQ(kal::test::database_checks(*old), kal::test::healthy);
      // The same file is opened again below, so the old pool has to let go of it first.
      old->close();
    }
    // Creating a database also runs migrations, but there is nothing yet worth keeping, so that
    // must leave no backup.
    EXPECT_TRUE(backups_in(dir.path()).empty());

    // Opened without a list this time, so all the migrations apply and the pending ones run, as
    // when a newer program meets an older file.
    auto pool = kal::test::open_program_database(file);
    const auto backups = backups_in(dir.path());
    // An ASSERT, because the next check reads element 0. More than one backup would mean that a
    // copy was made per migration and not per upgrade.
    ASSERT_EQ(backups.size(), 1u);
    // The name carries the version being left, not the one reached: for k = 1 it is that of the
    // first migration.
    EXPECT_EQ(backups[0].filename().string(),
              "kalvestra.db.avant-" + std::to_string(all[k - 1].version) + ".bak");

    EXPECT_EQ(kal::test::database_checks(*pool), kal::test::healthy);
    // Counts the k migrations of the old run together with the 55 - k of this one. A total short
    // of 55 means one was skipped or recorded as failed.
    EXPECT_EQ(text_of(*pool, "SELECT COUNT(*) FROM _kal_migrations WHERE success = 1"),
              std::to_string(all.size()));
    // The rating seeded as 4 reads 4.0 from every starting version, whether it was converted by a
    // migration or stored into a column that was already decimal. With no lyrics row group_concat
    // yields NULL, which text_of gives as the word NULL. The parentheses are needed since + binds
    // tighter than the conditional operator.
    EXPECT_EQ(census_of(*pool), census_after + (k >= 2 ? "t1" : "NULL"));
    // The tracks' copies of their cache entry and file row.
    EXPECT_EQ(text_of(*pool,
                      "SELECT group_concat(lt.id || ':' || COALESCE(lt.cache_genre, '-') || ':' || "
                      "COALESCE(lt.file_size, '-'), ' ') FROM library_tracks lt INNER JOIN library_files lf "
                      "ON lf.id = lt.file_id LEFT JOIN library_cache lc ON lc.id = lt.cache_id "
                      "WHERE lt.cache_genre IS NOT lc.genre OR lt.cache_audio_format IS NOT lc.audio_format "
                      "OR lt.cache_bits_per_sample IS NOT lc.bits_per_sample OR lt.cache_sample_rate IS NOT lc.sample_rate "
                      "OR lt.file_size IS NOT lf.size "
                      "OR lt.file_extension IS NOT lf.extension"),
              "NULL");
    const auto schema = kal::test::describe_schema(*pool);
    // Compared in every round, because a migration may behave differently on filled tables or from
    // another starting point and still leave the rows intact.
    EXPECT_EQ(schema, fresh_schema);
    pool->close();
  }
}

}  // namespace
