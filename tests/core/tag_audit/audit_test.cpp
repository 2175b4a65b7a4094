// The tag audit as tables: each line a list of tracks and the groups the
// audit answers, written as "kind:paths[samples]".
#include "core/tag_audit/audit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace KAL_UNITY_ID {

namespace audit = kal::core::tag_audit;
using audit::TrackRow;

// A track with every tag present (artist "Artist", album "Album" by
// "Artist", year 2001, FLAC, a cover, no disc, no duration); setters change
// one field of a copy.
struct R {
  TrackRow row;
  // A number of std::nullopt stands for a track without a number tag. Duration and disc keep the
  // defaults of TrackRow, so two rows with one title and artist already count as duplicates unless
  // seconds() tells them apart.
  R(std::string path, std::string title, std::optional<std::uint32_t> number) {
    row.path = std::move(path);
    row.title = std::move(title);
    row.artist = "Artist";
    row.album = "Album";
    row.album_artist = "Artist";
    row.year = "2001";
    row.extension = "flac";
    row.track_number = number;
    row.has_cover = true;
  }
  R artist(std::string v) const {
    return with([&](TrackRow& r) { r.artist = v; });
  }
  R album(std::string v) const {
    return with([&](TrackRow& r) { r.album = v; });
  }
  R album_artist(std::string v) const {
    return with([&](TrackRow& r) { r.album_artist = v; });
  }
  R year(std::string v) const {
    return with([&](TrackRow& r) { r.year = v; });
  }
  R ext(std::string v) const {
    return with([&](TrackRow& r) { r.extension = v; });
  }
  R disc(std::uint32_t v) const {
    return with([&](TrackRow& r) { r.disc_number = v; });
  }
  R seconds(double v) const {
    return with([&](TrackRow& r) { r.duration = v; });
  }
  R no_cover() const {
    return with([&](TrackRow& r) { r.has_cover = false; });
  }
  // Implicit on purpose: it lets a braced list of R fill a std::vector<TrackRow>, and lets an R be
  // passed straight to audit::label.
  operator TrackRow() const { return row; }  // NOLINT(google-explicit-constructor)

 private:
  // Changes a copy and returns it by value, so the setters chain and leave the object they are
  // called on untouched. The lambdas hold their argument by reference, which is sound because
  // change runs before the setter returns.
  template <class F>
  R with(F change) const {
    R copy = *this;
    change(copy.row);
    return copy;
  }
};

// Puts all the groups on one line in the order the audit gave them, separated by a space. A group
// of kind missing_year with paths a and b and the one sample Same becomes
// "missing_year:a,b[Same]".
std::string render(const std::vector<audit::AuditGroup>& groups) {
  std::string out;
  for (const auto& g : groups) {
    out += g.kind + ":";
    for (std::size_t i = 0; i < g.paths.size(); ++i) out += (i ? "," : "") + g.paths[i];
    out += "[";
    for (std::size_t i = 0; i < g.samples.size(); ++i) out += (i ? "|" : "") + g.samples[i];
    out += "] ";
  }
  // Removes the space after the last group. The check is needed because pop_back on an empty
  // string is undefined, and no findings must give "".
  if (!out.empty()) out.pop_back();
  return out;
}

struct Case {
  const char* what;
  // The order matters: paths within most groups follow it, whereas discs, album keys and durations
  // impose an order of their own.
  std::vector<TrackRow> rows;
  // The complete expected output; "" means that the audit finds nothing.
  std::string groups;
};

// Since the full text is compared, a row must avoid findings it is not about. The two tracks
// titled "Same" last 100 and 300 s for that reason: without durations they would also be reported
// as duplicates.
TEST(TagAudit, FindingsByKind) {
  // Some limits the rows fix: 2, 3, 4 has a gap but 5, 6, 7 has none, and one unnumbered track
  // silences the gap check for 1, 2, 4. Durations link neighbour to neighbour once sorted: 200.0,
  // 201.5 and 203.0 form one group although the ends are 3 s apart, while 200.0 and 202.5 do not
  // join. A duration on one side only also keeps two tracks apart.
  const Case cases[] = {
      {"no tracks", {}, ""},
      {"all tags present", {R("a", "One", 1), R("b", "Two", 2)}, ""},
      {"a title of spaces: the file name is the label",
       {R("/music/a/01 x.flac", "  ", 1)},
       "missing_title:/music/a/01 x.flac[01 x.flac]"},
      {"a label from a Windows path",
       {R("C:\\m\\02 y.mp3", "", 1)},
       "missing_title:C:\\m\\02 y.mp3[02 y.mp3]"},
      {"blank artist and album, the album alone in no album check",
       {R("a", "One", 1).artist(" "), R("b", "Two", 2).album("")},
       "missing_artist:a[One] missing_album:b[Two]"},
      {"four missing years, three samples",
       {R("a", "A", 1).year(""), R("b", "B", 2).year(" "), R("c", "C", 3).year(""), R("d", "D", 4).year("")},
       "missing_year:a,b,c,d[A|B|C]"},
      {"two equal titles, one sample",
       {R("a", "Same", 1).year("").seconds(100), R("b", "Same", 2).year("").seconds(300)},
       "missing_year:a,b[Same]"},
      {"no track number and no cover",
       {R("a", "One", std::nullopt), R("b", "Two", 1).no_cover()},
       "missing_track_number:a[One] missing_cover:b[Two]"},
      {"writable and unwritable extensions",
       {R("a", "A", 1).ext("m4a"), R("b", "B", 2).ext("mp4"), R("c", "C", 3).ext("flac"),
        R("d", "D", 4).ext("ogg"), R("e", "E", 5).ext("wav"), R("f", "F", 6).ext(""),
        R("g", "G", 7).ext("FLAC")},
       "not_writable:d,e,f,g[D|E|F]"},
      {"2001 against 2001-05-01",
       {R("a", "A", 1), R("b", "B", 2).year("2001-05-01")},
       "album_year_mismatch:a,b[Album]"},
      {"2001 against a blank year", {R("a", "A", 1), R("b", "B", 2).year(" ")}, "missing_year:b[B]"},
      {"album title trimmed, years trimmed",
       {R("a", "A", 1).album(" Album "), R("b", "B", 2).album("album").year(" 2001 ")},
       ""},
      {"no album artist, two spellings of one artist",
       {R("a", "A", 1).album_artist("").artist("Artist A"),
        R("b", "B", 2).album_artist("").artist("artist a")},
       ""},
      {"no album artist, two artists",
       {R("a", "A", 1).album_artist("").artist("Artist A"),
        R("b", "B", 2).album_artist(" ").artist("Artist B")},
       "undeclared_compilation:a,b[Album]"},
      {"one track declares an album artist of the same key",
       {R("a", "A", 1).album_artist("").artist("Artist A"),
        R("b", "B", 2).album_artist("-").artist("Artist B")},
       ""},
      {"1, 2, 4", {R("a", "A", 1), R("b", "B", 2), R("c", "C", 4)}, "track_number_gap:a,b,c[Album]"},
      {"2, 3, 4", {R("a", "A", 2), R("b", "B", 3), R("c", "C", 4)}, "track_number_gap:a,b,c[Album]"},
      {"1, 2, 3", {R("a", "A", 1), R("b", "B", 2), R("c", "C", 3)}, ""},
      {"5, 6, 7", {R("a", "A", 5), R("b", "B", 6), R("c", "C", 7)}, ""},
      {"1, 1, 3",
       {R("a", "A", 1), R("b", "B", 1), R("c", "C", 3)},
       "duplicate_track_number:a,b,c[Album] track_number_gap:a,b,c[Album]"},
      {"1, 2, 4 and a track without number",
       {R("a", "A", 1), R("b", "B", 2), R("c", "C", 4), R("d", "D", std::nullopt)},
       "missing_track_number:d[D]"},
      {"no disc number is disc 1", {R("a", "A", 1), R("b", "B", 2).disc(1)}, ""},
      {"two discs of 1 and 2",
       {R("a", "A", 1).disc(1), R("b", "B", 2).disc(1), R("c", "C", 1).disc(2), R("d", "D", 2).disc(2)},
       ""},
      {"discs in ascending order",
       {R("a", "A", 1).disc(2), R("b", "B", 1).disc(2), R("c", "C", 2).disc(1), R("d", "D", 2).disc(1)},
       "duplicate_track_number:c,d,a,b[Album]"},
      {"albums in byte order of their keys",
       {R("a", "A", 1).album("Zeta"), R("b", "B", 1).album("Alpha"), R("c", "C", 1).album("Zeta"),
        R("d", "D", 1).album("Alpha")},
       "duplicate_track_number:b,d,a,c[Alpha|Zeta]"},
      {"200.0 and 201.9 s",
       {R("a", "Song", 1).seconds(200.0), R("b", "song!", 2).seconds(201.9)},
       "duplicate:a,b[Song]"},
      {"200.0 and 202.5 s", {R("a", "Song", 1).seconds(200.0), R("b", "Song", 2).seconds(202.5)}, ""},
      {"a chain of close durations, sorted",
       {R("a", "Song", 1).seconds(203.0), R("b", "Song", 2).seconds(200.0), R("c", "Song", 3).seconds(201.5)},
       "duplicate:b,c,a[Song]"},
      {"two clusters of one key",
       {R("a", "Song", 1).seconds(100), R("b", "Song", 2).seconds(300), R("c", "Take", 3).seconds(101),
        R("d", "Song", 4).seconds(101), R("e", "Song", 5).seconds(299)},
       "duplicate:a,d,e,b[Song]"},
      {"no durations on both", {R("a", "Song", 1), R("b", "Song", 2)}, "duplicate:a,b[Song]"},
      {"a duration on one only", {R("a", "Song", 1), R("b", "Song", 2).seconds(0.5)}, ""},
      {"other artists are no duplicates", {R("a", "Song", 1).artist("X"), R("b", "Song", 2).artist("Y")}, ""},
      {"blank albums still meet the duplicate check",
       {R("a", "Song", std::nullopt).album(""), R("b", "Song", std::nullopt).album("")},
       "missing_album:a,b[Song] missing_track_number:a,b[Song] duplicate:a,b[Song]"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the others; its description is
  // printed to tell which it was.
  for (const Case& c : cases) EXPECT_EQ(render(audit::analyse(c.rows)), c.groups) << c.what;
}

// The order of the groups is part of the result: it goes by kind, not by the track that caused the
// finding, and the severity belongs to the kind.
TEST(TagAudit, KindsComeInTheirOrderWithTheirSeverities) {
  // Built so that each of the twelve kinds appears exactly once. Track a lacks its tags and cover
  // and is an ogg. Tracks b, c and d share an album with years 2001, 1999, 2001, artists P, Q, Q
  // and numbers 1, 1, 3, which gives the four album findings. Tracks d and e share title and
  // artist at 11 and 12 s, so they are duplicates across two albums.
  const std::vector<TrackRow> rows = {
      R("a", "", std::nullopt).artist("").album("").year("").ext("ogg").no_cover(),
      R("b", "B", 1).album_artist("").artist("P").seconds(10),
      R("c", "C", 1).album_artist("").artist("Q").year("1999"),
      R("d", "D", 3).album_artist("").artist("Q").seconds(11),
      R("e", "D", 6).album("Other").artist("Q").seconds(12),
  };
  std::vector<std::string> seen;
  // One entry per group, so a kind split into two groups would show up twice and fail the
  // comparison.
  for (const auto& g : audit::analyse(rows))
    seen.push_back(g.kind + "/" + std::string(audit::severity_name(g.severity)));
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "missing_title/essential", "missing_artist/essential", "missing_album/essential",
                "missing_year/incomplete", "missing_track_number/incomplete", "missing_cover/incomplete",
                "not_writable/blocked", "album_year_mismatch/coherence", "undeclared_compilation/coherence",
                "duplicate_track_number/coherence", "track_number_gap/coherence", "duplicate/duplicate"}));
}

TEST(TagAudit, LabelsAndSamples) {
  // The title wins over the file name and is trimmed. With a blank title, the label is what
  // follows the last separator: the whole path when there is none, and nothing when the path ends
  // in one, as with "dir/".
  EXPECT_EQ(audit::label(R("/x/y/z.flac", " Title ", 1)), "Title");
  EXPECT_EQ(audit::label(R("plain", "", 1)), "plain");
  EXPECT_EQ(audit::label(R("dir/", "", 1)), "");
  // Paths are all kept, even equal ones, while samples hold the first three distinct labels: a and
  // b enter, the second a is skipped, c takes the last place and d finds none left.
  audit::AuditGroup g;
  for (const char* label : {"a", "b", "a", "c", "d"}) g.push("p", label);
  EXPECT_EQ(g.paths.size(), 5u);
  EXPECT_EQ(g.samples, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace KAL_UNITY_ID
}  // namespace
