#pragma once
// The rule model of smart playlists and mixes, its one JSON form, and its
// translation into the WHERE condition and ORDER BY / LIMIT tail of one
// SQLite statement. Everything here is pure and thread-safe.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::smart_playlist {

// How the children of a group combine: AND (all) or OR (any).
enum class Match { All, Any };

// The operators, in their fixed order.
enum class Op {
  Contains,
  NotContains,
  Is,
  IsNot,
  StartsWith,
  EndsWith,
  IsEmpty,
  IsNotEmpty,
  Eq,
  Neq,
  Gt,
  Gte,
  Lt,
  Lte,
  Between,
  Before,
  After,
  InLast,
  NotInLast,
  IsTrue,
  IsFalse,
  InTopPlayed,
};

inline constexpr std::size_t op_count = 22;

// The JSON name ("not_contains") and the French label ("ne contient pas").
std::string_view op_name(Op op);
std::string_view op_label(Op op);
// The operator named exactly `name` (case-sensitive), or none.
std::optional<Op> op_from_name(std::string_view name);

// The operand of `between`, in the order given.
struct Pair {
  double first = 0;
  double second = 0;
  bool operator==(const Pair&) const = default;
};

// Text kept exactly as received, any JSON number, or a pair of numbers.
using Value = std::variant<std::string, double, Pair>;

struct Rule {
  std::string field;  // a field key (field.hpp); not checked by the reader
  Op op = Op::Contains;
  std::optional<Value> value;
  bool operator==(const Rule&) const = default;
};

struct Node;

struct Group {
  Match match = Match::All;
  std::vector<Node> rules;  // in the order given; may be empty
  bool operator==(const Group&) const;
};

// A nested group or a leaf rule.
struct Node {
  std::variant<Group, Rule> item;
  bool operator==(const Node&) const = default;
};

inline bool Group::operator==(const Group&) const = default;

struct Limit {
  std::optional<std::int64_t> count;  // caps only above 0
  std::optional<std::string> sort;    // a field key or "random"
  bool desc = false;
  bool operator==(const Limit&) const = default;
};

struct SmartRules {
  Group root;  // its match and rules sit in the top-level object
  std::optional<Limit> limit;
  bool operator==(const SmartRules&) const = default;
};

// Nodes deeper than this below the root match neither a group nor a rule,
// so a hostile input cannot exhaust the stack.
inline constexpr int max_read_depth = 64;

namespace smart_rules {

// Reads stored JSON text. A key given twice at any depth is refused; the
// error is the JSON reader's message. Nothing partial is returned.
Result<SmartRules> from_json(std::string_view text);

// The same reading rules over an already parsed value (a command's `rules`).
Result<SmartRules> from_value(const nlohmann::ordered_json& value);

// Compact JSON text: keys match, rules, limit; a rule's value is always
// present (null when absent); non-finite numbers are written as null.
std::string to_json(const SmartRules& rules);

}  // namespace smart_rules

// For platform::json::read<SmartRules>.
Result<SmartRules> read_json(const nlohmann::ordered_json& value, std::type_identity<SmartRules>);

// One placeholder value, in the order of the `?` of the text.
using Bind = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A compiled fragment of the statement.
struct Compiled {
  std::string sql;
  std::vector<Bind> binds;
  bool operator==(const Compiled&) const = default;
};

namespace rules {

inline constexpr std::size_t max_rules = 100;
inline constexpr int max_depth = 3;  // group levels below the root
// SQLite refuses longer LIKE patterns at every run.
inline constexpr std::size_t max_pattern_bytes = 50000;

// The condition of the root group ("1=1" when empty), or the first failure
// as French text. The rule count is checked before anything is compiled.
Result<Compiled> build_where(const SmartRules& rules);

// " ORDER BY …" and " LIMIT n" from the limit block; empty without one.
// Fails only on an unknown sort key.
Result<Compiled> build_order(const SmartRules& rules);

// Leaf rules of `nodes`, counted through every nested group.
std::size_t count_rules(const std::vector<Node>& nodes);

// One group at `level` (root 0), its binds appended to `binds`.
Result<std::string> group_sql(const Group& group, std::vector<Bind>& binds, int level);

// The operand as text: text unchanged, a number in its shortest decimal form
// without exponent.
Result<std::string> text_value(const std::optional<Value>& value, Op op);

// The operand as a number: a number as is, a text trimmed, "," read as ".".
Result<double> number_value(const std::optional<Value>& value, Op op);

// "\" doubled, then "%" and "_" escaped with "\".
std::string escape_like(std::string_view text);

}  // namespace rules

}  // namespace kal::core::smart_playlist
