/*
 * Reads smart-playlist rules from JSON into a tree, writes them back, and compiles them into
 * parameterised SQLite fragments. Reading goes from from_json through from_value to read_group,
 * read_nodes and read_node, which recurse down the tree and check its shape only. Compiling is a
 * separate pass: build_where walks the tree through group_sql and rule_sql, where field keys,
 * operand types and the nesting limit are checked and failures are worded in French. Rule operands
 * never enter the SQL text; they travel in a list of binds whose order must match the `?` marks.
 */
#include "core/smart_playlist/rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "core/smart_playlist/field.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"

namespace kal::core::smart_playlist {
namespace {

using platform::json::Json;

// `name` is what op_from_name matches and node_json writes, so renaming one makes JSON stored
// under the old name unreadable; `label` goes into the error messages. A row left out of the table
// below still compiles and shifts the operators after it, so a new operator needs its row at the
// same position as in Op.
struct OpText {
  std::string_view name;
  std::string_view label;
};

// Indexed by the value of Op.
constexpr std::array<OpText, op_count> op_texts{{
    {"contains", "contient"},
    {"not_contains", "ne contient pas"},
    {"is", "est"},
    {"is_not", "n'est pas"},
    {"starts_with", "commence par"},
    {"ends_with", "finit par"},
    {"is_empty", "est vide"},
    {"is_not_empty", "n'est pas vide"},
    {"eq", "égal à"},
    {"neq", "différent de"},
    {"gt", "supérieur à"},
    {"gte", "au moins"},
    {"lt", "inférieur à"},
    {"lte", "au plus"},
    {"between", "entre"},
    {"before", "avant le"},
    {"after", "après le"},
    {"in_last", "dans les N derniers jours"},
    {"not_in_last", "pas depuis N jours"},
    {"is_true", "est vrai"},
    {"is_false", "est faux"},
    {"in_top_played", "parmi les N plus écoutés"},
}};

// Serves reading only: group_json spells the two names itself, so a change here must be made there
// too.
constexpr std::array<std::pair<std::string_view, Match>, 2> match_names{
    {{"all", Match::All}, {"any", Match::Any}}};

// ---- reading ----

const Json* member(const Json& object, std::string_view key) {
  // A member holding null gives a pointer to that null, not nullptr, so callers for which null
  // means absent test is_null as well.
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<Match> read_match(const Json& object) {
  const Json* value = member(object, "match");
  if (value == nullptr) return fail(platform::json::missing_field("match"));
  return platform::json::read_variant(*value, match_names);
}

// Declared early because read_group, read_nodes and read_node call one another. The depth grows by
// one in read_nodes alone.
Result<std::vector<Node>> read_nodes(const Json& object, int depth);

// Absent or null is no value; a boolean, object, other array or non-finite
// number is refused (the message is replaced by the caller's).
Result<std::optional<Value>> read_value(const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<Value>();
  if (value->is_string()) return std::optional<Value>(value->get<std::string>());
  if (value->is_number()) {
    // Integers become doubles too, so they are exact only up to 2^53.
    const double number = value->get<double>();
    if (std::isfinite(number)) return std::optional<Value>(number);
    return fail(platform::json::invalid_value(*value, "a finite number"));
  }
  // The order is kept as given: [10, 3] stays {10, 3}, and the between operator sorts the two when
  // it compiles.
  if (value->is_array() && value->size() == 2 && (*value)[0].is_number() && (*value)[1].is_number()) {
    const Pair pair{(*value)[0].get<double>(), (*value)[1].get<double>()};
    if (std::isfinite(pair.first) && std::isfinite(pair.second)) return std::optional<Value>(pair);
  }
  return fail(platform::json::invalid_type(*value, "a string, a number or two numbers"));
}

Result<Group> read_group(const Json& object, int depth) {
  auto match = read_match(object);
  if (!match) return fail(std::move(match.error()));
  auto nodes = read_nodes(object, depth);
  if (!nodes) return fail(std::move(nodes.error()));
  return Group{*match, std::move(*nodes)};
}

// Fails without a message because read_node words its own, and writes `out` only on success.
// Whether the value suits the operator is not checked here: `between` with a text value reads fine
// and is refused later by rule_sql.
bool read_rule(const Json& object, Rule& out) {
  const Json* field = member(object, "field");
  const Json* op = member(object, "op");
  if (field == nullptr || !field->is_string() || op == nullptr || !op->is_string()) return false;
  auto parsed = op_from_name(op->get_ref<const std::string&>());
  if (!parsed) return false;
  auto value = read_value(member(object, "value"));
  if (!value) return false;
  out = Rule{field->get<std::string>(), *parsed, std::move(*value)};
  return true;
}

// One element of a `rules` array at `depth` (children of the root are 1).
Result<Node> read_node(const Json& element, int depth) {
  // The group reading comes first, so an object valid as both is a group. The depth test precedes
  // any recursion: a group at depth 64 is still read, but a child inside it, at 65, is refused.
  if (depth <= max_read_depth && element.is_object()) {
    if (auto group = read_group(element, depth)) return Node{std::move(*group)};
    Rule rule;
    if (read_rule(element, rule)) return Node{std::move(rule)};
  }
  // The inner error is dropped at each level on the way up, so a bad rule deep in the tree is
  // reported against the child of the root that contains it.
  return fail(platform::json::invalid_value(element, "a group or a rule"));
}

// The `rules` member of a group object at `depth - 1`.
Result<std::vector<Node>> read_nodes(const Json& object, int depth) {
  const Json* value = member(object, "rules");
  if (value == nullptr) return fail(platform::json::missing_field("rules"));
  if (!value->is_array()) return fail(platform::json::invalid_type(*value, "a sequence"));
  std::vector<Node> nodes;
  nodes.reserve(value->size());
  for (const Json& element : *value) {
    auto node = read_node(element, depth + 1);
    if (!node) return fail(std::move(node.error()));
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// Members left out keep the defaults of Limit: no count, no sort, ascending. A count of zero or
// below is accepted here and simply adds no cap in build_order.
Result<std::optional<Limit>> read_limit(const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<Limit>();
  if (!value->is_object()) return fail(platform::json::invalid_type(*value, "struct Limit"));
  Limit limit;
  if (const Json* count = member(*value, "count")) {
    auto read = platform::json::read<std::optional<std::int64_t>>(*count);
    if (!read) return fail(std::move(read.error()));
    limit.count = *read;
  }
  if (const Json* sort = member(*value, "sort")) {
    auto read = platform::json::read<std::optional<std::string>>(*sort);
    if (!read) return fail(std::move(read.error()));
    limit.sort = std::move(*read);
  }
  if (const Json* desc = member(*value, "desc")) {
    auto read = platform::json::read<bool>(*desc);
    if (!read) return fail(std::move(read.error()));
    limit.desc = *read;
  }
  return std::optional<Limit>(std::move(limit));
}

// ---- writing ----

Json number_json(double value) {
  // JSON has no NaN or infinity. The reader lets neither through, so this matters for rules built
  // in code.
  if (std::isfinite(value)) return value;
  return nullptr;
}

Json group_json(const Group& group);

Json node_json(const Node& node) {
  if (const auto* group = std::get_if<Group>(&node.item)) return group_json(*group);
  const Rule& rule = std::get<Rule>(node.item);
  Json out = Json::object();
  out["field"] = rule.field;
  out["op"] = op_name(rule.op);
  Json value = nullptr;
  if (rule.value) {
    if (const auto* text = std::get_if<std::string>(&*rule.value))
      value = *text;
    else if (const auto* number = std::get_if<double>(&*rule.value))
      value = number_json(*number);
    else {
      const Pair& pair = std::get<Pair>(*rule.value);
      value = Json::array({number_json(pair.first), number_json(pair.second)});
    }
  }
  out["value"] = std::move(value);
  return out;
}

Json group_json(const Group& group) {
  Json nodes = Json::array();
  for (const Node& node : group.rules) nodes.push_back(node_json(node));
  Json out = Json::object();
  // The object keeps insertion order, so the order of these assignments is the order of the keys
  // in the text.
  out["match"] = group.match == Match::All ? "all" : "any";
  out["rules"] = std::move(nodes);
  return out;
}

// ---- compiling ----

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // One pass from left to right: text just inserted is not searched again, so a replacement
  // containing `from` is harmless. `from` must not be empty, or the search would never advance.
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

Bind number_bind(double value) {
  // SQLite stores a NaN REAL as NULL: say so.
  if (std::isnan(value)) return nullptr;
  return value;
}

std::string guillemets(std::string_view text) {
  return "« " + std::string(text) + " »";
}

std::string needs_value(Op op) {
  return "L'opérateur " + guillemets(op_label(op)) + " attend une valeur.";
}

std::string needs_number(Op op) {
  return "L'opérateur " + guillemets(op_label(op)) + " attend un nombre.";
}

// Rust-like decimal reading: optional sign, digits, fraction, exponent, and
// inf / infinity / nan in any case; an overflow reads as infinity.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes a leading minus but no plus, so the sign is handled here for both.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // With one sign removed, from_chars would still accept a second minus, as in "+-5", and it also
  // reads the "nan(...)" form; both are refused here.
  if (text.empty() || text[0] == '+' || text[0] == '-' || text.find('(') != std::string_view::npos) return {};
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Must come before the range check: from_chars moves `end` past the whole number even when it
  // overflows, so trailing characters, as in "1e400x", are still caught.
  if (end != text.data() + text.size()) return {};
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves `value` untouched when out of range, so the sign of the exponent decides:
    // "1e-400" gives 0 and "1e400" gives infinity.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    return {};
  }
  return negative ? -value : value;
}

std::string_view trim(std::string_view text) {
  // ASCII spaces only; a no-break space stays and makes the number unreadable.
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The operator's SQL with {F} in place of the field expression.
Result<std::string> rule_sql(const Rule& rule, std::vector<Bind>& binds) {
  // Nothing is added to `binds` until the field and the operand have both been accepted, so a
  // refused rule leaves the list as it found it.
  auto resolved = field::resolve(rule.field);
  if (!resolved) return fail("Champ inconnu : " + guillemets(rule.field) + ".");

  std::string text;
  std::vector<Bind> operands;
  const auto pattern = [&](std::string_view before, std::string_view after) -> Result<void> {
    auto value = rules::text_value(rule.value, rule.op);
    if (!value) return fail(std::move(value.error()));
    // Only the operand is escaped; the wildcards around it stay active. Contains with "50%" gives
    // `%50\%%`, which finds the literal text 50%.
    const std::string escaped = std::string(before) + rules::escape_like(*value) + std::string(after);
    // The column side goes through kal_lower, so the pattern must be lowered as well. The size is
    // tested afterwards because lowering can change the number of bytes, and it includes the
    // escapes and wildcards.
    std::string lowered = platform::icu::to_lower(escaped);
    if (lowered.size() > rules::max_pattern_bytes)
      return fail("Texte trop long pour une recherche (maximum " + std::to_string(rules::max_pattern_bytes) +
                  " octets).");
    operands.emplace_back(std::move(lowered));
    return {};
  };
  const auto number = [&]() -> Result<void> {
    auto value = rules::number_value(rule.value, rule.op);
    if (!value) return fail(std::move(value.error()));
    operands.push_back(number_bind(*value));
    return {};
  };
  const auto plain = [&]() -> Result<void> {
    auto value = rules::text_value(rule.value, rule.op);
    if (!value) return fail(std::move(value.error()));
    operands.emplace_back(std::move(*value));
    return {};
  };
  // COALESCE makes a missing field an empty text. Without it NULL NOT LIKE would yield NULL, and
  // tracks lacking the field would drop out of not_contains and is_not.
  constexpr std::string_view like = "kal_lower(COALESCE({F}, '')) LIKE ? ESCAPE '\\'";
  constexpr std::string_view not_like = "kal_lower(COALESCE({F}, '')) NOT LIKE ? ESCAPE '\\'";
  const auto compare = [&](std::string_view cmp) {
    // CAST reads text without a leading number as 0. A NULL field stays NULL, so such a track
    // satisfies no comparison, not even `<>`.
    text = "CAST({F} AS REAL) " + std::string(cmp) + " ?";
    return number();
  };

  // Stays as built for the operators that take no operand, which the check after the switch treats
  // as success.
  Result<void> operand;
  switch (rule.op) {
    case Op::Contains:
      text = like, operand = pattern("%", "%");
      break;
    case Op::NotContains:
      text = not_like, operand = pattern("%", "%");
      break;
    case Op::Is:
      // LIKE without wildcards is equality regardless of case, since both sides are lowered.
      text = like, operand = pattern("", "");
      break;
    case Op::IsNot:
      text = not_like, operand = pattern("", "");
      break;
    case Op::StartsWith:
      text = like, operand = pattern("", "%");
      break;
    case Op::EndsWith:
      text = like, operand = pattern("%", "");
      break;
    case Op::IsEmpty:
      text = "({F} IS NULL OR TRIM(CAST({F} AS TEXT)) = '')";
      break;
    case Op::IsNotEmpty:
      text = "({F} IS NOT NULL AND TRIM(CAST({F} AS TEXT)) <> '')";
      break;
    case Op::Eq:
      operand = compare("=");
      break;
    case Op::Neq:
      operand = compare("<>");
      break;
    case Op::Gt:
      operand = compare(">");
      break;
    case Op::Gte:
      operand = compare(">=");
      break;
    case Op::Lt:
      operand = compare("<");
      break;
    case Op::Lte:
      operand = compare("<=");
      break;
    case Op::Between: {
      const Pair* pair = rule.value ? std::get_if<Pair>(&*rule.value) : nullptr;
      if (pair == nullptr) return fail("L'opérateur « entre » attend deux valeurs.");
      text = "CAST({F} AS REAL) BETWEEN ? AND ?";
      // BETWEEN matches nothing when its low bound is above the high one, so {10, 3} is bound as 3
      // and 10.
      operands.push_back(number_bind(std::min(pair->first, pair->second)));
      operands.push_back(number_bind(std::max(pair->first, pair->second)));
      break;
    }
    case Op::Before:
      // The operand is compared as plain text, neither lowered nor escaped, so dates sort
      // correctly only if written in the same year-first form as the column.
      text = "({F} IS NOT NULL AND {F} < ?)", operand = plain();
      break;
    case Op::After:
      text = "({F} IS NOT NULL AND {F} > ?)", operand = plain();
      break;
    // The threshold as a subquery: computed once per statement, not per row.
    case Op::InLast:
      // A value of 30 is bound as a real, so the modifier becomes '-30.0 days', which SQLite
      // accepts.
      text = "({F} IS NOT NULL AND {F} >= (SELECT datetime('now', '-' || ? || ' days')))", operand = number();
      break;
    case Op::NotInLast:
      // A NULL date counts as not recent, so tracks without one match here, unlike in in_last.
      text = "({F} IS NULL OR {F} < (SELECT datetime('now', '-' || ? || ' days')))", operand = number();
      break;
    case Op::IsTrue:
      text = "COALESCE({F}, 0) = 1";
      break;
    case Op::IsFalse:
      // A missing value counts as false, so each track with NULL, 0 or 1 matches exactly one of
      // is_true and is_false.
      text = "COALESCE({F}, 0) = 0";
      break;
    case Op::InTopPlayed: {
      auto n = rules::number_value(rule.value, rule.op);
      if (!n) return fail(std::move(n.error()));
      // A whole rank: finite, at least 1, truncated toward zero.
      if (!std::isfinite(*n) || *n < 1) return fail("Le classement demande au moins un rang.");
      // This literal rounds up to 2^63, one past the largest int64, and casting a double that big
      // is undefined. Such ranks are clamped; 2.9 becomes 2.
      constexpr double top = 9223372036854775807.0;
      operands.emplace_back(*n >= top ? std::numeric_limits<std::int64_t>::max()
                                      : static_cast<std::int64_t>(*n));
      // The inner FROM declares the same aliases again, so the second {F} reads the subquery's
      // rows while the first reads the outer track. Ranking therefore covers the whole library,
      // not just tracks passing the other rules. HAVING keeps missing or blank values from taking
      // up a rank.
      text =
          "{F} IN (SELECT v FROM (SELECT {F} AS v, SUM(COALESCE(lt.play_count, 0)) AS ecoutes " +
          std::string(field::track_source) +
          " GROUP BY v HAVING v IS NOT NULL AND TRIM(CAST(v AS TEXT)) <> '' ORDER BY ecoutes DESC LIMIT ?))";
      break;
    }
  }
  if (!operand) return fail(std::move(operand.error()));

  // Every {F} comes before the operand's placeholders.
  if (resolved->bind)
    for (std::size_t i = occurrences(text, "{F}"); i > 0; --i) binds.emplace_back(*resolved->bind);
  // For `before` on a field with bind X and operand V, {F} occurs twice, so the list gains X, X,
  // V.
  for (Bind& bind : operands) binds.push_back(std::move(bind));
  // Comes last because the count above needs the {F} marks still in place.
  return replace_all(text, "{F}", resolved->expression);
}

}  // namespace

// No range check: `op` must be one of the enumerators. The views point to literals and stay valid
// for the whole run.
std::string_view op_name(Op op) {
  return op_texts[static_cast<std::size_t>(op)].name;
}

std::string_view op_label(Op op) {
  return op_texts[static_cast<std::size_t>(op)].label;
}

std::optional<Op> op_from_name(std::string_view name) {
  for (std::size_t i = 0; i < op_texts.size(); ++i)
    if (op_texts[i].name == name) return static_cast<Op>(i);
  return std::nullopt;
}

namespace smart_rules {

Result<SmartRules> from_json(std::string_view text) {
  auto value = platform::json::parse(text);
  if (!value) return fail(std::move(value.error()));
  return from_value(*value);
}

// The root must be a group, and its own errors pass through unchanged, so a missing top-level
// `match` is reported as such.
Result<SmartRules> from_value(const Json& value) {
  if (!value.is_object()) return fail(platform::json::invalid_type(value, "struct SmartRules"));
  auto root = read_group(value, 0);
  if (!root) return fail(std::move(root.error()));
  auto limit = read_limit(member(value, "limit"));
  if (!limit) return fail(std::move(limit.error()));
  return SmartRules{std::move(*root), std::move(*limit)};
}

std::string to_json(const SmartRules& rules) {
  Json out = group_json(rules.root);
  if (rules.limit) {
    Json limit = Json::object();
    limit["count"] = rules.limit->count;
    limit["sort"] = rules.limit->sort;
    limit["desc"] = rules.limit->desc;
    out["limit"] = std::move(limit);
  } else {
    out["limit"] = nullptr;
  }
  // Invalid UTF-8 in a field or value is replaced; the default handler would throw. Accented
  // letters are written as they are, not as escapes.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace smart_rules

Result<SmartRules> read_json(const Json& value, std::type_identity<SmartRules>) {
  return smart_rules::from_value(value);
}

namespace rules {

// Groups themselves count for nothing, so max_rules does not bound the number of empty groups.
std::size_t count_rules(const std::vector<Node>& nodes) {
  std::size_t count = 0;
  for (const Node& node : nodes) {
    if (const auto* group = std::get_if<Group>(&node.item))
      count += count_rules(group->rules);
    else
      ++count;
  }
  return count;
}

Result<std::string> group_sql(const Group& group, std::vector<Bind>& binds, int level) {
  // Tested before the empty case, so even an empty group at level 4 is refused. The reader accepts
  // much deeper trees, which therefore load but do not compile.
  if (level > max_depth)
    return fail("Groupes imbriqués trop profondément (maximum " + std::to_string(max_depth) + ").");
  // An empty group is always true: it changes nothing under All, but makes a whole Any parent
  // true.
  if (group.rules.empty()) return std::string("1=1");
  const std::string_view joiner = group.match == Match::All ? " AND " : " OR ";
  // The parentheses keep OR inside its group, as AND binds tighter: All of a and Any of b, c gives
  // "(a AND (b OR c))".
  std::string text = "(";
  bool first = true;
  for (const Node& node : group.rules) {
    Result<std::string> part;
    if (const auto* child = std::get_if<Group>(&node.item))
      part = group_sql(*child, binds, level + 1);
    else
      part = rule_sql(std::get<Rule>(node.item), binds);
    if (!part) return fail(std::move(part.error()));
    if (!first) text += joiner;
    text += *part;
    first = false;
  }
  text += ")";
  return text;
}

Result<Compiled> build_where(const SmartRules& rules) {
  const std::size_t count = count_rules(rules.root.rules);
  if (count > max_rules)
    return fail("Trop de règles (" + std::to_string(count) + ", maximum " + std::to_string(max_rules) + ").");
  Compiled out;
  // Children are visited in the order their text is joined, which keeps the binds in step with the
  // `?` marks. On failure the partly filled list is discarded with `out`.
  auto text = group_sql(rules.root, out.binds, 0);
  if (!text) return fail(std::move(text.error()));
  out.sql = std::move(*text);
  return out;
}

Result<Compiled> build_order(const SmartRules& rules) {
  Compiled out;
  if (!rules.limit) return out;
  const Limit& limit = *rules.limit;
  if (limit.sort) {
    // Tested before the catalogue, so "random" is never looked up as a field key; `desc` has no
    // effect on it.
    if (*limit.sort == "random") {
      out.sql = " ORDER BY RANDOM()";
    } else {
      auto resolved = field::resolve(*limit.sort);
      if (!resolved) return fail("Champ de tri inconnu : " + guillemets(*limit.sort) + ".");
      const std::string& f = resolved->expression;
      // `IS NULL` yields 0 or 1 and sorts first, so tracks lacking the field come last in both
      // directions.
      out.sql = " ORDER BY (" + f + " IS NULL), " + f + (limit.desc ? " DESC" : " ASC");
      // The expression stands twice in the clause, so its bind is needed twice.
      if (resolved->bind) out.binds.assign(2, *resolved->bind);
    }
  }
  // Independent of the sort: a count alone gives just " LIMIT 25". It is an integer, so writing it
  // into the text is harmless.
  if (limit.count && *limit.count > 0) out.sql += " LIMIT " + std::to_string(*limit.count);
  return out;
}

Result<std::string> text_value(const std::optional<Value>& value, Op op) {
  if (value) {
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    if (const auto* number = std::get_if<double>(&*value)) {
      // Enough for any finite double in fixed form, which takes under 330 characters, so the
      // conversion's error code is not looked at. 2020.0 becomes "2020".
      char buffer[400];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed).ptr;
      return std::string(buffer, end);
    }
  }
  return fail(needs_value(op));
}

Result<double> number_value(const std::optional<Value>& value, Op op) {
  if (value) {
    if (const auto* number = std::get_if<double>(&*value)) return *number;
    if (const auto* text = std::get_if<std::string>(&*value)) {
      std::string decimal(trim(*text));
      // " 3,5 " reads as 3.5, while "1,234.5" ends up with two points and is refused. The message
      // quotes the text as entered.
      std::replace(decimal.begin(), decimal.end(), ',', '.');
      if (auto parsed = parse_decimal(decimal)) return *parsed;
      return fail(guillemets(*text) + " n'est pas un nombre.");
    }
  }
  return fail(needs_number(op));
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped in the same pass, so the ones added here are not doubled again.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace rules

}  // namespace kal::core::smart_playlist
