/*
 * Plans file renames from a parsed pattern and finds an order in which they can run; nothing is
 * renamed here. plan_moves renders and cleans a target for each file, then compares all the
 * targets with the sources and the disk, attaching issues to the moves instead of failing.
 * order_moves takes pairs of source and target paths and fails just on a cycle. Both compare paths
 * through comparison_key, so "/" and "\" count as the same separator.
 */
#include "core/tag_pattern/planner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/tag_pattern/sanitize.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_pattern {
namespace text = platform::text;

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Counts code points, not bytes: "é" is one.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    (void)text::next_code_point(s, pos);
    ++n;
  }
  return n;
}

// The folder part of a path for a rename; a file lying in the root keeps it.
std::string folder_of(std::string_view path) {
  // "/m/a.mp3" gives "/m", "/a.mp3" gives "/", and a bare "a.mp3" gives an empty folder.
  const auto cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  if (cut == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, cut));
}

// Splits the rendered text into folders and a file name. Blank, "." and ".." pieces are dropped,
// so "../Air//x.mp3" leaves "Air" and "x.mp3". Separators inside field values split too, since the
// text is already rendered.
std::vector<std::string> restructure_pieces(std::string_view rendered, std::string_view extension) {
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rendered.size(); ++i) {
    // The end of the text counts as a separator, so the last piece is stored too; testing it first
    // avoids reading past the end.
    if (i == rendered.size() || is_separator(rendered[i])) {
      const auto piece = text::trim(rendered.substr(start, i - start));
      if (!piece.empty() && piece != "." && piece != "..") raw.push_back(piece);
      start = i + 1;
    }
  }
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The last piece is the file name, where the extension must survive shortening.
    auto clean = i + 1 == raw.size() ? name_component(raw[i], extension) : component(raw[i]);
    if (!clean.empty()) pieces.push_back(std::move(clean));
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool occupied(const std::string& path) {
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link occupies its name even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string_view PlanIssue::code() const {
  switch (kind) {
    case Kind::MissingFields:
      return "missing_fields";
    case Kind::Collision:
      return "collision";
    case Kind::Occupied:
      return "occupied";
    case Kind::Chain:
      return "chain";
    case Kind::TooLong:
      return "too_long";
    case Kind::Empty:
      return "empty";
  }
  return {};
}

std::string extension_of(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto ext = path.substr(dot + 1);
  // The last dot belonged to a folder, as in "/a.b/song", so the file has no extension.
  if (ext.find_first_of("/\\") != std::string_view::npos) return {};
  return std::string(ext);
}

std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string join(std::string_view dir, std::string_view relative) {
  // An empty folder must not add a separator, which would turn a relative path into an absolute
  // one.
  if (dir.empty()) return std::string(relative);
  std::string_view trimmed = dir;
  while (!trimmed.empty() && is_separator(trimmed.back())) trimmed.remove_suffix(1);
  // The separator follows the folder's style: "C:\Music\" with "Air/x.mp3" gives
  // "C:\Music\Air\x.mp3", and a mixed path gets "/". A root such as "/" is trimmed to nothing, so
  // its style is read from the untrimmed text.
  const bool backslash = trimmed.empty() ? dir.find('/') == std::string_view::npos
                                         : trimmed.find('\\') != std::string_view::npos &&
                                               trimmed.find('/') == std::string_view::npos;
  const char sep = backslash ? '\\' : '/';
  std::string out(trimmed);
  out += sep;
  for (char c : relative) out += c == '/' ? sep : c;
  return out;
}

// Letter case is kept, so names differing just in case have different keys.
std::string comparison_key(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string name_component(std::string_view rendered, std::string_view extension) {
  std::string whole = component(rendered);
  // The 2 is the dot plus at least one byte of stem; a longer extension leaves no room for a name.
  if (extension.empty() || extension.size() + 2 > max_component_bytes) return whole;
  const std::string suffix = "." + std::string(extension);
  if (!rendered.ends_with(suffix) || whole.ends_with(suffix)) return whole;
  // The cut took the extension: cut the stem instead.
  std::string stem = component(rendered.substr(0, rendered.size() - suffix.size()));
  const std::size_t room = max_component_bytes - suffix.size();
  if (stem.size() > room) {
    // Moves back to the first byte of a character, since bytes of the form 10xxxxxx continue one.
    // If the limit falls between the two bytes of "é", the whole letter goes.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    // The cut may expose a dot or space that stood in the middle of the name.
    stem.resize(cut);
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  }
  if (stem.empty()) return whole;
  return stem + suffix;
}

// Works in two passes, because collisions and chains can't be known until each file has its
// target. Moves come back in input order, including unchanged ones and those with issues.
MovePlan plan_moves(const std::vector<FileInput>& files, const std::vector<Token>& pattern,
                    const std::string& root, bool restructure) {
  MovePlan plan;
  plan.moves.reserve(files.size());
  for (const auto& file : files) {
    PlannedMove move;
    move.from = file.path;
    std::string rendered;
    std::vector<std::string> missing;
    render_into(pattern, file.values, rendered, missing, false);
    if (!missing.empty()) {
      // A field used twice in the pattern is reported twice by render_into.
      std::sort(missing.begin(), missing.end());
      missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
      move.issues.push_back({PlanIssue::Kind::MissingFields, std::move(missing), 0});
    }
    // A given "ext" value wins over the path's extension, even when it is empty.
    const auto ext = file.values.contains("ext") ? file.values.at("ext") : extension_of(file.path);
    std::string relative;
    if (restructure) {
      relative = joined(restructure_pieces(rendered, ext));
      move.to = join(root, relative);
    } else {
      relative = name_component(rendered, ext);
      move.to = join(folder_of(file.path), relative);
    }
    // Tests the relative part because the joined path isn't empty even without a name: "/m" and ""
    // give "/m/".
    if (relative.empty()) {
      move.issues.push_back({PlanIssue::Kind::Empty, {}, 0});
    } else if (const auto n = char_count(text::trim(move.to)); n > max_target_chars) {
      move.issues.push_back({PlanIssue::Kind::TooLong, {}, n});
    }
    move.unchanged = comparison_key(move.to) == comparison_key(move.from);
    plan.moves.push_back(std::move(move));
  }

  // Unchanged files count neither as targets nor as sources; a move onto one of their paths is
  // left to the disk check below.
  std::unordered_map<std::string, std::size_t> targets;
  std::unordered_set<std::string> sources;
  for (const auto& m : plan.moves) {
    if (m.unchanged) continue;
    ++targets[comparison_key(m.to)];
    sources.insert(comparison_key(m.from));
  }
  for (auto& m : plan.moves) {
    if (m.unchanged) continue;
    const auto key = comparison_key(m.to);
    // Each move gets at most one of these issues. For a to b and b to c, the first is a Chain; the
    // disk check comes last because b still exists and would otherwise make it Occupied.
    if (targets[key] > 1)
      m.issues.push_back({PlanIssue::Kind::Collision, {}, 0});
    else if (sources.contains(key))
      m.issues.push_back({PlanIssue::Kind::Chain, {}, 0});
    else if (occupied(m.to))
      m.issues.push_back({PlanIssue::Kind::Occupied, {}, 0});
  }
  return plan;
}

// Works in rounds, releasing the moves whose target is no longer a pending source. For a to b and
// b to c, the first round emits b to c and the second a to b. A pair whose two paths have the same
// key waits on itself and fails, so unchanged files must be left out. Shared targets aren't
// detected here; plan_moves marks them as Collision.
Result<std::vector<MovePair>> order_moves(const std::vector<MovePair>& moves) {
  std::vector<std::size_t> pending(moves.size());
  for (std::size_t i = 0; i < moves.size(); ++i) pending[i] = i;
  std::vector<MovePair> ordered;
  ordered.reserve(moves.size());
  while (!pending.empty()) {
    std::unordered_set<std::string> sources;
    // Rebuilt each round; a source released in this round frees its name for the next.
    for (auto i : pending) sources.insert(comparison_key(moves[i].first));
    std::vector<std::size_t> waiting;
    const auto before = ordered.size();
    for (auto i : pending) {
      if (sources.contains(comparison_key(moves[i].second)))
        waiting.push_back(i);
      else
        ordered.push_back(moves[i]);
    }
    // Without progress the next round would be identical, so this also guarantees that the loop
    // ends. Swapping a and b stops here with a count of 2.
    if (ordered.size() == before)
      return fail(std::to_string(waiting.size()) +
                  " fichiers forment une permutation circulaire. Renommez-les en deux fois.");
    pending = std::move(waiting);
  }
  return ordered;
}

}  // namespace kal::core::tag_pattern
