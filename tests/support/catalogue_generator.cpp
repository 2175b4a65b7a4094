/*
 * Fills a database with an invented music catalogue drawn from a seed and returns the ids, names
 * and paths it wrote. Artists go in first, in a transaction of their own; then each library gets
 * one transaction, in which albums and tracks are planned in memory before the artist links,
 * albums, tracks and totals are written. Almost all random values come from one Rng, so the order
 * of its draws is part of the result: a draw added, dropped or moved changes what follows. A
 * second Rng serves the doubtful credits, which leaves the main sequence untouched. Failed
 * database calls leave through ok() as exceptions.
 */
#include "support/catalogue_generator.hpp"

#include <array>
#include <charconv>
#include <map>
#include <chrono>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "entity/audio/audio_file.hpp"
#include "entity/audio/audio_json_text.hpp"
#include "helper/string/normalize.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::test {
namespace {

namespace db = platform::db;
using entity::audio::AudioTags;

// Words such as Échos, Łukasz and Dvořák carry non-ASCII letters through the name normalising, the
// folding and the ICU lower-casing used below. Changing the size or order of a list changes the
// catalogue a seed gives.
constexpr std::array<std::string_view, 14> band_first = {
    "Silver", "Velvet", "Nord", "Échos", "Lunar", "Paper", "Golden",
    "Static", "Amber", "Hollow", "Crimson", "Quiet", "Jardin", "Neon"};
constexpr std::array<std::string_view, 12> band_second = {
    "Lanterns", "Harbor", "Orchestra", "Collective", "Sisters", "Machines",
    "Trio", "Quartet", "Dreams", "Avenue", "Brigade", "Foxes"};
constexpr std::array<std::string_view, 12> given_names = {
    "Émilie", "Jonas", "Ana", "Björn", "Chloé", "Malik", "Inès", "Kenji", "Zoë", "Łukasz", "Amara", "Théo"};
constexpr std::array<std::string_view, 12> family_names = {
    "Durand", "Lindqvist", "Moreau", "Okafor", "Sørensen", "Tanaka",
    "Rossi", "García", "Nguyen", "Dvořák", "Haddad", "Fontaine"};
constexpr std::array<std::string_view, 16> title_words = {
    "Night", "Rivière", "Glass", "Summer", "Étoile", "Ghost", "Paper", "Motion",
    "Blue", "Harbour", "Minuit", "Wild", "Electric", "Soleil", "Echo", "Garden"};
constexpr std::array<std::string_view, 10> genres = {
    "Rock", "Jazz", "Classique", "Électro", "Hip-Hop", "Folk", "Pop", "Soul", "Metal", "Bossa Nova"};
constexpr std::array<std::string_view, 6> labels = {
    "Kalvestra Records", "Nordlicht", "Blue Rooms", "Disques Jardin", "Static Age", "Harbor Music"};
constexpr std::array<std::string_view, 5> moods = {"Calm", "Energetic", "Mélancolique", "Happy", "Dark"};

// Deterministic for a seed (mt19937_64's sequence is fixed by the standard;
// the distributions of <random> are not, so none is used).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t next() { return engine_(); }
  // Zero gives 0 without a draw; any other bound uses up exactly one draw and gives 0 to n - 1.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // Zero or a negative n is false without a draw; one_in(1) is true but still uses one.
  bool one_in(int n) { return n > 0 && below(static_cast<std::size_t>(n)) == 0; }
  // The list must not be empty, since below(0) would give index 0. The result is a view of the
  // list's own text and lasts as long as that text does.
  template <class A>
  std::string_view pick(const A& words) {
    return words[below(words.size())];
  }
  // A version-4 UUID in the hyphenated lower-case form.
  std::string uuid() {
    std::array<std::uint8_t, 16> b{};
    const std::uint64_t hi = next(), lo = next();
    for (int i = 0; i < 8; ++i) {
      // Shifts pick the bytes by value, so the same seed gives the same id whatever the byte order
      // of the machine.
      b[i] = static_cast<std::uint8_t>(hi >> (8 * i));
      b[8 + i] = static_cast<std::uint8_t>(lo >> (8 * i));
    }
    // The upper four bits become the version: 0xab turns into 0x4b.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    // The top two bits become binary 10: 0xff turns into 0xbf, so this group starts with 8, 9, a
    // or b.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Hyphens before bytes 4, 6, 8 and 10 cut the 32 digits into groups of 8, 4, 4, 4 and 12,
      // which makes 36 characters.
      if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
      out += hex[b[i] >> 4];
      out += hex[b[i] & 0x0f];
    }
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

// to_chars ignores the locale, so the decimal point is a '.' everywhere: fixed(-3.5, 2) gives
// "-3.50".
std::string fixed(double value, int digits) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// 7 becomes "07" and 12 stays "12"; from 100 on the number simply grows wider.
std::string two_digits(int n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

// Unwraps a database result or throws with the step's name and the error text. The value is moved
// out; for a void result the check is all that remains.
template <class T>
T ok(db::DbResult<T> r, std::string_view what) {
  if (!r) throw std::runtime_error("catalogue generator: " + std::string(what) + ": " + r.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

struct Format {
  std::string_view name;       // AudioFormat name
  std::string_view extension;
  // 0 for MP3, which has no fixed sample width, and 1 for DSF, whose samples are single bits.
  std::int32_t bits;
  std::int32_t rate;
  std::int32_t bitrate;  // kbit/s
};

// pick_format chooses by index, so the order of the entries matters. The DSF bitrate follows from
// its rate: 2822400 Hz × 1 bit × 2 channels is about 5645 kbit/s.
constexpr std::array<Format, 6> formats = {{
    {"FLAC", "flac", 16, 44100, 900},
    {"FLAC", "flac", 24, 96000, 2600},
    {"FLAC", "flac", 24, 192000, 5000},
    {"MP3", "mp3", 0, 44100, 320},
    {"MP3", "mp3", 0, 44100, 256},
    {"DSF", "dsf", 1, 2822400, 5645},
}};

// One draw of ten decides: 40 % CD-quality FLAC, 10 % for each of the two high-rate FLACs, 20 %
// MP3 at 320, 10 % MP3 at 256 and 10 % DSF.
const Format& pick_format(Rng& rng) {
  const std::size_t roll = rng.below(10);
  if (roll < 4) return formats[0];
  if (roll < 5) return formats[1];
  if (roll < 6) return formats[2];
  if (roll < 8) return formats[3];
  if (roll < 9) return formats[4];
  return formats[5];
}

// The update on conflict changes nothing, but it makes RETURNING give the id of the row already
// there; DO NOTHING would return no row. ?2 reuses the bound name, so four binds are enough.
// kal_fold is no SQLite built-in, so the pool's connections must have it registered.
constexpr std::string_view artist_sql =
    "INSERT INTO artists (id, name, name_normalized, sort_name, created_at, updated_at, name_folded) "
    "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, kal_fold(?2)) "
    "ON CONFLICT(name_normalized) DO UPDATE SET id = artists.id RETURNING id";
constexpr std::string_view library_sql =
    "INSERT INTO library (profil_id, name, position, created_at, updated_at, server_id) "
    "VALUES (?, ?, 0, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ?) RETURNING id";
constexpr std::string_view dir_sql =
    "INSERT INTO library_dirs (id, library_id, path, name, scan_status, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, 'completed', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)";
constexpr std::string_view library_artist_sql =
    "INSERT INTO library_artists (id, library_id, artist_id, created_at, updated_at) "
    "VALUES (?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)";
constexpr std::string_view album_sql =
    "INSERT INTO library_albums (id, library_id, artist_id, title, title_normalized, album_dir, year, genre, "
    "cover_url, album_type, created_at, updated_at, title_folded) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, kal_fold(?4))";
constexpr std::string_view album_artist_sql =
    "INSERT INTO library_album_artists (id, library_id, library_album_id, artist_id) VALUES (?, ?, ?, ?)";
constexpr std::string_view file_sql =
    "INSERT INTO library_files (id, library_id, library_dir_id, cache_id, path, filename, extension, size, "
    "file_hash, modified_at, status, is_available, error_message, created_at, updated_at, last_verified_at) "
    "VALUES (?, ?, ?, NULL, ?, ?, ?, ?, NULL, ?, 'indexed', 1, NULL, ?, ?, NULL)";
// The artist (?3) and genre (?7) are bound once and used again for the lower-case and folded
// columns, so moving a column before them means renumbering these. A missing genre is lowered as
// empty text.
constexpr std::string_view cache_sql =
    "INSERT INTO library_cache (path, title, artist, album, album_artist, year, genre, track_number, "
    "disc_number, duration, bitrate, bits_per_sample, sample_rate, channels, audio_format, mime_type, "
    "file_size, extra_tags, thumbnail_path, last_scanned_at, artist_lower, artist_folded, genre_lower) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, CURRENT_TIMESTAMP, kal_lower(?3), "
    "kal_fold(?3), kal_lower(COALESCE(?7, ''))) "
    "ON CONFLICT(path) DO UPDATE SET title = excluded.title RETURNING id";
constexpr std::string_view track_sql =
    "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, library_album_id, title, "
    "title_normalized, track_number, disc_number, tags, duration, bitrate, sample_rate, play_count, "
    "last_played_at, rating, favorite, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)";
// A second link between the same track and artist is dropped without an error.
constexpr std::string_view track_artist_sql =
    "INSERT INTO library_track_artists (library_id, library_track_id, artist_id) VALUES (?, ?, ?) "
    "ON CONFLICT(library_track_id, artist_id) DO NOTHING";
// Totals the schema's triggers do not keep, written once per library by key
// (a correlated sum over library_tracks would compare the INTEGER-affinity
// library_artists.artist_id with a TEXT column and scan the library per artist).
constexpr std::string_view album_total_sql = "UPDATE library_albums SET total_duration = ? WHERE id = ?";
constexpr std::string_view artist_total_sql =
    "UPDATE library_artists SET total_duration = ? WHERE library_id = ? AND artist_id = ?";
constexpr std::string_view dir_total_sql =
    "UPDATE library_dirs SET total_files = ?, total_size = ?, last_scan_at = CURRENT_TIMESTAMP WHERE id = ?";
// Marks the profile's first library by position, then id, and does so only while none is the
// default. Running it after each library therefore leaves an earlier choice alone.
constexpr std::string_view default_sql =
    "UPDATE library SET is_default = 1 WHERE id = (SELECT id FROM library WHERE profil_id = ?1 "
    "ORDER BY position ASC, id ASC LIMIT 1) AND NOT EXISTS (SELECT 1 FROM library WHERE profil_id = ?1 "
    "AND is_default = 1)";

// A quarter are bands with "The", a quarter are bands without it, and the default case takes both
// remaining rolls for a given and a family name.
std::string artist_name(Rng& rng) {
  switch (rng.below(4)) {
    case 0: return "The " + std::string(rng.pick(band_first)) + " " + std::string(rng.pick(band_second));
    case 1: return std::string(rng.pick(band_first)) + " " + std::string(rng.pick(band_second));
    default: return std::string(rng.pick(given_names)) + " " + std::string(rng.pick(family_names));
  }
}

// Words are drawn independently, so one can occur twice in a title; a count of 0 gives an empty
// text.
std::string words(Rng& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += rng.pick(title_words);
  }
  return out;
}

}  // namespace

Catalogue generate_catalogue(db::Pool& pool, const CatalogueSpec& spec) {
  // Owners and main artists are drawn from the artist list, and tracks are spread over the albums,
  // so neither may be empty. No libraries, or libraries without tracks, are accepted.
  if (spec.artists < 1 || spec.albums_per_library < 1 || spec.libraries < 0 || spec.tracks_per_library < 0)
    throw std::invalid_argument("catalogue generator: artists and albums must be at least 1");
  Rng rng(spec.seed);
  // The changed seed gives this generator a sequence of its own, so switching doubtful credits on
  // or off leaves ids, titles and durations as they were.
  Rng doubtful_rng(spec.seed ^ 0x9e3779b97f4a7c15ULL);
  std::uint64_t doubtful_count = 0;
  Catalogue cat;

  // Artists, shared by every library; names unique by their comparison key.
  std::string various_id;
  {
    // Committed before any library starts, so the artists stay in the database even if a library
    // fails later.
    auto tx = ok(db::Transaction::begin_write(pool), "begin");
    std::unordered_set<std::string> keys;
    auto add = [&](const std::string& name) {
      const std::string id = rng.uuid();
      // Keeps the id the database returns, not the one drawn: when the name exists already, the
      // row keeps its old id and later links must use that one.
      cat.artist_ids.push_back(ok(db::Query(artist_sql)
                                      .bind(id)
                                      .bind(name)
                                      .bind(helper::string::normalize_name(name))
                                      .bind(helper::string::normalize_sort_name(name))
                                      .fetch_one<std::string>(tx),
                                  "artist"));
      cat.artist_names.push_back(name);
    };
    for (int i = 0; i < spec.artists; ++i) {
      std::string name = artist_name(rng);
      // Draws again until the comparison key is new. The lists allow at most 480 plain names (168
      // bands with "The", 168 without, 144 people), so from the fourth redraw on a rising number
      // is added, " 5" first, which lets the loop end for larger counts.
      for (int n = 2; !keys.insert(helper::string::normalize_name(name)).second; ++n)
        name = artist_name(rng) + (n > 4 ? " " + std::to_string(n) : "");
      add(name);
    }
    if (spec.compilation_every > 0) {
      add("Various Artists");
      // Taken out of the lists again, so random draws cannot pick it and callers do not see it
      // among the ordinary artists. From here on the index artist_count, one past the last artist,
      // stands for it.
      various_id = cat.artist_ids.back();
      cat.artist_ids.pop_back();
      cat.artist_names.pop_back();
    }
    ok(tx.commit(), "commit");
  }
  const std::size_t artist_count = cat.artist_ids.size();
  static const std::string various_name = "Various Artists";
  auto name_of = [&](std::size_t index) -> const std::string& {
    return index == artist_count ? various_name : cat.artist_names[index];
  };

  using namespace std::chrono;
  // A fixed start instead of the clock, so the creation and play times bound below depend on the
  // seed alone.
  const db::Timestamp base = sys_days{year{2026} / 1 / 1};

  for (int l = 0; l < spec.libraries; ++l) {
    CatalogueLibrary lib;
    lib.name = spec.name_prefix + std::to_string(l + 1);
    const bool remote = spec.server_id.has_value();
    const std::string lib_root = remote ? "remote://" + std::to_string(*spec.server_id) + "/"
                                        : spec.root + "/lib" + std::to_string(l + 1);
    auto tx = ok(db::Transaction::begin_write(pool), "begin");
    lib.id = ok(db::Query(library_sql).bind(spec.profil_id).bind(lib.name).bind(spec.server_id).fetch_one<std::int64_t>(tx),
                "library");
    // A remote library gets no folder row; its files are stored with a NULL folder id, and the
    // folder totals are skipped.
    if (!remote) {
      lib.dir_id = rng.uuid();
      lib.dir_path = lib_root;
      ok(db::Query(dir_sql).bind(lib.dir_id).bind(lib.id).bind(lib.dir_path).bind("lib" + std::to_string(l + 1)).execute(tx),
         "folder");
    }

    // Who owns which album, and which artist each track credits, first: the
    // library's artist links go in before the rows whose triggers count them.
    struct AlbumPlan {
      std::size_t owner;  // artist index, or artist_count for Various Artists
      bool compilation;
    };
    std::vector<AlbumPlan> plans;
    for (int a = 0; a < spec.albums_per_library; ++a) {
      // With compilation_every at 5, the albums at index 4, 9 and 14 are compilations. They take
      // no owner draw, so this setting also shifts the main sequence.
      const bool compilation = spec.compilation_every > 0 && (a + 1) % spec.compilation_every == 0;
      plans.push_back({compilation ? artist_count : rng.below(artist_count), compilation});
    }
    struct TrackPlan {
      std::size_t album;
      std::size_t main;
      std::optional<std::size_t> featured;
    };
    std::vector<TrackPlan> track_plans;
    std::set<std::size_t> named;
    for (int t = 0; t < spec.tracks_per_library; ++t) {
      // Spreads the tracks evenly in unbroken runs: 10 tracks over 3 albums give 4, 3 and 3. The
      // product is taken in 64 bits so it cannot overflow an int. With fewer tracks than albums,
      // some albums stay empty.
      const std::size_t album = static_cast<std::size_t>(
          static_cast<std::int64_t>(t) * spec.albums_per_library / spec.tracks_per_library);
      const AlbumPlan& plan = plans[album];
      // On a compilation each track draws its own main artist; elsewhere it is the album's owner.
      TrackPlan tp{album, plan.compilation ? rng.below(artist_count) : plan.owner, std::nullopt};
      if (spec.featured_every > 0 && (t + 1) % spec.featured_every == 0 && artist_count > 1) {
        // Draws from one artist fewer and steps over the main one: with 5 artists and main 2, the
        // rolls 0, 1, 2, 3 become 0, 1, 3, 4. The guest is thus never the main artist, and no
        // redraw is needed.
        std::size_t f = rng.below(artist_count - 1);
        if (f >= tp.main) ++f;
        tp.featured = f;
      }
      named.insert(tp.main);
      if (tp.featured) named.insert(*tp.featured);
      track_plans.push_back(tp);
    }
    // Owners are added apart from the tracks, because an album may have no tracks and a
    // compilation's owner is no track's main artist.
    for (const AlbumPlan& p : plans) named.insert(p.owner);
    auto id_of = [&](std::size_t index) -> const std::string& {
      return index == artist_count ? various_id : cat.artist_ids[index];
    };
    for (std::size_t index : named) lib.artist_ids.push_back(id_of(index));
    // Counted before the stale links are added, so it covers just the artists that an album or
    // track of this library names.
    lib.live_artists = static_cast<std::int64_t>(named.size());
    int stale = 0;
    // Stale links go to the first artists this library does not name, in list order; there are
    // fewer of them when such artists run out.
    for (std::size_t i = 0; i < artist_count && stale < spec.stale_links_per_library; ++i) {
      if (named.count(i)) continue;
      lib.artist_ids.push_back(cat.artist_ids[i]);
      ++stale;
    }
    for (const std::string& artist : lib.artist_ids)
      ok(db::Query(library_artist_sql).bind(rng.uuid()).bind(lib.id).bind(artist).execute(tx), "library artist");

    // Albums with their album-artist link; titles unique per owner.
    std::set<std::pair<std::size_t, std::string>> taken;
    std::vector<std::string> album_genres, album_years;
    for (std::size_t a = 0; a < plans.size(); ++a) {
      CatalogueAlbum album;
      album.id = rng.uuid();
      album.artist_id = id_of(plans[a].owner);
      std::string title = words(rng, 1 + static_cast<int>(rng.below(3)));
      // Titles must differ per owner, while two owners may share one. A clash draws two new words
      // and adds "Vol. 2", then "Vol. 3"; the rising number makes the loop end.
      for (int n = 2; !taken.insert({plans[a].owner, helper::string::normalize_name(title)}).second; ++n)
        title = words(rng, 2) + " Vol. " + std::to_string(n);
      album.title = title;
      // Gives 1965 to 2024.
      const int year_value = 1965 + static_cast<int>(rng.below(60));
      album_years.push_back(std::to_string(year_value));
      album_genres.emplace_back(rng.pick(genres));
      album.album_dir = remote ? lib_root + "album-" + album.id
                               : lib_root + "/" + name_of(plans[a].owner) + "/" + std::to_string(year_value) +
                                     " - " + title;
      // One album in four, on average, has no cover; the others get a path in the album folder,
      // and no picture is written there.
      const std::optional<std::string> cover =
          rng.one_in(4) ? std::nullopt : std::optional<std::string>(album.album_dir + "/cover.jpg");
      ok(db::Query(album_sql)
             .bind(album.id)
             .bind(lib.id)
             .bind(album.artist_id)
             .bind(album.title)
             .bind(helper::string::normalize_name(album.title))
             .bind(album.album_dir)
             .bind(year_value)
             .bind(album_genres.back())
             .bind(cover)
             .bind(plans[a].compilation ? "compilation" : "album")
             .execute(tx),
         "album");
      ok(db::Query(album_artist_sql).bind(rng.uuid()).bind(lib.id).bind(album.id).bind(album.artist_id).execute(tx),
         "album artist");
      // Albums are stored in the order of the plans, so a track plan's album number indexes
      // lib.albums, album_genres and album_sizes alike.
      lib.albums.push_back(std::move(album));
    }

    // Tracks: file row, cache row, track row with its AudioTags JSON, links.
    std::vector<int> numbers(plans.size(), 0), album_sizes(plans.size(), 0);
    std::vector<double> album_durations(plans.size(), 0.0);
    std::map<std::size_t, double> artist_durations;
    std::int64_t total_size = 0;
    // Sizes are counted before the first track is written, since each track states its album's
    // total and the disc split depends on it.
    for (const TrackPlan& tp : track_plans) ++album_sizes[tp.album];
    for (std::size_t t = 0; t < track_plans.size(); ++t) {
      const TrackPlan& tp = track_plans[t];
      const CatalogueAlbum& album = lib.albums[tp.album];
      const int number = ++numbers[tp.album];
      const Format& format = pick_format(rng);
      const std::string title = words(rng, 1 + static_cast<int>(rng.below(4)));
      const std::string& main_name = name_of(tp.main);
      std::string credit = tp.featured ? main_name + " feat. " + name_of(*tp.featured) : main_name;
      std::vector<std::string> credit_tags;
      // Tracks with a guest keep their "feat." credit and are passed over. The rule needs at least
      // three artists.
      if (spec.doubtful_every > 0 && !tp.featured && (t + 1) % spec.doubtful_every == 0 && artist_count > 2) {
        // The three names and two band words are drawn whichever form comes next, so each doubtful
        // track uses up the same five draws.
        const std::string& a = cat.artist_names[doubtful_rng.below(artist_count)];
        const std::string& b = cat.artist_names[doubtful_rng.below(artist_count)];
        const std::string& c = cat.artist_names[doubtful_rng.below(artist_count)];
        const std::string_view first = doubtful_rng.pick(band_first), second = doubtful_rng.pick(band_second);
        // Takes the four forms in turn, across libraries too: two artists with '&', three with a
        // comma and '&', a band-like name that holds '&' itself, and two artists also listed in
        // ARTISTS tags. Only the credit text and tags change; the track's links still name the
        // planned main artist.
        switch (doubtful_count++ % 4) {
          case 0:
            credit = a + " & " + b;
            break;
          case 1:
            credit = a + ", " + b + " & " + c;
            break;
          case 2:
            credit = std::string(first) + " & " + std::string(second);
            break;
          default:
            credit_tags = {a, b};
            credit = a + " & " + b;
        }
      }
      // Gives 90 to 479.999 seconds. The trip through float leaves a value a float holds exactly,
      // so storing it as a float later loses nothing.
      const double duration = static_cast<double>(static_cast<float>(90.0 + (rng.below(390000)) / 1000.0));
      // 1 kbit/s is 125 bytes a second, so 100 s at 320 kbit/s give 4,000,000 bytes; a fixed 4096
      // and up to 65535 random bytes come on top.
      const std::int64_t size = static_cast<std::int64_t>(duration * format.bitrate * 125.0) + 4096 +
                                static_cast<std::int64_t>(rng.below(65536));
      album_durations[tp.album] += duration;
      // The time counts for the main artist alone; a guest gets no share of it.
      artist_durations[tp.main] += duration;
      total_size += size;
      // Albums of more than 16 tracks are split in two: of 20 tracks, 1 to 10 are on disc 1 and 11
      // to 20 on disc 2. The numbers run on instead of starting again at 1.
      const int disc = album_sizes[tp.album] > 16 && number > album_sizes[tp.album] / 2 ? 2 : 1;

      CatalogueTrack track;
      track.id = rng.uuid();
      track.file_id = rng.uuid();
      track.artist_id = id_of(tp.main);
      if (tp.featured) track.featured_artist_id = id_of(*tp.featured);
      track.album_id = album.id;
      // The number in front keeps two tracks of one album apart when they drew the same title.
      const std::string filename = two_digits(number) + " - " + title + "." + std::string(format.extension);
      track.path = remote ? lib_root + "song-" + track.file_id : album.album_dir + "/" + filename;

      AudioTags tags;
      if (format.name == "MP3") tags.id3_version = "ID3v2.4";
      tags.title = title;
      tags.artist = credit;
      tags.album = album.title;
      tags.year = album_years[tp.album];
      tags.track_number = static_cast<std::uint16_t>(number);
      tags.total_tracks = static_cast<std::uint16_t>(album_sizes[tp.album]);
      tags.disc_number = static_cast<std::uint16_t>(disc);
      tags.total_discs = static_cast<std::uint16_t>(album_sizes[tp.album] > 16 ? 2 : 1);
      tags.genre = album_genres[tp.album];
      tags.album_artist = name_of(plans[tp.album].owner);
      if (plans[tp.album].compilation) tags.compilation = true;
      // For "Classique" the test stops before one_in, so such a track uses one draw fewer here
      // than the others.
      if (tags.genre == "Classique" || rng.one_in(6))
        tags.composer = std::string(rng.pick(given_names)) + " " + std::string(rng.pick(family_names));
      if (rng.one_in(3)) tags.bpm = std::to_string(70 + rng.below(110));
      if (rng.one_in(4)) tags.publisher = std::string(rng.pick(labels));
      if (rng.one_in(5)) tags.isrc = "FR-KV" + two_digits(static_cast<int>(rng.below(100))) + "-" +
                                    std::to_string(10000 + rng.below(90000));
      const std::optional<double> rating =
          rng.one_in(5) ? std::optional<double>(0.5 * static_cast<double>(1 + rng.below(10))) : std::nullopt;
      tags.rating = rating;
      // Gives -12.00 to -0.01 dB in steps of a hundredth.
      const double track_gain = -12.0 + static_cast<double>(rng.below(1200)) / 100.0;
      tags.custom_tags.emplace_back("REPLAYGAIN_TRACK_GAIN", fixed(track_gain, 2) + " dB");
      tags.custom_tags.emplace_back("REPLAYGAIN_TRACK_PEAK", fixed(0.5 + rng.below(500) / 1000.0, 6));
      tags.custom_tags.emplace_back("MUSICBRAINZ_TRACKID", rng.uuid());
      if (tp.featured) {
        // The key is repeated, once per artist, so the names stay apart without a separator to
        // split on.
        tags.custom_tags.emplace_back("ARTISTS", main_name);
        tags.custom_tags.emplace_back("ARTISTS", name_of(*tp.featured));
      }
      for (const std::string& name : credit_tags) tags.custom_tags.emplace_back("ARTISTS", name);
      if (rng.one_in(3)) tags.custom_tags.emplace_back("MOOD", std::string(rng.pick(moods)));
      if (rng.one_in(4))
        tags.custom_tags.emplace_back("CATALOGNUMBER", "KV-" + std::to_string(1000 + rng.below(9000)));
      // Made once after the last tag is set; the track row stores this text, and the cache row the
      // same one when tags_in_cache is set.
      const std::string tag_json = entity::audio::to_json_text(tags);

      const std::string modified = std::to_string(1'600'000'000 + rng.below(150'000'000));
      // One second per track plus less than a second of chance, so creation times rise strictly
      // with the track's place: track index 3 falls between 3.000 and 3.999 s after the base. Each
      // library starts again at the base.
      const db::Timestamp created = base + seconds(static_cast<std::int64_t>(t)) + milliseconds(rng.below(1000));
      ok(db::Query(file_sql)
             .bind(track.file_id)
             .bind(lib.id)
             .bind(remote ? std::optional<std::string>() : std::optional<std::string>(lib.dir_id))
             .bind(track.path)
             .bind(remote ? "song-" + track.file_id : filename)
             .bind(format.extension)
             .bind(size)
             .bind(modified)
             .bind(created)
             .bind(created)
             .execute(tx),
         "file");
      const std::optional<std::string> thumbnail =
          rng.one_in(3) ? std::nullopt : std::optional<std::string>("/thumbs/" + album.id + ".jpg");
      // The track row needs this id, so the cache row goes in before it.
      track.cache_id = ok(db::Query(cache_sql)
                              .bind(track.path)
                              .bind(title)
                              .bind(credit)
                              .bind(album.title)
                              .bind(tags.album_artist)
                              .bind(tags.year)
                              .bind(tags.genre)
                              .bind(number)
                              .bind(disc)
                              .bind(duration)
                              .bind(format.bitrate)
                              .bind(format.bits)
                              .bind(format.rate)
                              .bind(2)
                              .bind(format.name)
                              .bind(size)
                              .bind(spec.tags_in_cache ? std::optional<std::string>(tag_json) : std::nullopt)
                              .bind(thumbnail)
                              .fetch_one<std::int64_t>(tx),
                          "cache");
      // A third are unplayed by the first draw, and the second can give 0 as well. A last-played
      // time, within 90 days after the base, exists only for a count above 0.
      const std::int64_t plays = rng.one_in(3) ? 0 : static_cast<std::int64_t>(rng.below(60));
      std::optional<db::Timestamp> played;
      if (plays > 0) played = base + hours(static_cast<std::int64_t>(rng.below(24 * 90)));
      ok(db::Query(track_sql)
             .bind(track.id)
             .bind(lib.id)
             .bind(track.file_id)
             .bind(track.cache_id)
             .bind(track.artist_id)
             .bind(album.id)
             .bind(title)
             .bind(platform::icu::to_lower(title))
             .bind(number)
             .bind(disc)
             .bind(tag_json)
             .bind(duration)
             .bind(format.bitrate)
             .bind(format.rate)
             .bind(plays)
             .bind(played)
             .bind(rating)
             .bind(rng.one_in(8))
             .execute(tx),
         "track");
      ok(db::Query(track_artist_sql).bind(lib.id).bind(track.id).bind(track.artist_id).execute(tx), "track artist");
      if (track.featured_artist_id)
        ok(db::Query(track_artist_sql).bind(lib.id).bind(track.id).bind(*track.featured_artist_id).execute(tx),
           "track artist");
      // Moved away last, because the inserts above still read the track's ids.
      lib.tracks.push_back(std::move(track));
    }

    // The sums are complete only after the track loop. An album without tracks is written with 0.
    for (std::size_t a = 0; a < lib.albums.size(); ++a)
      ok(db::Query(album_total_sql).bind(album_durations[a]).bind(lib.albums[a].id).execute(tx), "album total");
    // Covers main artists alone; links of owners without tracks, of guests who lead no track and
    // of stale artists keep the total they were inserted with.
    for (const auto& [index, total] : artist_durations)
      ok(db::Query(artist_total_sql).bind(total).bind(lib.id).bind(id_of(index)).execute(tx), "artist total");
    if (!remote)
      ok(db::Query(dir_total_sql)
             .bind(static_cast<std::int64_t>(lib.tracks.size()))
             .bind(total_size)
             .bind(lib.dir_id)
             .execute(tx),
         "folder total");
    ok(db::Query(default_sql).bind(spec.profil_id).execute(tx), "default");
    // Runs when the library's rows and totals are in place and before the commit, so its changes
    // are committed together with them.
    ok(repository::library::LibraryTrackRepository::refresh_list_keys_of_library(tx, lib.id), "list keys");
    ok(tx.commit(), "commit");
    cat.libraries.push_back(std::move(lib));
  }
  return cat;
}

}  // namespace kal::test
