#pragma once
// A synthetic music catalogue written straight into a migrated database with
// SQL (no import): libraries with one folder each, artists, albums with
// their album-artist links, and tracks with their file rows, file-cache rows,
// AudioTags JSON (custom tags included) and track-artist links.
//
//   kal::test::CatalogueSpec spec;
//   spec.libraries = 2;
//   spec.tracks_per_library = 500;
//   auto cat = kal::test::generate_catalogue(*pool, spec);
//   cat.libraries[0].id ...
//
// The same CatalogueSpec (seed included) gives the same rows, ids included (the UUIDs come
// from the seeded generator). Each library is written in one write
// transaction (the artists in one before them); throws std::runtime_error
// on a database failure. Blocking.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kal::platform::db {
class Pool;
}

namespace kal::test {

struct CatalogueSpec {
  int libraries = 1;
  int tracks_per_library = 100;
  int albums_per_library = 10;  // tracks are spread over them in blocks
  int artists = 20;             // one pool of artists shared by every library
  std::uint64_t seed = 1;
  std::int64_t profil_id = 1;   // must exist (profile 1 always does)
  std::string name_prefix = "Bibliothèque ";  // library names: prefix + 1, 2, ...
  std::string root = "/music";  // folder of library n: root + "/lib" + n
  // Set: the libraries mirror that media-server account (a row of
  // media_servers the caller made); their paths are "remote://" ones.
  std::optional<std::int64_t> server_id;
  int featured_every = 7;       // every n-th track credits a second artist (0: never)
  int compilation_every = 12;   // every n-th album is a compilation of several artists (0: never)
  int stale_links_per_library = 0;  // artists linked to a library that nothing there names
  bool tags_in_cache = false;   // also store the tag JSON as the cache row's extra_tags
  // Every n-th track without a featured artist gets a credit that may name
  // several artists, in turn: "A & B" of two artists, "A, B & C", a duo name
  // of one act (two band words joined by " & "), and "A & B" with the "ARTISTS" tags A and B
  // (0: never). Drawn from a generator of their own, so the other rows stay
  // those of the same spec without them.
  int doubtful_every = 0;
};

struct CatalogueAlbum {
  std::string id;
  std::string artist_id;  // owner
  std::string title;
  std::string album_dir;
};

struct CatalogueTrack {
  std::string id;
  std::string file_id;
  std::int64_t cache_id = 0;
  std::string path;
  std::string artist_id;  // main artist
  std::optional<std::string> featured_artist_id;
  std::string album_id;
};

struct CatalogueLibrary {
  std::int64_t id = 0;
  std::string name;
  std::string dir_id;
  std::string dir_path;
  std::vector<std::string> artist_ids;  // linked in library_artists (stale ones last)
  std::vector<CatalogueAlbum> albums;
  std::vector<CatalogueTrack> tracks;
  // Artists that a track, a track-artist link or an album names: the live
  // artist count of the library.
  std::int64_t live_artists = 0;
};

struct Catalogue {
  std::vector<std::string> artist_ids;
  std::vector<std::string> artist_names;
  std::vector<CatalogueLibrary> libraries;
};

Catalogue generate_catalogue(platform::db::Pool& pool, const CatalogueSpec& spec);

}  // namespace kal::test
