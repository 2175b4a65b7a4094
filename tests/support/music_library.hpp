#pragma once
// A small music library for the interface's real-window tests: FLAC files
// made by sox and MP3 files made by ffmpeg (libmp3lame), tagged by mutagen
// (two albums by two artists, one of them on two discs with an embedded front
// cover, custom tags on every file), written into a folder of the test's own
// and imported through the page's bridge as a user's click would.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/webdriver.hpp"

namespace kal::test {

class WindowHarness;

struct MusicTrack {
  std::string file;  // relative to the library folder
  std::string title;
  std::string artist;
  std::string album;
  int track = 1;
  int disc = 1;
  int total_discs = 1;
  bool cover = false;  // an embedded front cover (JPEG)
  std::vector<std::pair<std::string, std::string>> custom{};  // Vorbis fields beyond the usual ones
  int bits = 0;                                             // sample depth; 0 = sox's own (24-bit for FLAC)
  int sample_rate = 44100;
  double seconds = 1.0;
  std::string cover_colour{};  // with `cover`: a solid 320 × 320 cover of this colour ("#ff0000")
  std::string album_artist{};  // ALBUMARTIST; "" = the artist
  std::string date = "2024";      // the DATE field; "" = none
  std::string genre = "Ambient";  // the GENRE field; "" = none
  // "flac" (Vorbis comments) or "mp3" (ID3v2.4: TIT2, TPE1, TPE2, TALB, TRCK,
  // TPOS, TDRC, TCON, TXXX for `custom`, APIC); `bits` is FLAC's only.
  std::string format = "flac";
};

// The tracks of the sample library, in file order.
const std::vector<MusicTrack>& sample_tracks();
// A 24-bit 96 kHz FLAC of 30 s with a solid red embedded cover.
const MusicTrack& red_hires_track();

// The genre, year and mix set (71 one-second FLACs, one folder per album):
// "Jazz", 32 tracks on 8 albums by 6 artists dated 1970–1979; "Électro", 32
// on 8 albums by 6 artists dated 1987–1999, the 1995, 1997 and 1999 albums in
// 24-bit 96 kHz; one "R&B/Soul" album of 4 tracks (2016, no cover); one album
// of 3 tracks without DATE nor GENRE. All but the 24-bit albums are 16-bit
// 44.1 kHz. Eight albums have embedded covers of distinct colours.
const std::vector<MusicTrack>& browse_tracks();

// Distinct albums and artists of sample_tracks().
int sample_album_count();
int sample_artist_count();

// Writes sample_tracks() under `folder` (one sub-folder per album); "" or what failed.
std::string write_music_folder(const std::filesystem::path& folder);

// Writes `tracks` (their `file` relative to `folder`); "" or what failed.
std::string write_tracks(const std::filesystem::path& folder, const std::vector<MusicTrack>& tracks);

// Writes many `tracks` fast: one encode per format (the first track of each
// format gives its length and rate), copied for every track and tagged by one
// mutagen process. "" or what failed.
std::string write_tracks_bulk(const std::filesystem::path& folder, const std::vector<MusicTrack>& tracks);

// mutagen's readings (mutagen_tag.py read) of `files` in one process, in
// order, null for a file it cannot read; an empty array with `error` set when
// the run failed.
Json mutagen_read_many(const std::vector<std::filesystem::path>& files, std::string* error);

// The first value of a frame or field of a mutagen reading, by name in any
// case ("TCON", "genre"); "" when absent.
std::string mutagen_tag_value(const Json& read, const std::string& name);

// True when a mutagen reading holds a front cover (picture type 3).
bool mutagen_has_front_cover(const Json& read);

// The MD5 of a file's audio stream as stored (ffmpeg -map 0:a -c copy -f md5),
// tags and pictures aside; "" on failure.
std::string audio_md5(const std::filesystem::path& file);

// The file: URI of a path, as a drag from a file manager carries it.
std::string file_uri(const std::filesystem::path& path);

// Calls a command through the page's bridge and waits for its answer (60 s at
// most): {"ok": value} or {"err": text}.
Json page_invoke(WindowHarness& harness, const std::string& name, const Json& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Creates a library of profile 1 named `name` and imports `folder` into it
// through the page; the library's id, or -1 with `error` set.
std::int64_t import_library(WindowHarness& harness, const std::string& name, const std::filesystem::path& folder,
                            std::string* error);

// One whole number the database file answers for `sql`, or -1.
std::int64_t database_number(const std::filesystem::path& file, const std::string& sql);
// The first column of the first row as text; "" when there is none.
std::string database_text(const std::filesystem::path& file, const std::string& sql);
// Runs `sql` on the database file beside the program (waiting for its
// locks); the error's text, or "" when it ran.
std::string database_exec(const std::filesystem::path& file, const std::string& sql);

// The whole numbers of a shown text, in order ("8 albums · 32 titres" → 8, 32).
std::vector<std::int64_t> numbers(const std::string& text);

}  // namespace kal::test
