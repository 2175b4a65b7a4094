/*
 * Fills a test database through one pool, one row per call, and hands back the id that the next
 * call needs. A library comes first, then artists and albums, whose ids go into a TrackSeed;
 * track() turns that seed into an optional cache row, a file row and a track row, in that order.
 * Any statement that fails throws, so a test doesn't go on with half a catalogue. A counter in the
 * seeder numbers the default paths.
 */
#pragma once
// Small hand-made catalogues for the track list tests: libraries, artists,
// albums, files and cache rows written with bound statements, tracks through
// LibraryTrackRepository::insert_library_track.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/db/pool.hpp"
#include "platform/db/query.hpp"
#include "platform/icu/lower.hpp"
#include "platform/random/uuid.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::test {

// Fields named cache_..., and the tag and format fields listed with them, go to the cache row; the
// rest go to the track. Nothing is copied between the two groups: with duration = 10 and
// cache_duration unset, the track holds 10 and its cache row NULL.
struct TrackSeed {
  std::string title = "Title";
  std::optional<std::string> title_normalized{};  // default: the title in lower case
  std::optional<std::string> artist_id{};
  std::optional<std::string> album_id{};
  std::optional<std::int32_t> track_number{};
  std::int32_t disc_number = 1;
  std::optional<std::string> tags{};
  std::optional<double> duration{};
  std::optional<std::int32_t> bitrate{};
  std::optional<std::int32_t> sample_rate{};
  std::optional<double> rating{};
  std::optional<std::string> path{};  // default: "/m/<n>.flac"
  // The file's cache row; without it the track has none.
  bool cache = true;
  std::optional<std::string> cache_title{};
  std::optional<std::string> genre{};
  std::optional<std::string> album_artist{};
  std::optional<std::string> year{};
  std::optional<std::string> audio_format = "FLAC";
  std::optional<std::int32_t> bits_per_sample = 16;
  std::optional<std::int32_t> cache_sample_rate = 44100;
  std::optional<std::int32_t> cache_track_number{};
  std::optional<std::int32_t> cache_disc_number{};
  std::optional<double> cache_duration{};
  std::optional<std::int32_t> cache_bitrate{};
  std::optional<std::string> thumbnail_path{};
  std::optional<std::string> extra_tags{};
};

class TrackSeeder {
 public:
  explicit TrackSeeder(platform::db::Pool& pool) : pool_(pool) {}

  std::int64_t library(const std::string& name, std::int64_t profil_id = 1) {
    return must(platform::db::Query("INSERT INTO library (profil_id, name) VALUES (?, ?) RETURNING id")
                    .bind(profil_id)
                    .bind(name)
                    .fetch_one<std::int64_t>(pool_));
  }
  // Each call makes a new id, so keep the returned one rather than asking again by name. The name
  // is stored unchanged as sort_name.
  std::string artist(const std::string& name) {
    const std::string id = platform::random::uuid_v4();
    must(platform::db::Query("INSERT INTO artists (id, name, name_normalized, sort_name) VALUES (?, ?, ?, ?)")
             .bind(id)
             .bind(name)
             .bind(platform::icu::to_lower(name))
             .bind(name)
             .execute(pool_));
    return id;
  }
  // The returned id is that of the link row; albums and tracks take the artist's own id.
  std::string link_artist(std::int64_t library_id, const std::string& artist_id) {
    const std::string id = platform::random::uuid_v4();
    must(platform::db::Query("INSERT INTO library_artists (id, library_id, artist_id) VALUES (?, ?, ?)")
             .bind(id)
             .bind(library_id)
             .bind(artist_id)
             .execute(pool_));
    return id;
  }
  // The default dir is the folder of the paths that track() makes up. Pass std::nullopt to store
  // NULL there.
  std::string album(std::int64_t library_id, const std::string& owner, const std::string& title,
                    std::optional<std::string> cover = std::nullopt, std::optional<std::string> dir = "/m") {
    const std::string id = platform::random::uuid_v4();
    must(platform::db::Query(
             "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, cover_url) "
             "VALUES (?, ?, ?, ?, ?, ?, ?)")
             .bind(id)
             .bind(library_id)
             .bind(owner)
             .bind(title)
             .bind(platform::icu::to_lower(title))
             .bind(dir)
             .bind(cover)
             .execute(pool_));
    return id;
  }
  std::string file(std::int64_t library_id, const std::string& path, std::optional<std::int64_t> cache_id) {
    const std::string id = platform::random::uuid_v4();
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes the
    // file name.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The extension is what follows the last dot: "/m/3.flac" gives "flac", "a.tar.gz" gives "gz".
    // A name without a dot stores an empty string, not NULL.
    const auto dot = name.rfind('.');
    must(platform::db::Query(
             "INSERT INTO library_files (id, library_id, cache_id, path, filename, extension, size, status) "
             "VALUES (?, ?, ?, ?, ?, ?, 1000, 'indexed')")
             .bind(id)
             .bind(library_id)
             .bind(cache_id)
             .bind(path)
             .bind(name)
             .bind(dot == std::string::npos ? std::string() : name.substr(dot + 1))
             .execute(pool_));
    return id;
  }
  // The binds must keep the order of the column list. Channels and file_size are literals in the
  // statement and take no bind; the size equals the one file() writes.
  std::int64_t cache(const std::string& path, const TrackSeed& s) {
    return must(platform::db::Query(
                    "INSERT INTO library_cache (path, title, album_artist, year, genre, track_number, disc_number, "
                    "duration, bitrate, bits_per_sample, sample_rate, channels, audio_format, file_size, extra_tags, "
                    "thumbnail_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 2, ?, 1000, ?, ?) RETURNING id")
                    .bind(path)
                    .bind(s.cache_title)
                    .bind(s.album_artist)
                    .bind(s.year)
                    .bind(s.genre)
                    .bind(s.cache_track_number)
                    .bind(s.cache_disc_number)
                    .bind(s.cache_duration)
                    .bind(s.cache_bitrate)
                    .bind(s.bits_per_sample)
                    .bind(s.cache_sample_rate)
                    .bind(s.audio_format)
                    .bind(s.extra_tags)
                    .bind(s.thumbnail_path)
                    .fetch_one<std::int64_t>(pool_));
  }
  entity::library::LibraryTrack track(std::int64_t library_id, const TrackSeed& s) {
    // The argument of value_or is evaluated even when a path is set, so serial_ counts tracks, not
    // made-up paths: after one track with its own path, the next default is "/m/2.flac".
    const std::string path = s.path.value_or("/m/" + std::to_string(++serial_) + ".flac");
    std::optional<std::int64_t> cache_id;
    // Must come before file(), because the file row stores the cache id. With cache false, both
    // the file and the track get no cache id.
    if (s.cache) cache_id = cache(path, s);
    repository::library::LibraryTrackCreate c;
    c.library_id = library_id;
    c.file_id = file(library_id, path, cache_id);
    c.cache_id = cache_id;
    c.artist_id = s.artist_id;
    c.library_album_id = s.album_id;
    c.title = s.title;
    c.title_normalized = s.title_normalized.value_or(platform::icu::to_lower(s.title));
    c.track_number = s.track_number;
    c.disc_number = s.disc_number;
    c.tags = s.tags;
    c.duration = s.duration;
    c.bitrate = s.bitrate;
    c.sample_rate = s.sample_rate;
    c.rating = s.rating;
    return must(repository::library::LibraryTrackRepository::insert_library_track(pool_, c));
  }
  // A like is keyed by profile and path, not by track id: pass the same path the track's file has.
  void like(std::int64_t profil_id, const std::string& path) {
    must(platform::db::Query("INSERT INTO track_liked (profil_id, path) VALUES (?, ?)")
             .bind(profil_id)
             .bind(path)
             .execute(pool_));
  }

 private:
  template <class T>
  static T must(platform::db::DbResult<T> r) {
    if (!r) throw std::runtime_error("seed: " + r.error().text());
    return std::move(*r);
  }

  // Held by reference: the pool must outlive the seeder.
  platform::db::Pool& pool_;
  // Counts per seeder, so two seeders on one database would both begin at "/m/1.flac".
  int serial_ = 0;
};

}  // namespace kal::test
