/*
 * Checks a library's tracks in one pass for faults of a single track, and on the way sorts row
 * indexes into buckets by album and by artist plus title. The buckets are then walked for faults
 * that only show between tracks. Findings all go into one array of groups indexed by Kind, from
 * which analyse returns the non-empty ones. Labels and normal forms are computed once in vectors
 * parallel to the rows, so one index serves them all.
 */
#include "core/tag_audit/audit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "core/metadata_source/matching.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_audit {

namespace {

using metadata_source::matching::normalize;
using platform::text::trim;

// The extensions whose tags the tag writers can write.
constexpr std::array<std::string_view, 7> writable = {"mp3", "flac", "dsf", "dff", "m4a", "m4b", "mp4"};

// Indexes both `kinds` and the group array, and sets the order of the answer. A new kind goes
// before kind_count, with its entry at the same place in `kinds`.
enum Kind : std::size_t {
  missing_title,
  missing_artist,
  missing_album,
  missing_year,
  missing_track_number,
  missing_cover,
  not_writable,
  album_year_mismatch,
  undeclared_compilation,
  duplicate_track_number,
  track_number_gap,
  duplicate,
  kind_count
};

struct KindInfo {
  std::string_view name;
  AuditSeverity severity;
};

constexpr std::array<KindInfo, kind_count> kinds = {{
    {"missing_title", AuditSeverity::essential},
    {"missing_artist", AuditSeverity::essential},
    {"missing_album", AuditSeverity::essential},
    {"missing_year", AuditSeverity::incomplete},
    {"missing_track_number", AuditSeverity::incomplete},
    {"missing_cover", AuditSeverity::incomplete},
    {"not_writable", AuditSeverity::blocked},
    {"album_year_mismatch", AuditSeverity::coherence},
    {"undeclared_compilation", AuditSeverity::coherence},
    {"duplicate_track_number", AuditSeverity::coherence},
    {"track_number_gap", AuditSeverity::coherence},
    {"duplicate", AuditSeverity::duplicate},
}};

bool blank(std::string_view text) {
  return trim(text).empty();
}

// What the album and duplicate checks read of a track, computed once.
struct Keys {
  std::string artist;  // normal forms
  std::string title;
};

using Buckets = std::unordered_map<std::string, std::vector<std::size_t>>;

// Hash order varies, so the entries are sorted by key through pointers, which spares copying the
// buckets. The pointers hold while `buckets` lives and no entry is erased.
std::vector<const Buckets::value_type*> by_key(const Buckets& buckets) {
  std::vector<const Buckets::value_type*> out;
  out.reserve(buckets.size());
  for (const auto& entry : buckets) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// A fault concerns the disc as a whole, so all its tracks are listed, not just those with the odd
// number. One disc can land in both groups.
void check_disc(std::span<const TrackRow> rows, const std::vector<std::size_t>& disc,
                const std::string& title, std::array<AuditGroup, kind_count>& groups) {
  std::map<std::uint32_t, std::size_t> counts;
  // An unnumbered track may be the very one that seems missing, so a single one rules out the gap
  // check.
  bool all_numbered = true;
  for (std::size_t i : disc) {
    if (rows[i].track_number)
      ++counts[*rows[i].track_number];
    else
      all_numbered = false;
  }
  const bool repeated = std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.second > 1; });
  if (repeated)
    for (std::size_t i : disc) groups[duplicate_track_number].push(rows[i].path, title);
  if (all_numbered && !counts.empty()) {
    const std::uint64_t distinct = counts.size();
    const std::uint64_t largest = counts.rbegin()->first;
    // A gap is reported only when more than half of the numbers up to the largest are present.
    // Tracks 1, 2 and 4 give distinct 3 and largest 4, and 3 < 4 < 6 reports a gap. A lone track 7
    // gives 1 and 7, and 7 < 2 fails: that is an album owned in part.
    if (distinct < largest && largest < 2 * distinct)
      for (std::size_t i : disc) groups[track_number_gap].push(rows[i].path, title);
  }
}

// `album` holds row indexes and must not be empty, since its first track gives the label used for
// every finding here.
void check_album(std::span<const TrackRow> rows, const std::vector<Keys>& keys,
                 const std::vector<std::size_t>& album, std::array<AuditGroup, kind_count>& groups) {
  const std::string title(trim(rows[album.front()].album));

  // The views point into `rows`, which outlives the set. Blank years are left out, so a track
  // without a year does not make the album disagree.
  std::set<std::string_view> years;
  for (std::size_t i : album)
    if (const std::string_view year = trim(rows[i].year); !year.empty()) years.insert(year);
  if (years.size() >= 2)
    for (std::size_t i : album) groups[album_year_mismatch].push(rows[i].path, title);

  // One track with an album artist is enough to count the album as declared.
  const bool declared =
      std::any_of(album.begin(), album.end(), [&](std::size_t i) { return !blank(rows[i].album_artist); });
  if (!declared) {
    // Normal forms are compared, so spellings that normalize alike count as one artist.
    std::set<std::string_view> artists;
    for (std::size_t i : album)
      if (!keys[i].artist.empty()) artists.insert(keys[i].artist);
    if (artists.size() >= 2)
      for (std::size_t i : album) groups[undeclared_compilation].push(rows[i].path, title);
  }

  std::map<std::uint32_t, std::vector<std::size_t>> discs;
  // Tracks without a disc number count as disc 1. Numbering restarts on each disc, so checking the
  // album as a whole would report false repeats.
  for (std::size_t i : album) discs[rows[i].disc_number.value_or(1)].push_back(i);
  for (const auto& [number, disc] : discs) check_disc(rows, disc, title, groups);
}

// The tracks share artist and title; sorting them by duration puts likely copies side by side, so
// comparing neighbours is enough. `tracks` is taken by value because it is reordered here.
void check_duplicates(std::span<const TrackRow> rows, const std::vector<std::string>& labels,
                      std::vector<std::size_t> tracks, AuditGroup& group) {
  std::stable_sort(tracks.begin(), tracks.end(), [&](std::size_t a, std::size_t b) {
    return rows[a].duration.value_or(0.0) < rows[b].duration.value_or(0.0);
  });
  std::size_t start = 0;
  auto close_cluster = [&](std::size_t end) {
    if (end - start < 2) return;
    // The cluster's first track labels all of it, so a cluster adds at most one sample. A cluster
    // of one is no duplicate.
    for (std::size_t k = start; k < end; ++k) group.push(rows[tracks[k]].path, labels[tracks[start]]);
  };
  for (std::size_t k = 1; k < tracks.size(); ++k) {
    const auto& before = rows[tracks[k - 1]].duration;
    const auto& here = rows[tracks[k]].duration;
    // Each track is compared with its neighbour, not with the cluster's start, so clusters can
    // chain: 200, 201.5 and 203 s form one, though the ends are 3 s apart, and 206 s starts
    // another. A known duration does not join an unknown one.
    const bool joins = (!before && !here) || (before && here && std::fabs(*here - *before) <= 2.0);
    if (!joins) {
      close_cluster(k);
      start = k;
    }
  }
  close_cluster(tracks.size());
}

}  // namespace

std::string_view severity_name(AuditSeverity severity) noexcept {
  switch (severity) {
    case AuditSeverity::essential:
      return "essential";
    case AuditSeverity::incomplete:
      return "incomplete";
    case AuditSeverity::coherence:
      return "coherence";
    case AuditSeverity::duplicate:
      return "duplicate";
    case AuditSeverity::blocked:
      return "blocked";
  }
  // Reached only by a value outside the enumeration.
  return "essential";
}

void AuditGroup::push(std::string_view path, std::string_view label) {
  paths.emplace_back(path);
  if (samples.size() < 3 && std::find(samples.begin(), samples.end(), label) == samples.end())
    samples.emplace_back(label);
}

// A path without a separator is returned whole.
std::string label(const TrackRow& row) {
  if (const std::string_view title = trim(row.title); !title.empty()) return std::string(title);
  const std::size_t cut = row.path.find_last_of("/\\");
  return cut == std::string::npos ? row.path : row.path.substr(cut + 1);
}

std::vector<AuditGroup> analyse(std::span<const TrackRow> rows) {
  std::array<AuditGroup, kind_count> groups;
  for (std::size_t k = 0; k < kind_count; ++k) {
    groups[k].kind = kinds[k].name;
    groups[k].severity = kinds[k].severity;
  }

  std::vector<std::string> labels;
  std::vector<Keys> keys;
  labels.reserve(rows.size());
  keys.reserve(rows.size());
  Buckets albums;
  Buckets titles;
  albums.reserve(rows.size() / 4);
  titles.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TrackRow& row = rows[i];
    const std::string& name = labels.emplace_back(label(row));
    if (blank(row.title)) groups[missing_title].push(row.path, name);
    if (blank(row.artist)) groups[missing_artist].push(row.path, name);
    if (blank(row.album)) groups[missing_album].push(row.path, name);
    if (blank(row.year)) groups[missing_year].push(row.path, name);
    if (!row.track_number) groups[missing_track_number].push(row.path, name);
    if (!row.has_cover) groups[missing_cover].push(row.path, name);
    // The match is exact, so it relies on the extension being in lower case and without its dot.
    if (std::find(writable.begin(), writable.end(), row.extension) == writable.end())
      groups[not_writable].push(row.path, name);

    Keys& key = keys.emplace_back(Keys{normalize(row.artist), normalize(row.title)});
    // An album whose normal form is empty gets no bucket; otherwise unrelated tracks would be
    // compared as one album.
    if (std::string album = normalize(row.album); !album.empty()) {
      std::string album_key = blank(row.album_artist) ? std::string() : normalize(row.album_artist);
      // The separator keeps the halves apart: without it, "ab" with "c" and "a" with "bc" would
      // share the key "abc". A blank album artist leaves the first half empty, so such tracks
      // group by album name alone.
      album_key += '\x01';
      album_key += album;
      albums[std::move(album_key)].push_back(i);
    }
    // Both halves are required, or tracks lacking an artist or a title would pass for copies of
    // each other.
    if (!key.artist.empty() && !key.title.empty()) titles[key.artist + '\x01' + key.title].push_back(i);
  }

  for (const auto* album : by_key(albums)) check_album(rows, keys, album->second, groups);
  for (const auto* same : by_key(titles))
    if (same->second.size() > 1) check_duplicates(rows, labels, same->second, groups[duplicate]);

  std::vector<AuditGroup> out;
  for (AuditGroup& group : groups)
    if (!group.paths.empty()) out.push_back(std::move(group));
  return out;
}

}  // namespace kal::core::tag_audit
