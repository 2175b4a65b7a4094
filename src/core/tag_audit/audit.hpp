#pragma once
// The tag audit of one library: missing tags, files whose tags cannot be
// written, albums whose tracks disagree and likely duplicates, grouped by
// kind. Pure; any thread; never fails.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kal::core::tag_audit {

// One track as the audit sees it; absent texts are empty.
struct TrackRow {
  std::string path;
  std::string title;
  std::string artist;
  std::string album;
  std::string album_artist;
  std::string year;       // as stored ("2001", "2001-05-01")
  std::string extension;  // without the dot, lower case
  std::optional<std::uint32_t> track_number;
  std::optional<std::uint32_t> disc_number;
  std::optional<double> duration;  // seconds
  bool has_cover = false;
};

enum class AuditSeverity { essential, incomplete, coherence, duplicate, blocked };

// "essential", "incomplete", "coherence", "duplicate" or "blocked".
std::string_view severity_name(AuditSeverity severity) noexcept;

struct AuditGroup {
  std::vector<std::string> paths;    // in the order the tracks were found
  std::vector<std::string> samples;  // at most three distinct labels
  std::string kind;
  AuditSeverity severity = AuditSeverity::essential;

  // Appends the path; keeps the label as a sample while there are fewer
  // than three and none equal to it.
  void push(std::string_view path, std::string_view label);
};

// The trimmed title, or else the path's last component (after the last "/"
// or "\").
std::string label(const TrackRow& row);

// The non-empty groups, in the order of the kinds: "missing_title",
// "missing_artist", "missing_album", "missing_year", "missing_track_number",
// "missing_cover", "not_writable", "album_year_mismatch",
// "undeclared_compilation", "duplicate_track_number", "track_number_gap",
// "duplicate". Albums and duplicate keys are visited in byte order of their
// keys, so the answer never depends on hashing.
std::vector<AuditGroup> analyse(std::span<const TrackRow> rows);

}  // namespace kal::core::tag_audit
