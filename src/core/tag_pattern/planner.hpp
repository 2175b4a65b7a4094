#pragma once
// The rename planner: each file's target from a parsed pattern and its tags,
// in its own folder (rename) or below a root (restructure), with the
// problems that block a move; and the order in which moves never land on a
// file that has still to leave. Pure apart from plan_moves' status queries
// of the targets (lstat); any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tag_pattern/pattern.hpp"
#include "platform/result.hpp"

namespace kal::core::tag_pattern {

// One file to plan: its path as received and its field values ("ext" set
// from the path).
struct FileInput {
  std::string path;
  Values values;
};

struct PlanIssue {
  enum class Kind { MissingFields, Collision, Occupied, Chain, TooLong, Empty };
  Kind kind;
  std::vector<std::string> missing;  // MissingFields: "albumartist|artist", sorted
  std::size_t length = 0;            // TooLong: the character count

  std::string_view code() const;
};

struct PlannedMove {
  std::string from;
  std::string to;
  std::vector<PlanIssue> issues;
  bool unchanged = false;
};

struct MovePlan {
  std::vector<PlannedMove> moves;  // one per input, in input order
};

// Targets longer than this (characters, trimmed) are "too_long".
inline constexpr std::size_t max_target_chars = 260;

// The extension of a path for {ext}: after its last ".", empty when there is
// none or it holds a separator.
std::string extension_of(std::string_view path);

// The text after the last "/" or "\" (the whole path without one).
std::string file_name(std::string_view path);

// `relative` placed in `dir`, with dir's separator style. An empty folder
// gives `relative`; the root ("/", "\\", "///") gives "/" + relative.
std::string join(std::string_view dir, std::string_view relative);

// The key paths are compared by: every "\" made "/".
std::string comparison_key(std::string_view path);

// A file name made by component(), its extension kept when the cut to 255
// bytes would drop it: the stem is cut instead.
std::string name_component(std::string_view rendered, std::string_view extension);

MovePlan plan_moves(const std::vector<FileInput>& files, const std::vector<Token>& pattern,
                    const std::string& root, bool restructure);

using MovePair = std::pair<std::string, std::string>;

// The pairs in passes: each pass takes, in input order, the pairs whose
// target is no pending pair's source. Error: "{n} fichiers forment une
// permutation circulaire. Renommez-les en deux fois.".
Result<std::vector<MovePair>> order_moves(const std::vector<MovePair>& moves);

}  // namespace kal::core::tag_pattern
