/*
 * Builds the audio files and libraries that window tests work on, and reads back what the
 * application did with them. Track lists are plain data: a writer turns them into encode settings
 * and a tag spec, has the audio made, and copies it into a music folder. That folder can then be
 * imported through the page's own IPC call, after which the tags, the audio hash or the SQLite
 * file can be inspected. Failures come back as values: the writers and database_exec return an
 * empty string for success and a message otherwise, while the readers fall back to an empty value,
 * false or -1.
 */
#include "support/music_library.hpp"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "support/audio_fixtures.hpp"
#include "support/images.hpp"
#include "support/process.hpp"
#include "support/window_harness.hpp"

namespace kal::test {
namespace fs = std::filesystem;

// The values are positional: path, title, artist, album, track, disc, disc total, cover, custom
// tags. Lantern Coast's 1, 2, 2 is track 1 on disc 2 of 2, which matches its file prefix 2-01. The
// list is a function-local static, so the returned reference stays valid while tests run.
const std::vector<MusicTrack>& sample_tracks() {
  static const std::vector<MusicTrack> tracks = {
      {"Ilse Varga - Northern Tides/1-01 Salt Wind.flac", "Salt Wind", "Ilse Varga", "Northern Tides", 1, 1, 2, true,
       {{"MOOD", "calm"}, {"KAL_SESSION", "north-a"}}},
      {"Ilse Varga - Northern Tides/1-02 Grey Harbour.flac", "Grey Harbour", "Ilse Varga", "Northern Tides", 2, 1, 2,
       true, {{"MOOD", "dark"}, {"KAL_SESSION", "north-a"}}},
      {"Ilse Varga - Northern Tides/2-01 Lantern Coast.flac", "Lantern Coast", "Ilse Varga", "Northern Tides", 1, 2, 2,
       true, {{"MOOD", "bright"}, {"KAL_SESSION", "north-b"}}},
      {"Teo Marlow - Copper Lanterns/01 Ember Road.flac", "Ember Road", "Teo Marlow", "Copper Lanterns", 1, 1, 1,
       false, {{"MOOD", "warm"}}},
      {"Teo Marlow - Copper Lanterns/02 Quiet Forge.flac", "Quiet Forge", "Teo Marlow", "Copper Lanterns", 2, 1, 1,
       false, {{"MOOD", "calm"}}},
  };
  return tracks;
}

// After the empty custom tags come the bit depth, sample rate, seconds and cover colour. The
// colour makes write_tracks draw a plain red picture for this track instead of taking the shared
// cover.
const MusicTrack& red_hires_track() {
  static const MusicTrack track = {"Mira Sol - Rouge/01 Rouge.flac", "Rouge", "Mira Sol", "Rouge", 1, 1, 1, true, {},
                                   24, 96000, 30.0, "#ff0000"};
  return track;
}

namespace {

// One row of the table in browse_tracks, holding what an album's tracks have in common. The
// per-track fields are derived from it.
struct BrowseAlbum {
  const char* artist;
  const char* album;
  const char* date;
  const char* genre;
  const char* cover_colour;  // "" = no cover
  bool hires;
  std::vector<const char*> titles;
};

}  // namespace

// Expands the album table into one MusicTrack per title, once, on the first call. The table gives
// 17 albums of four titles and one of three, so 71 tracks. The last album has neither date nor
// genre, and the spec builders then leave those tags out.
const std::vector<MusicTrack>& browse_tracks() {
  static const std::vector<MusicTrack> tracks = [] {
    const std::vector<BrowseAlbum> albums = {
        {"Odile Brassac",
         "Rue des Orfèvres",
         "1970-03-14",
         "Jazz",
         "#c0392b",
         false,
         {"Pavé mouillé", "Minuit moins cinq", "Les Halles", "Réverbère"}},
        {"The Hartwell Quartet",
         "Long Division",
         "1971",
         "Jazz",
         "",
         false,
         {"Remainder", "Carry the One", "Slow Quotient", "Fraction"}},
        {"Sam Okonkwo Trio",
         "Harmattan",
         "1972",
         "Jazz",
         "#2471a3",
         false,
         {"Dry Season", "Dust Road", "Kano Night", "Red Earth"}},
        {"Lena Voss",
         "Kaltes Licht",
         "1974-11-02",
         "Jazz",
         "",
         false,
         {"Frostglas", "Nordbahnhof", "Laterne", "Eisgang"}},
        {"Marcel Dutheil",
         "Quai Rambaud",
         "1975",
         "Jazz",
         "#1e8449",
         false,
         {"Confluence", "Péniche", "Brume de Saône", "Traboule"}},
        {"Ruth Calloway",
         "Porch Light",
         "1976",
         "Jazz",
         "",
         false,
         {"Screen Door", "Cicadas", "Sweet Tea", "Late Bus"}},
        {"Odile Brassac",
         "Place Clichy",
         "1978",
         "Jazz",
         "",
         false,
         {"Terrasse", "Boulevard", "Néons", "Dernier métro"}},
        {"Sam Okonkwo Trio",
         "Lagos Blue",
         "1979",
         "Jazz",
         "",
         false,
         {"Marina", "Ikoyi Bridge", "Lagoon", "Third Mainland"}},
        {"Neon Atoll",
         "Coral Grid",
         "1987",
         "Électro",
         "#8e44ad",
         false,
         {"Reef Signal", "Phosphor", "Tidal Loop", "Atoll"}},
        {"Kassia Reyes",
         "Pulse Width",
         "1988",
         "Électro",
         "",
         false,
         {"Square Wave", "Duty Cycle", "Sawtooth", "Sync"}},
        {"Polar Circuit",
         "Aurora Bus",
         "1989",
         "Électro",
         "#f1c40f",
         false,
         {"Magnetosphere", "Solar Wind", "Substorm", "Corona"}},
        {"Jonas Lindqvist",
         "Fjärrvärme",
         "1991",
         "Électro",
         "",
         false,
         {"Ångest", "Rökgas", "Fjärr", "Kondens"}},
        {"Mireille Osterwalder",
         "Télétexte",
         "1993",
         "Électro",
         "#17a589",
         false,
         {"Page 100", "Mire", "Indicatif", "Fin des programmes"}},
        {"DJ Fenwick",
         "Night Bus Tapes",
         "1995",
         "Électro",
         "",
         true,
         {"N29", "Top Deck", "Request Stop", "Terminus"}},
        {"Neon Atoll",
         "Lagoon Protocol",
         "1997",
         "Électro",
         "#e67e22",
         true,
         {"Handshake", "Packet Storm", "Checksum", "Timeout"}},
        {"Polar Circuit",
         "Polar Night",
         "1999",
         "Électro",
         "",
         true,
         {"Kaamos", "Blue Hour", "Midwinter", "First Light"}},
        {"Della Monroe",
         "Velvet Hours",
         "2016",
         "R&B/Soul",
         "",
         false,
         {"Slow Burn", "Honey", "Sunday Drive", "Stay"}},
        {"Les Passants", "Sans date", "", "", "#5d6d7e", false, {"Esquisse", "Brouillon", "Ébauche"}},
    };
    std::vector<MusicTrack> out;
    for (const BrowseAlbum& a : albums) {
      // Numbering restarts with each album. The fixed "0" before the number keeps two digits for
      // up to nine titles, as in "Odile Brassac - Rue des Orfèvres/01 Pavé mouillé.flac".
      int number = 0;
      for (const char* title : a.titles) {
        MusicTrack t;
        ++number;
        t.file =
            std::string(a.artist) + " - " + a.album + "/0" + std::to_string(number) + " " + title + ".flac";
        t.title = title;
        t.artist = a.artist;
        t.album = a.album;
        t.track = number;
        // The colour decides whether there is a cover at all. With "" the track has cover false,
        // so fixture_of drops the shared picture that write_tracks would otherwise fall back to.
        t.cover = *a.cover_colour != '\0';
        t.cover_colour = a.cover_colour;
        t.bits = a.hires ? 24 : 16;
        // Other albums keep the sample rate MusicTrack starts with.
        if (a.hires) t.sample_rate = 96000;
        t.date = a.date;
        t.genre = a.genre;
        out.push_back(std::move(t));
      }
    }
    return out;
  }();
  return tracks;
}

// Counts distinct titles, not title and artist pairs: two artists with an album of the same name
// would count once. The present list gives 2.
int sample_album_count() {
  std::set<std::string> albums;
  for (const MusicTrack& t : sample_tracks()) albums.insert(t.album);
  return static_cast<int>(albums.size());
}

// Counts the track artist and ignores album_artist, so adding a guest artist to one sample track
// raises the number. The present list gives 2.
int sample_artist_count() {
  std::set<std::string> artists;
  for (const MusicTrack& t : sample_tracks()) artists.insert(t.artist);
  return static_cast<int>(artists.size());
}

namespace {

// The ID3v2.4 spec of mutagen_tag.py for a track's tags and, when `cover` is
// given, its front cover.
Json id3_spec(const MusicTrack& t, const fs::path& cover) {
  Json frames = Json::array();
  // Adds a text frame, its value wrapped in an array because the spec holds a list of values per
  // frame.
  const auto text = [&](const char* id, const std::string& value) {
    frames.push_back({{"id", id}, {"text", Json::array({value})}});
  };
  text("TIT2", t.title);
  text("TPE1", t.artist);
  // An empty album artist falls back to the track artist, so this frame is written in either case.
  // The Vorbis spec follows the same rule.
  text("TPE2", t.album_artist.empty() ? t.artist : t.album_artist);
  text("TALB", t.album);
  text("TRCK", std::to_string(t.track));
  // ID3 puts the disc and the total in one frame, "2/2" for Lantern Coast. The Vorbis spec splits
  // them into DISCNUMBER and TOTALDISCS.
  text("TPOS", std::to_string(t.disc) + "/" + std::to_string(t.total_discs));
  if (!t.date.empty()) text("TDRC", t.date);
  if (!t.genre.empty()) text("TCON", t.genre);
  // Custom tags have no frame id of their own in ID3: the name goes into the description of a TXXX
  // frame, so several can stand side by side.
  for (const auto& [name, value] : t.custom)
    frames.push_back({{"id", "TXXX"}, {"desc", name}, {"text", Json::array({value})}});
  if (!cover.empty())
    frames.push_back(
        {{"id", "APIC"}, {"mime", "image/jpeg"}, {"type", 3}, {"desc", "Front"}, {"file", cover.string()}});
  return Json{{"version", 4}, {"frames", frames}};
}

// The Vorbis spec of mutagen_tag.py for a track's tags and front cover.
Json vorbis_spec(const MusicTrack& t, const fs::path& cover) {
  // Json::array is needed here. Given a bare list of pairs that start with a string,
  // nlohmann::json would build an object, which loses the order and cannot hold the same field
  // name twice.
  Json fields = Json::array({{"TITLE", t.title},
                             {"ARTIST", t.artist},
                             {"ALBUMARTIST", t.album_artist.empty() ? t.artist : t.album_artist},
                             {"ALBUM", t.album},
                             {"TRACKNUMBER", std::to_string(t.track)},
                             {"DISCNUMBER", std::to_string(t.disc)},
                             {"TOTALDISCS", std::to_string(t.total_discs)}});
  if (!t.date.empty()) fields.push_back({"DATE", t.date});
  if (!t.genre.empty()) fields.push_back({"GENRE", t.genre});
  for (const auto& [name, value] : t.custom) fields.push_back({name, value});
  Json pictures = Json::array();
  // Type 3 is the front cover in FLAC pictures as in ID3, and it is the type
  // mutagen_has_front_cover looks for.
  if (!cover.empty())
    pictures.push_back({{"type", 3}, {"mime", "image/jpeg"}, {"desc", "Front"}, {"file", cover.string()}});
  return Json{{"fields", fields}, {"pictures", pictures}};
}

bool is_mp3(const MusicTrack& t) {
  return t.format == "mp3";
}

// The untagged encode of a track's format, length and rate.
AudioFixture encode_of(const MusicTrack& t) {
  AudioFixture f;
  f.seconds = t.seconds;
  f.sample_rate = t.sample_rate;
  if (is_mp3(t)) {
    f.codec = "libmp3lame";
    f.extension = "mp3";
    f.codec_args = {"-b:a", "128k"};
  } else {
    f.sox = true;
    f.extension = "flac";
    // A depth of 0 passes no -b option and leaves the choice to the encoder.
    if (t.bits != 0) f.codec_args = {"-b", std::to_string(t.bits)};
  }
  return f;
}

AudioFixture fixture_of(const MusicTrack& t, const fs::path& cover) {
  AudioFixture f = encode_of(t);
  // An empty path is how the spec builders are told to write no picture, so a track with cover
  // false gets none whatever `cover` holds.
  const fs::path front = t.cover ? cover : fs::path();
  f.tag_mode = is_mp3(t) ? "id3" : "vorbis";
  f.tag_spec = (is_mp3(t) ? id3_spec(t, front) : vorbis_spec(t, front)).dump();
  f.name = fs::path(t.file).filename().string();
  return f;
}

// A solid 320 × 320 JPEG of `colour` among the fixtures, made once.
fs::path solid_picture(const std::string& colour, std::string* error) {
  // The leading # is dropped from the file name: "#ff0000" becomes solid-ff0000.jpg.
  const fs::path file = fixture_root() / ("solid-" + colour.substr(colour.find_first_not_of('#')) + ".jpg");
  if (fs::exists(file)) return file;
  // The picture is drawn under another name and renamed when complete, so the exists check above
  // cannot take a half-written file for a finished one. The second .jpg keeps the extension from
  // which ImageMagick picks the format.
  const fs::path part = fs::path(file).concat(".part.jpg");
  if (std::string e = magick({"-size", "320x320", "xc:" + colour, "-quality", "95", part.string()}); !e.empty()) {
    *error = e;
    return {};
  }
  fs::rename(part, file);
  return file;
}

}  // namespace

// Makes a separately tagged fixture for every track, then copies them into `folder`. Pictures and
// fixtures are prepared first, so a failure there leaves the folder untouched, while a failed copy
// leaves the files copied before it.
std::string write_tracks(const fs::path& folder, const std::vector<MusicTrack>& tracks) {
  const fs::path cover = make_picture(320, 320, "jpg");
  if (cover.empty()) return "no cover picture";
  std::vector<AudioFixture> fixtures;
  for (const MusicTrack& t : tracks) {
    std::string error;
    // Without a colour the track takes the shared picture. An empty path here means that drawing
    // the coloured one failed, and `error` then holds the reason.
    const fs::path own = t.cover_colour.empty() ? cover : solid_picture(t.cover_colour, &error);
    if (own.empty()) return error;
    fixtures.push_back(fixture_of(t, own));
  }
  if (std::string error = make_audio_fixtures(fixtures); !error.empty()) return error;
  // fixtures[i] was built from tracks[i], so both lists must keep the same order and length.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::string error;
    const fs::path made = make_audio_fixture(fixtures[i], &error);
    if (made.empty()) return error;
    const fs::path target = folder / tracks[i].file;
    std::error_code ec;
    // A failure here is not tested on its own: copy_file sets `ec` again and fails in turn when
    // the directory is missing.
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(made, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + target.string() + ": " + ec.message();
  }
  return {};
}

std::string write_music_folder(const fs::path& folder) { return write_tracks(folder, sample_tracks()); }

// For large lists: copies an untagged encode per track, then tags all the copies in place with a
// single Python run instead of one fixture per track. The shared cover is used for every track
// with a cover; cover_colour is not read here. Files stay in `folder`, untagged, if the tagging
// fails.
std::string write_tracks_bulk(const fs::path& folder, const std::vector<MusicTrack>& tracks) {
  const fs::path cover = make_picture(320, 320, "jpg");
  if (cover.empty()) return "no cover picture";
  // One untagged encode per format.
  std::vector<AudioFixture> bases;
  // Encodes are told apart by extension alone. The first track of a format sets the length, rate
  // and depth for the others: a 16-bit FLAC listed before a 24-bit one gives 16-bit audio for
  // both.
  for (const MusicTrack& t : tracks) {
    const bool seen = std::any_of(bases.begin(), bases.end(), [&](const AudioFixture& b) {
      return b.extension == encode_of(t).extension;
    });
    if (!seen) bases.push_back(encode_of(t));
  }
  if (std::string error = make_audio_fixtures(bases); !error.empty()) return error;
  Json jobs = Json::array();
  for (const MusicTrack& t : tracks) {
    const AudioFixture encode = encode_of(t);
    const auto base = std::find_if(bases.begin(), bases.end(),
                                   [&](const AudioFixture& b) { return b.extension == encode.extension; });
    std::string error;
    const fs::path made = make_audio_fixture(*base, &error);
    if (made.empty()) return error;
    const fs::path target = folder / t.file;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(made, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + target.string() + ": " + ec.message();
    const fs::path front = t.cover ? cover : fs::path();
    // A job is the tag mode, the file to change and the spec. The path is the copy in `folder`, so
    // the shared encode itself stays untagged for the next track.
    jobs.push_back(Json::array({is_mp3(t) ? "id3" : "vorbis", target.string(),
                                is_mp3(t) ? id3_spec(t, front) : vorbis_spec(t, front)}));
  }
  // The counter gives each call in this process its own list file, bulk-1.json, then bulk-2.json,
  // even when calls overlap on several threads.
  static std::atomic<int> runs{0};
  const fs::path list = fixture_root() / ("bulk-" + std::to_string(++runs) + ".json");
  {
    // The inner block closes the stream, which flushes it, before the script opens the list.
    std::ofstream out(list);
    out << jobs.dump();
    if (!out) return "cannot write " + list.string();
  }
  const std::string script = std::string(KAL_SOURCE_DIR) + "/tests/support/mutagen_tag.py";
  const ProcessResult r = run_process({"/usr/bin/python3", script, "bulk", list.string()},
                                      isolated_env(fixture_root()), std::chrono::minutes(10));
  // Tested before the status so that a run that was cut off is reported as a timeout.
  if (r.timed_out) return "mutagen bulk timed out";
  if (r.status != 0) return "mutagen bulk failed (" + std::to_string(r.status) + "): " + r.err;
  return {};
}

// Reads the tags of many files in one Python run. A good result has exactly one entry per file;
// anything else gives an empty array and, when `error` is not null, a message. For an empty
// `files` the array is empty on success too, so `error` is what tells the two apart.
Json mutagen_read_many(const std::vector<fs::path>& files, std::string* error) {
  Json names = Json::array();
  for (const fs::path& f : files) names.push_back(f.string());
  static std::atomic<int> runs{0};
  const fs::path list = fixture_root() / ("readmany-" + std::to_string(++runs) + ".json");
  {
    std::ofstream out(list);
    out << names.dump();
  }
  const std::string script = std::string(KAL_SOURCE_DIR) + "/tests/support/mutagen_tag.py";
  const ProcessResult r = run_process({"/usr/bin/python3", script, "readmany", list.string()},
                                      isolated_env(fixture_root()), std::chrono::minutes(10));
  // Parsing without exceptions turns bad output into a discarded value. That, like the null value
  // used for a failed run, is not an array and is caught by the next test.
  const Json out = r.status == 0 ? Json::parse(r.out, nullptr, false) : Json();
  if (!out.is_array() || out.size() != files.size()) {
    if (error) *error = r.timed_out ? "mutagen readmany timed out" : "mutagen readmany failed: " + r.err;
    return Json::array();
  }
  return out;
}

// Looks in one entry of mutagen_read_many, whose tags are pairs of a name and a list of values.
// Names match without regard to ASCII case, so "mood" finds "MOOD". The first match that has a
// value wins and its first value is returned; an absent tag and an empty value both give "".
std::string mutagen_tag_value(const Json& read, const std::string& name) {
  if (!read.is_object() || !read.contains("tags")) return {};
  const auto upper = [](std::string text) {
    // toupper is undefined for negative values, which the bytes of an accented name can be as
    // plain char, hence the cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string wanted = upper(name);
  for (const Json& t : read["tags"])
    if (upper(t[0].get<std::string>()) == wanted && !t[1].empty()) return t[1][0].get<std::string>();
  return {};
}

bool mutagen_has_front_cover(const Json& read) {
  if (!read.is_object() || !read.contains("pictures")) return false;
  for (const Json& p : read["pictures"])
    if (p["type"] == 3) return true;
  return false;
}

// Hashes the encoded audio packets as they are: "-c copy" skips decoding and "0:a" leaves out the
// cover, which ffmpeg sees as a video stream. Rewriting tags therefore keeps the hash, while
// encoding again may change it. Any failure gives "", so check for that before comparing two
// results.
std::string audio_md5(const fs::path& file) {
  const ProcessResult r = run_process({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", file.string(),
                                       "-map", "0:a", "-c", "copy", "-f", "md5", "-"},
                                      isolated_env(file.parent_path()), std::chrono::seconds(60));
  if (r.status != 0) return {};
  const auto at = r.out.find("MD5=");
  if (at == std::string::npos) return {};
  // ffmpeg prints "MD5=" and the digits, then a newline: the 4 skips the prefix and the loop trims
  // the end.
  std::string md5 = r.out.substr(at + 4);
  while (!md5.empty() && std::isspace(static_cast<unsigned char>(md5.back()))) md5.pop_back();
  return md5;
}

// Escapes what a URI cannot hold, so a space becomes %20. GLib refuses a relative path, and the
// result is then "".
std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Calls a backend command from the page and waits for its promise. The script returns at once and
// the outcome lands in window.__kvCall, where null means still pending. The answer is {"ok":
// value} or {"err": text}, also on a timeout. The variable is shared by the page, so make one call
// at a time. Name and arguments travel as script arguments and need no quoting.
Json page_invoke(WindowHarness& harness, const std::string& name, const Json& args, std::chrono::milliseconds timeout) {
  harness.session().execute(
      "window.__kvCall = null;"
      "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
      "  (v) => { window.__kvCall = {ok: v}; }, (e) => { window.__kvCall = {err: String(e)}; });",
      Json::array({name, args}));
  if (!harness.wait_for_script("return window.__kvCall !== null", timeout)) return Json{{"err", "no answer"}};
  return harness.session().execute("return window.__kvCall");
}

// Creates the library, then adds the folder to it, and returns the new id. On failure it returns
// -1 and fills `error` unless that is null. When add_directory is the step that fails, the library
// already created stays.
std::int64_t import_library(WindowHarness& harness, const std::string& name, const fs::path& folder,
                            std::string* error) {
  const Json created = page_invoke(harness, "create_library", {{"payload", {{"profil_id", 1}, {"name", name}}}});
  if (!created.contains("ok")) {
    if (error) *error = "create_library: " + created.dump();
    return -1;
  }
  const std::int64_t id = created["ok"]["id"].get<std::int64_t>();
  // With a library the news would open over the page at every later start.
  harness.session().execute("window.__kvAutomation.news.setHidden(true)");
  const Json imported = page_invoke(harness, "add_directory", {{"libraryId", id}, {"directory", folder.string()}});
  if (!imported.contains("ok")) {
    if (error) *error = "add_directory: " + imported.dump();
    return -1;
  }
  return id;
}

namespace {

// Runs `read` on the first row `sql` gives, on a read-only connection.
template <class F>
void first_row(const std::filesystem::path& file, const std::string& sql, F&& read) {
  // `read` is not called when opening, preparing or stepping fails or there is no row, so the
  // caller's starting value becomes its answer.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The application may hold a lock on the same file. With the timeout SQLite keeps trying up to
    // the event deadline instead of failing at once as busy.
    sqlite3_busy_timeout(db, static_cast<int>(std::chrono::milliseconds(event_deadline).count()));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      read(stmt);
    // The statement must go before the connection, since sqlite3_close refuses to close while one
    // is open. Both calls accept null, so the failure paths need no branch.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

}  // namespace

// Gives -1 when there is no row or the query fails, but 0 for an SQL NULL: max() over an empty
// table still yields one row, holding NULL, and so returns 0.
std::int64_t database_number(const std::filesystem::path& file, const std::string& sql) {
  std::int64_t out = -1;
  first_row(file, sql, [&](sqlite3_stmt* stmt) { out = sqlite3_column_int64(stmt, 0); });
  return out;
}

std::string database_text(const std::filesystem::path& file, const std::string& sql) {
  std::string out;
  first_row(file, sql, [&](sqlite3_stmt* stmt) {
    // SQLite returns a null pointer for NULL, which leaves "". The text belongs to the statement
    // and is copied before first_row finalizes it.
    if (const auto* text = sqlite3_column_text(stmt, 0)) out = reinterpret_cast<const char*>(text);
  });
  return out;
}

// Runs one or more statements and returns "" or the error message. Execution stops at the first
// failure, and earlier statements stay in effect unless the SQL opens a transaction itself.
std::string database_exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  // Without the create flag a missing file is an error rather than a new, empty database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the message, which is why it is
    // read before the close below.
    error = db ? sqlite3_errmsg(db) : "cannot open";
  } else {
    sqlite3_busy_timeout(db, static_cast<int>(std::chrono::milliseconds(event_deadline).count()));
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "failed";
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

// Collects each run of digits in order and ignores signs and points: "1-02" gives 1 and 2, "3.14"
// gives 3 and 14. A run too large for 64 bits makes std::stoll throw.
std::vector<std::int64_t> numbers(const std::string& text) {
  std::vector<std::int64_t> out;
  static const std::regex digits("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), digits); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoll(it->str()));
  return out;
}

}  // namespace kal::test
