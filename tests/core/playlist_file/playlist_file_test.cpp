// The M3U file as text: what render writes, what parse reads back, the keys.
#include "core/playlist_file/playlist_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pf = kal::core::playlist_file;
using kal::mapper::playlist::PlaylistTrackView;
using pf::M3uEntry;

// Builds the text render should give for a list of one entry. The seconds are passed as text
// because the test compares the exact digits written, and the last line ends in a line break too.
std::string one_entry_file(std::string_view seconds, std::string_view label, std::string_view path) {
  return "#EXTM3U\n#EXTINF:" + std::string(seconds) + "," + std::string(label) + "\n" + std::string(path) +
         "\n";
}

// Durations are written as whole seconds, with halves rounded away from zero: 215.5 gives 216,
// 215.49 gives 215 and -0.5 gives -1. A missing duration is also written -1, while NaN gives 0.
// Values too large for a signed 64-bit integer, infinity included, stop at its limits instead of
// overflowing.
TEST(PlaylistFile, RenderDurationsAndLabels) {
  struct Case {
    std::optional<double> duration;
    std::string label;
    std::string seconds;
    // Each \r and each \n in a label becomes one space, so "a\r\nb" is written with two. A raw
    // line break would end the #EXTINF line early and leave the rest to be read as a path. Commas,
    // tabs and outer spaces stay.
    std::string written_label;
  };
  const Case cases[] = {
      {215.5, "x", "216", "x"},
      {215.49, "x", "215", "x"},
      {-0.5, "x", "-1", "x"},
      {0.4, "x", "0", "x"},
      {std::nullopt, "x", "-1", "x"},
      {std::nan(""), "x", "0", "x"},
      {1e30, "x", "9223372036854775807", "x"},
      {-1e30, "x", "-9223372036854775808", "x"},
      {std::numeric_limits<double>::infinity(), "x", "9223372036854775807", "x"},
      {3.0, "a\r\nb", "3", "a  b"},
      {3.0, "a\nb\rc", "3", "a b c"},
      {3.0, " Band - Song, live\t", "3", " Band - Song, live\t"},
      {3.0, "", "3", ""},
  };
  for (const Case& c : cases) {
    const M3uEntry entry{.path = "/m/a.flac", .label = c.label, .duration = c.duration};
    // The label is "x" in most rows, so the failure message adds the duration to tell them apart.
    EXPECT_EQ(pf::render({&entry, 1}), one_entry_file(c.seconds, c.written_label, "/m/a.flac"))
        << c.label << " " << (c.duration ? std::to_string(*c.duration) : "(none)");
  }
}

// An empty list still gives the header line. Entries keep their order and a repeated entry is
// written again, with no merging of equal paths.
TEST(PlaylistFile, RenderFile) {
  EXPECT_EQ(pf::render({}), "#EXTM3U\n");
  const M3uEntry entries[] = {
      {.path = "/m/a.flac", .label = "A - One", .duration = 61.0},
      {.path = "rel/b.mp3", .label = "b", .duration = std::nullopt},
      {.path = "/m/a.flac", .label = "A - One", .duration = 61.0},
  };
  EXPECT_EQ(
      pf::render(entries),
      "#EXTM3U\n#EXTINF:61,A - One\n/m/a.flac\n#EXTINF:-1,b\nrel/b.mp3\n#EXTINF:61,A - One\n/m/a.flac\n");
}

TEST(PlaylistFile, RenderPaths) {
  struct Case {
    std::string path;
    std::string written;
  };
  const Case cases[] = {
      {"/m/a.flac", "/m/a.flac"},
      {"/m/é ü.flac", "/m/é ü.flac"},
      {"/m/#x.flac", "/m/#x.flac"},
      {"/m/a\nb.flac", "file:///m/a%0Ab.flac"},
      {"/m/a\rb.flac", "file:///m/a%0Db.flac"},
      {"/m/trail .flac ", "file:///m/trail%20.flac%20"},
      {"/m/nbsp\xc2\xa0", "file:///m/nbsp%C2%A0"},
      {"/m/x://y.mp3", "file:///m/x%3A//y.mp3"},
      {"/m/a\\b.mp3", "file:///m/a%5Cb.mp3"},
      {"/m/~a-b_c.d\n", "file:///m/~a-b_c.d%0A"},
      {"rel/a\nb.flac", "rel/a\nb.flac"},  // relative paths stay as they are
  };
  for (const Case& c : cases) {
    const M3uEntry entry{.path = c.path, .label = "x", .duration = 1.0};
    EXPECT_EQ(pf::render({&entry, 1}), one_entry_file("1", "x", c.written)) << c.path;
  }
}

// These paths hold what parse would otherwise trim, split, skip or rewrite, so the test ties the
// escaping in render to the decoding in parse: a change to one needs the other. "/m/100%25
// a+b.mp3" must come back with its %25 intact and its plus sign still a plus.
TEST(PlaylistFile, RenderThenParseGivesThePathsBack) {
  const std::vector<std::string> paths = {
      "/m/a\nb.flac",      "/m/trail .flac ",   "/m/ lead.flac",
      "/m/#x.flac",        "/m/é ü.flac",       "/m/a\r\nb.flac",
      "/m/tab\t",          "/m/x://y.mp3",      "/m/a\\b.mp3",
      "/m/100%25 a+b.mp3", "/m/line\u2028end ", "/m/ideographic\u3000",
      "/m/plain.flac",     "/m/a.flac",         "/",
      "/m/file://x",
  };
  std::vector<M3uEntry> entries;
  // The line break in the label checks that it adds no extra path to the result.
  for (const std::string& path : paths) entries.push_back({.path = path, .label = "l\nl", .duration = 1.5});
  EXPECT_EQ(pf::parse(pf::render(entries), ""), paths);
}

TEST(PlaylistFile, FromTrack) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    // An empty string still expects an entry: "/m/x/" has no file name to fall back on and keeps
    // an empty label.
    std::optional<std::string> label;  // none: no entry
  };
  const Case cases[] = {
      {"/m/x/a.flac", "Song", "Band", "Band - Song"},
      {"/m/x/a.flac", "Song", std::nullopt, "Song"},
      {"/m/x/03 Intro.flac", std::nullopt, "Band", "03 Intro"},
      {"/m/x/03 Intro.flac", std::nullopt, std::nullopt, "03 Intro"},
      {"/m/x/", std::nullopt, std::nullopt, ""},
      {"remote://server/7", "Song", "Band", std::nullopt},
      {std::nullopt, "Song", "Band", std::nullopt},
  };
  for (const Case& c : cases) {
    PlaylistTrackView track;
    track.path = c.path;
    track.title = c.title;
    track.artist_name = c.artist;
    track.duration = 12.5;
    const std::optional<M3uEntry> entry = M3uEntry::from_track(track);
    // This has to stop the test on a mismatch, because the lines below dereference both the entry
    // and the expected label.
    ASSERT_EQ(entry.has_value(), c.label.has_value()) << c.path.value_or("(none)");
    if (!entry) continue;
    EXPECT_EQ(entry->label, *c.label);
    EXPECT_EQ(entry->path, *c.path);
    EXPECT_EQ(entry->duration, 12.5);
  }
  PlaylistTrackView no_duration;
  no_duration.path = "/m/a.flac";
  // A track without a duration keeps it missing rather than zero, and render then writes -1.
  EXPECT_EQ(M3uEntry::from_track(no_duration)->duration, std::nullopt);
}

TEST(PlaylistFile, Parse) {
  struct Case {
    std::string text;
    // The folder put before relative lines, with one slash between whether or not it ends in one.
    // Dot parts are not resolved: "../a.mp3" gives "/lists/../a.mp3". An empty folder leaves the
    // line alone.
    std::string directory;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", "/lists", {}},
      {"#EXTM3U\n  #EXTINF:1,x  \n\n   \n\t\n", "/lists", {}},
      {"#EXTM3U\n#EXTINF:1,x\n/m/a.mp3\n", "/lists", {"/m/a.mp3"}},
      {"http://host/s\nhttps://host/t\nFILE:///a.mp3\nsmb://x/y\n", "/lists", {}},
      {"file:///home/user/My%20Song.mp3", "/lists", {"/home/user/My Song.mp3"}},
      {"file:///C:/Music/a.mp3", "/lists", {"C:/Music/a.mp3"}},
      {"file:///é:/a.mp3", "/lists", {"é:/a.mp3"}},
      {"file:///C", "/lists", {"/C"}},
      {"file:///a+b%2", "/lists", {"/a+b%2"}},
      {"file:///a%zz%4", "/lists", {"/a%zz%4"}},
      {"file:///%FF.mp3", "/lists", {"/%FF.mp3"}},
      {"file:///%c3%a9.mp3", "/lists", {"/é.mp3"}},
      {"file://", "/lists", {""}},
      {"file://rel\\x", "/lists", {"rel\\x"}},
      {"  file:///a%20  \n", "/lists", {"/a "}},
      {"Sub\\a.mp3", "/lists", {"/lists/Sub/a.mp3"}},
      {"../a.mp3", "/lists", {"/lists/../a.mp3"}},
      {"./a.mp3", "/lists/", {"/lists/./a.mp3"}},
      {"a.mp3", "", {"a.mp3"}},
      {"C:\\Music\\a.mp3", "/lists", {"C:/Music/a.mp3"}},
      {"\\\\server\\share\\a.mp3", "/lists", {"//server/share/a.mp3"}},
      {"/m/a.mp3\n/m/b.mp3", "/lists", {"/m/a.mp3", "/m/b.mp3"}},
      {"/m/a.mp3\r\n/m/b.mp3\r\n", "/lists", {"/m/a.mp3", "/m/b.mp3"}},
      {"/m/a.mp3\r", "/lists", {"/m/a.mp3"}},
      {"/m/a.mp3\n/m/a.mp3\n", "/lists", {"/m/a.mp3", "/m/a.mp3"}},
      {"\xc2\xa0/m/a.mp3\xe3\x80\x80\n", "/lists", {"/m/a.mp3"}},
      {"/m/#x.mp3\n#/m/y.mp3\n", "/lists", {"/m/#x.mp3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pf::parse(c.text, c.directory), c.expected) << c.text;
}

// The key is the last two non-empty parts of the path, in lower case beyond ASCII too, joined by
// one slash. Both slash kinds separate and a run counts once, so "a//b///c" gives "b/c". Files
// under different roots therefore share a key when folder and name agree.
TEST(PlaylistFile, TailKey) {
  struct Case {
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"/home/user/Music/Artist/Album/01 Song.FLAC", "album/01 song.flac"},
      {"C:\\Music\\Artist\\Song.mp3", "artist/song.mp3"},
      {"Song.mp3", "song.mp3"},
      {"a//b///c", "b/c"},
      {"a\\/b/\\c\\", "b/c"},
      {"/ÉTÉ/Ça.mp3", "été/ça.mp3"},
      {"/", ""},
      {"", ""},
      {"\\\\//", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pf::tail_key(c.path), c.key) << c.path;
}

// The name after the last slash is cut at its last dot, unless that dot comes first: ".m3u" stays
// whole, while "..m3u" gives ".". The names "." and ".." are kept as they are. A byte that is not
// UTF-8 comes out as U+FFFD.
TEST(PlaylistFile, FileStem) {
  struct Case {
    std::string path;
    // None means the path has no file name at all, as with "/m/x/".
    std::optional<std::string> stem;
  };
  const Case cases[] = {
      {"/m/x/03 Intro.flac", "03 Intro"},
      {".m3u", ".m3u"},
      {"/lists/.m3u", ".m3u"},
      {"a.b.c", "a.b"},
      {"noext", "noext"},
      {"/m/x.", "x"},
      {"dir/..", ".."},
      {"dir/.", "."},
      {"..m3u", "."},
      {"/m/Liste \xff.m3u", "Liste \xef\xbf\xbd"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/m/x/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pf::file_stem(c.path), c.stem) << c.path;
}

}  // namespace
