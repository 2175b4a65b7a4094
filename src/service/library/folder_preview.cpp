/*
 * Groups the tracks below a folder by the first path component after it, and sums up each group as
 * one preview. One query gives the rows; add_row puts each into the accumulator of its sub-folder,
 * and subfolder_previews then turns the accumulators into counts and optional fields, leaving
 * unknown values unset.
 */
#include "service/library/folder_preview.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/log/log.hpp"
#include "repository/library/library_track_repository.hpp"

namespace kal::service::library {

using mapper::library::FolderPreview;
using repository::library::FolderTrackRow;
using repository::library::LibraryTrackRepository;

namespace {

struct Quality {
  std::uint32_t bits = 0;
  std::uint32_t rate = 0;
};

// Missing, zero and negative values all become 0, which the preview later leaves unset.
std::uint32_t positive_or_zero(const std::optional<std::int64_t>& v) {
  return v && *v > 0 ? static_cast<std::uint32_t>(*v) : 0;
}

// One-bit DSD first; then more bits, then a higher rate.
bool better(const Quality& a, const Quality& b) {
  // Two one-bit qualities tie whatever their rates, so the first met stays. Otherwise depth
  // decides before rate: 24 bits at 48000 beats 16 bits at 96000.
  if ((a.bits == 1) != (b.bits == 1)) return a.bits == 1;
  if (a.bits == 1) return false;
  if (a.bits != b.bits) return a.bits > b.bits;
  return a.rate > b.rate;
}

struct Accumulator {
  FolderPreview preview;
  std::unordered_set<std::string> album_keys;  // a folder may hold thousands
  std::string best_format;
  Quality best;
};

bool holds(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void add_row(std::unordered_map<std::string, Accumulator>& by_name, const std::string& prefix,
             const FolderTrackRow& row) {
  if (prefix.size() > row.path.size()) return;
  // The prefix is measured in bytes and its text is not compared here; a cut that falls inside a
  // UTF-8 character is refused, so no folder name starts with half a character.
  if (prefix.size() < row.path.size() && continuation_byte(row.path[prefix.size()])) return;
  const std::string_view rest = std::string_view(row.path).substr(prefix.size());
  const auto cut = rest.find_first_of("/\\");
  if (cut == std::string_view::npos) return;  // directly in the browsed folder
  // With the prefix "/music/", the path "/music/Bach/cd1/01.flac" leaves "Bach/cd1/01.flac" and
  // counts for "Bach", however deep the file lies.
  Accumulator& acc = by_name[std::string(rest.substr(0, cut))];
  ++acc.preview.track_count;

  // The cover stands in for a missing album id. Rows with neither share the empty key, which the
  // final count takes off again.
  acc.album_keys.insert(row.album_id ? *row.album_id : row.cover ? *row.cover : std::string());
  if (row.cover && !row.cover->empty() && acc.preview.covers.size() < 4 && !holds(acc.preview.covers, *row.cover))
    acc.preview.covers.push_back(*row.cover);

  const Quality q{positive_or_zero(row.bits_per_sample), positive_or_zero(row.sample_rate)};
  // The second test lets the first row in even when its quality is 0, which does not beat the
  // default.
  if (better(q, acc.best) || acc.best_format.empty()) {
    acc.best = q;
    acc.best_format = row.audio_format.value_or(std::string());
  }
}

}  // namespace

std::unordered_map<std::string, FolderPreview> subfolder_previews(platform::db::Executor ex, std::int64_t library_id,
                                                                  std::string_view base_path) {
  std::string prefix(base_path);
  // The closing slash keeps a sibling such as "/music2" out of the previews of "/music".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  auto rows = LibraryTrackRepository::find_under_prefix(ex, library_id, prefix);
  if (!rows) {
    log::warn("[dossiers] aperçu de {} : {}", base_path, rows.error().text());
    return {};
  }
  std::unordered_map<std::string, Accumulator> by_name;
  for (const FolderTrackRow& row : *rows) add_row(by_name, prefix, row);

  std::unordered_map<std::string, FolderPreview> out;
  out.reserve(by_name.size());
  for (auto& [name, acc] : by_name) {
    FolderPreview& p = acc.preview;
    // The keys "a1", "c.jpg" and "" give 3 - 1 = 2 albums.
    p.album_count = static_cast<std::uint32_t>(acc.album_keys.size() - acc.album_keys.count(std::string()));
    if (!acc.best_format.empty() && acc.best_format != "Unknown") p.best_format = acc.best_format;
    if (acc.best.bits != 0) p.best_bits = acc.best.bits;
    if (acc.best.rate != 0) p.best_rate = acc.best.rate;
    out.emplace(name, std::move(p));
  }
  return out;
}

}  // namespace kal::service::library
