// Smart-playlist rules: the JSON reader and writer, the field catalogue and
// vocabulary, and the compiler's SQL text and binds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/smart_playlist/field.hpp"
#include "core/smart_playlist/rules.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/db/query.hpp"
#include "platform/json/json.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace sp = kal::core::smart_playlist;
using sp::Bind;
using sp::Compiled;
using sp::Group;
using sp::Limit;
using sp::Match;
using sp::Node;
using sp::Op;
using sp::Pair;
using sp::Rule;
using sp::SmartRules;

// Reads text that is expected to be valid. A refusal is recorded as a failure and an empty model
// is returned, so the calling test goes on to its comparison.
sp::SmartRules read(std::string_view text) {
  auto rules = sp::smart_rules::from_json(text);
  EXPECT_TRUE(rules.has_value()) << text << " → " << rules.error();
  return rules ? *rules : SmartRules{};
}

// A root group of `match` holding one rule.
std::string one_rule(std::string_view field, std::string_view op, std::string_view value) {
  // The value is pasted in as raw JSON, so a string has to bring its own quotes: [3,1] gives a
  // pair, "12" with quotes a string and 4 without them a number.
  return R"({"match":"all","rules":[{"field":")" + std::string(field) + R"(","op":")" + std::string(op) +
         R"(","value":)" + std::string(value) + "}]}";
}

Rule rule(std::string field, Op op, std::optional<sp::Value> value = std::nullopt) {
  return Rule{std::move(field), op, std::move(value)};
}

SmartRules root_of(std::vector<Node> nodes, Match match = Match::All) {
  return SmartRules{Group{match, std::move(nodes)}, std::nullopt};
}

// `levels` groups nested inside the root, the innermost holding one rule.
SmartRules nested(int levels) {
  // The root does not count as a level. nested(3) is root, group, group, group, rule and is the
  // deepest form the compiler accepts; nested(4) is the shallowest it refuses.
  Node inner{rule("title", Op::IsNotEmpty)};
  for (int i = 0; i < levels; ++i) inner = Node{Group{Match::All, {std::move(inner)}}};
  return root_of({std::move(inner)});
}

// The one message for a child object that reads neither as a group nor as a rule. A wrong
// operator, a missing operator and a value of the wrong shape all end here, without naming the
// cause.
const std::string element_error = "invalid value: map, expected a group or a rule";

// Checks which texts the reader takes and the exact message for those it refuses. Errors inside a
// child mostly collapse into element_error, but a duplicate key and a number too large for a
// double keep their own messages even there.
TEST(SmartRules, ReadingAcceptsAndRefuses) {
  struct Case {
    std::string input;
    std::optional<std::string> error;  // none: it reads
  };
  // Accepted input is looser than the model: unknown keys such as "id" and "other" are ignored, a
  // missing value is allowed, and a pair may be in descending order. Counts are strict: 10.0 is
  // refused although it is whole, and 9223372036854775808 is one more than an i64 holds.
  const Case cases[] = {
      {R"({"match":"all","rules":[]})", {}},
      {R"({"match":"any","rules":[],"limit":null})", {}},
      {R"({"match":"all","rules":[],"limit":{}})", {}},
      {one_rule("year", "between", "[3,1]"), {}},
      {one_rule("title", "contains", R"("12")"), {}},
      {one_rule("title", "is_empty", "null"), {}},
      {R"({"match":"all","rules":[{"field":"title","op":"is_empty"}]})", {}},
      {R"({"match":"all","rules":[{"id":7,"field":"title","op":"is","value":"a"}]})", {}},
      {R"({"match":"all","rules":[{"match":"any","rules":[],"field":"title","op":"is"}]})", {}},
      {R"({"match":"all","rules":[],"other":[1,2]})", {}},
      {R"([])", "invalid type: sequence, expected struct SmartRules"},
      {R"("x")", "invalid type: string \"x\", expected struct SmartRules"},
      {R"({"rules":[]})", "missing field `match`"},
      {R"({"match":"all"})", "missing field `rules`"},
      {R"({"match":"ALL","rules":[]})", "unknown variant `ALL`, expected `all` or `any`"},
      {R"({"match":"all","rules":{}})", "invalid type: map, expected a sequence"},
      {R"({"match":"all","rules":[],"match":"any"})", "duplicate field `match`"},
      {R"({"match":"all","rules":[{"field":"a","op":"is","field":"b"}]})", "duplicate field `field`"},
      {one_rule("year", "between", "[3]"), element_error},
      {one_rule("year", "between", "[3,1,2]"), element_error},
      {one_rule("year", "between", R"(["3","1"])"), element_error},
      {one_rule("title", "is", "true"), element_error},
      {one_rule("rating", "eq", "1e400"), "number overflow parsing '1e400'"},
      {one_rule("title", "is", "{}"), element_error},
      {one_rule("title", "Contains", R"("a")"), element_error},
      {one_rule("title", "nope", R"("a")"), element_error},
      {R"({"match":"all","rules":[{"field":"title","value":"a"}]})", element_error},
      {R"({"match":"all","rules":[{"match":"all","rules":[{"field":"title","op":"bad"}]}]})", element_error},
      {R"({"match":"all","rules":[3]})", "invalid value: integer `3`, expected a group or a rule"},
      {R"({"match":"all","rules":[],"limit":{"count":10.5}})",
       "invalid type: floating point `10.5`, expected i64"},
      {R"({"match":"all","rules":[],"limit":{"count":10.0}})",
       "invalid type: floating point `10.0`, expected i64"},
      {R"({"match":"all","rules":[],"limit":{"count":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"match":"all","rules":[],"limit":{"sort":3}})", "invalid type: integer `3`, expected a string"},
      {R"({"match":"all","rules":[],"limit":{"desc":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"match":"all","rules":[],"limit":[]})", "invalid type: sequence, expected struct Limit"},
  };
  for (const Case& c : cases) {
    auto rules = sp::smart_rules::from_json(c.input);
    if (!c.error) {
      EXPECT_TRUE(rules.has_value()) << c.input << " → " << rules.error();
    } else {
      // Stops the test here, because error() may be asked for only when the result holds no value.
      ASSERT_FALSE(rules.has_value()) << c.input;
      EXPECT_EQ(rules.error(), *c.error) << c.input;
    }
  }
}

TEST(SmartRules, ReadingBuildsTheModel) {
  // The pair keeps the order it was written in. Sorting the bounds is left to the compiler, so a
  // saved rule is not altered by being read.
  EXPECT_EQ(read(one_rule("year", "between", "[3,1]")),
            root_of({Node{rule("year", Op::Between, Pair{3, 1})}}));
  // The JSON type decides the value's type: a quoted 12 stays text and is not turned into a
  // number. The next check shows that surrounding spaces are kept as well.
  EXPECT_EQ(read(one_rule("title", "is", R"("12")")),
            root_of({Node{rule("title", Op::Is, std::string("12"))}}));
  EXPECT_EQ(read(one_rule("title", "is", R"(" a ")")),
            root_of({Node{rule("title", Op::Is, std::string(" a "))}}));
  EXPECT_EQ(read(one_rule("rating", "gt", "4")), root_of({Node{rule("rating", Op::Gt, 4.0)}}));
  EXPECT_EQ(read(R"({"match":"any","rules":[],"limit":null})"), root_of({}, Match::Any));
  // Absent limit keys take defaults: no sort and an ascending direction. A null count, as in the
  // following check, means the same as an absent one.
  EXPECT_EQ(read(R"({"match":"all","rules":[],"limit":{"count":5}})").limit, (Limit{5, std::nullopt, false}));
  EXPECT_EQ(read(R"({"match":"all","rules":[],"limit":{"count":null,"sort":"random","desc":true}})").limit,
            (Limit{std::nullopt, "random", true}));
  // Group keys win over rule keys.
  EXPECT_EQ(read(R"({"match":"all","rules":[{"match":"any","rules":[],"field":"title","op":"is"}]})"),
            root_of({Node{Group{Match::Any, {}}}}));
}

// Every model here must survive writing and reading unchanged, including text with quotes,
// backslashes and LIKE wildcards, an empty string value, an empty nested group and a negative
// count. An empty Limit must also stay distinct from no limit at all.
TEST(SmartRules, WriteThenReadGivesTheModelBack) {
  const SmartRules models[] = {
      root_of({}),
      root_of({Node{rule("favorite", Op::IsTrue)}, Node{rule("year", Op::Between, Pair{3, 1})}}, Match::Any),
      SmartRules{Group{Match::All,
                       {Node{rule("title", Op::Contains, std::string("é \"q\" \\ %_"))},
                        Node{Group{Match::Any, {Node{rule("rating", Op::Gte, 2.5)}, Node{Group{}}}}},
                        Node{rule("tag:custom:mood", Op::Is, std::string(""))}}},
                 Limit{25, "play_count", true}},
      SmartRules{Group{}, Limit{}},
      SmartRules{Group{}, Limit{-3, std::nullopt, false}},
  };
  for (const SmartRules& model : models) {
    const std::string text = sp::smart_rules::to_json(model);
    EXPECT_EQ(read(text), model) << text;
  }
  // Pins the written form itself: a rule without a value still gets "value":null, an absent limit
  // is written as null, and whole numbers in a pair keep a decimal part, so 3 becomes 3.0.
  EXPECT_EQ(sp::smart_rules::to_json(models[1]),
            R"({"match":"any","rules":[{"field":"favorite","op":"is_true","value":null},)"
            R"({"field":"year","op":"between","value":[3.0,1.0]}],"limit":null})");
  EXPECT_EQ(sp::smart_rules::to_json(SmartRules{Group{}, Limit{7, "random", false}}),
            R"({"match":"all","rules":[],"limit":{"count":7,"sort":"random","desc":false}})");
  // Non-finite numbers are written as null.
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no infinity. In a pair just the non-finite bound turns into null and the other keeps
  // its number, as in [1.0,null].
  EXPECT_EQ(sp::smart_rules::to_json(root_of(
                {Node{rule("rating", Op::Eq, inf)}, Node{rule("rating", Op::Between, Pair{1, -inf})}})),
            R"({"match":"all","rules":[{"field":"rating","op":"eq","value":null},)"
            R"({"field":"rating","op":"between","value":[1.0,null]}],"limit":null})");
}

// The reader must refuse extreme nesting with an ordinary error and not exhaust the stack. Groups
// and bare arrays are tried separately because they are refused with different messages.
TEST(SmartRules, DeepInputIsRefusedWithoutCrash) {
  constexpr int depth = 100000;
  // Opens the root and then 100000 groups, and closes them in the same number, so the text is
  // well-formed JSON and depth is the sole reason to refuse it.
  std::string groups = R"({"match":"all","rules":[)";
  for (int i = 0; i < depth; ++i) groups += R"({"match":"all","rules":[)";
  for (int i = 0; i < depth; ++i) groups += "]}";
  groups += "]}";
  auto deep = sp::smart_rules::from_json(groups);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), element_error);

  std::string arrays = R"({"match":"all","rules":)";
  // The first bracket is the rules list itself. Its first child is therefore another array, which
  // explains why the message speaks of a sequence where a group or a rule was expected.
  arrays += std::string(depth, '[') + std::string(depth, ']') + "}";
  auto nested_arrays = sp::smart_rules::from_json(arrays);
  ASSERT_FALSE(nested_arrays.has_value());
  EXPECT_EQ(nested_arrays.error(), "invalid value: sequence, expected a group or a rule");

  // The reader's bound: a group at depth 64 reads, one at 65 does not.
  const auto chain = [](int levels) {
    std::string text = R"({"match":"all","rules":[)";
    for (int i = 0; i < levels; ++i) text += R"({"match":"all","rules":[)";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text + "]}";
  };
  auto at_bound = sp::smart_rules::from_json(chain(sp::max_read_depth));
  ASSERT_TRUE(at_bound.has_value());
  // Reading and compiling have separate bounds. A tree at the reader's limit still loads, but the
  // compiler refuses it because it allows three nested levels.
  EXPECT_EQ(sp::rules::build_where(*at_bound).error(), "Groupes imbriqués trop profondément (maximum 3).");
  EXPECT_FALSE(sp::smart_rules::from_json(chain(sp::max_read_depth + 1)).has_value());
}

// Shows how a rule's field key becomes an SQL expression, an optional bind and a kind. Catalogue
// keys must match exactly, including case and spaces, while tag keys take their name from the text
// after the prefix.
TEST(SmartRules, ResolveFields) {
  using sp::Kind;
  using sp::field::Resolved;
  // A custom tag is looked up by name in an array of pairs. The name is compared through a
  // placeholder and never enters the SQL text.
  const std::string custom =
      "(SELECT json_extract(je.value, '$[1]') FROM json_each(json_extract(lt.tags, '$.custom_tags')) je "
      "WHERE json_extract(je.value, '$[0]') = ? LIMIT 1)";
  struct Case {
    std::string key;
    std::optional<Resolved> expected;
  };
  // A double quote is refused in "tag:" keys, where the name sits between double quotes inside a
  // JSON path and would end the label early. After "tag:custom:" it is accepted, since that name
  // is bound as plain text. Dots and brackets stay inside the quoted label, so "a.b[0]" is one key
  // and not a path.
  const Case cases[] = {
      {"title", Resolved{"lt.title", std::nullopt, Kind::Text}},
      {"year", Resolved{"lc.year", std::nullopt, Kind::Text}},
      {"duration", Resolved{"COALESCE(lt.duration, lc.duration)", std::nullopt, Kind::Number}},
      {"file_size", Resolved{"COALESCE(lc.file_size, lf.size)", std::nullopt, Kind::Number}},
      {"last_played_at", Resolved{"lt.last_played_at", std::nullopt, Kind::Date}},
      {"is_available", Resolved{"lf.is_available", std::nullopt, Kind::Bool}},
      {"tag:custom:", Resolved{custom, "", Kind::Text}},
      {"tag:custom:Mood 'x'", Resolved{custom, "Mood 'x'", Kind::Text}},
      {"tag:custom:a\"b", Resolved{custom, "a\"b", Kind::Text}},
      {"tag:", Resolved{"json_extract(lt.tags, ?)", "$.\"\"", Kind::Text}},
      {"tag:custom_tags", Resolved{"json_extract(lt.tags, ?)", "$.\"custom_tags\"", Kind::Text}},
      {"tag:a.b[0]", Resolved{"json_extract(lt.tags, ?)", "$.\"a.b[0]\"", Kind::Text}},
      {"tag:a\"b", std::nullopt},
      {"Title", std::nullopt},
      {" title", std::nullopt},
      {"titles", std::nullopt},
      {"tag", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sp::field::resolve(c.key), c.expected) << c.key;
  // Guards against a catalogue entry that resolve does not find, or finds with another expression
  // or kind.
  for (const sp::FieldInfo& info : sp::field::catalogue()) {
    auto resolved = sp::field::resolve(info.key);
    ASSERT_TRUE(resolved.has_value()) << info.key;
    EXPECT_EQ(resolved->expression, info.expression);
    EXPECT_EQ(resolved->kind, info.kind);
  }
}

// The vocabulary's order and labels are checked as data, so adding, moving or renaming an entry
// has to be matched here.
TEST(SmartRules, VocabularyOrder) {
  kal::platform::json::Json json;
  to_json(json, sp::rule_vocabulary());
  std::string keys;
  for (const auto& f : json["fields"])
    keys += f["key"].get<std::string>() + "/" + f["kind"].get<std::string>() + " ";
  EXPECT_EQ(keys,
            "title/text artist/text album/text album_artist/text genre/text year/text audio_format/text "
            "extension/text filename/text path/text duration/number rating/number play_count/number "
            "track_number/number disc_number/number bitrate/number sample_rate/number bits_per_sample/number "
            "channels/number file_size/number created_at/date last_played_at/date favorite/bool "
            "is_available/bool ");
  // Year is a text field, so it is offered the text operators. A number rule such as "between" can
  // still be read for it, since the reader does not compare operator and kind.
  EXPECT_EQ(json["fields"][5].dump(), R"({"key":"year","label":"Année","kind":"text"})");
  std::string ops;
  // Flattens each operator to its key followed by the number of values it takes: between2 needs
  // two and is_true0 none.
  for (const auto& [kind, list] : json["operators"].items()) {
    ops += kind + ":";
    for (const auto& op : list)
      ops += " " + op["key"].get<std::string>() + std::to_string(op["arity"].get<int>());
    ops += "\n";
  }
  EXPECT_EQ(ops,
            "bool: is_true0 is_false0\n"
            "date: before1 after1 in_last1 not_in_last1 is_empty0 is_not_empty0\n"
            "number: eq1 neq1 gt1 gte1 lt1 lte1 between2 is_empty0 is_not_empty0\n"
            "text: contains1 not_contains1 is1 is_not1 starts_with1 ends_with1 is_empty0 is_not_empty0 "
            "in_top_played1\n");
  EXPECT_EQ(json["operators"]["text"][8].dump(),
            R"({"key":"in_top_played","label":"parmi les N plus écoutés","arity":1})");
}

// The expected text for a LIKE match. A null column counts as empty text, the column is lowered by
// kal_lower, and the backslash is declared as the escape character so that escaped wildcards in
// the bound pattern match literally.
const std::string like_genre = "kal_lower(COALESCE(lc.genre, '')) LIKE ? ESCAPE '\\'";
const std::string like_title = "kal_lower(COALESCE(lt.title, '')) LIKE ? ESCAPE '\\'";

// Expected text for in_top_played: the field's value must be among the values with the highest
// summed play counts, blank ones left out. The field expression appears twice, so a field with its
// own placeholder needs its bind twice before the rank.
std::string top_played(const std::string& f) {
  return f + " IN (SELECT v FROM (SELECT " + f +
         " AS v, SUM(COALESCE(lt.play_count, 0)) AS ecoutes FROM library_tracks lt\n"
         "    INNER JOIN library_files lf ON lf.id = lt.file_id\n"
         "    LEFT JOIN library_cache lc ON lc.id = lt.cache_id\n"
         "    LEFT JOIN library_albums la ON la.id = lt.library_album_id\n"
         "    LEFT JOIN artists a ON a.id = lt.artist_id"
         " GROUP BY v HAVING v IS NOT NULL AND TRIM(CAST(v AS TEXT)) <> '' ORDER BY ecoutes DESC LIMIT ?))";
}

// One compilation with its expected outcome. sql_or_error holds the SQL text, or the message when
// fails is set.
struct CompileCase {
  SmartRules rules;
  std::string sql_or_error;
  std::vector<Bind> binds;  // empty when an error is expected
  bool fails = false;
};

// Runs a table through build_order or build_where. The ASSERT checks leave this function at the
// first case with the wrong kind of outcome, so later cases are not run; a mere difference in text
// or binds is recorded and the loop goes on.
void check(const std::vector<CompileCase>& cases, bool order) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CompileCase& c = cases[i];
    auto compiled = order ? sp::rules::build_order(c.rules) : sp::rules::build_where(c.rules);
    if (c.fails) {
      ASSERT_FALSE(compiled.has_value()) << "case " << i << ": " << compiled->sql;
      EXPECT_EQ(compiled.error(), c.sql_or_error) << "case " << i;
    } else {
      ASSERT_TRUE(compiled.has_value()) << "case " << i << ": " << compiled.error();
      EXPECT_EQ(*compiled, (Compiled{c.sql_or_error, c.binds})) << "case " << i << ": " << compiled->sql;
    }
  }
}

SmartRules one(Rule r) {
  return root_of({Node{std::move(r)}});
}

// Builds n identical rules that need no binds, for the limit of 100 rules.
SmartRules many(std::size_t n) {
  std::vector<Node> nodes(n, Node{rule("title", Op::IsEmpty)});
  return root_of(std::move(nodes));
}

TEST(SmartRules, CompileWhere) {
  using std::string;
  // Empty means null or nothing but spaces. The expression stands twice in the condition, and that
  // is why a tag field binds its path twice in the tag_present form below.
  const string is_empty_title = "(lt.title IS NULL OR TRIM(CAST(lt.title AS TEXT)) = '')";
  const string tag_present =
      "(json_extract(lt.tags, ?) IS NOT NULL AND TRIM(CAST(json_extract(lt.tags, ?) AS TEXT)) <> '')";
  // Tries the compiler's text, binds and messages together. Rules are counted over the whole tree
  // before fields are resolved: an unknown field next to a group of 101 rules reports 102 rules,
  // not the unknown field. Number text is trimmed and may use a decimal comma, so " 3,5 " binds
  // 3.5. A rank is truncated and capped: 2.5 binds 2, 1e300 binds the largest i64, and zero or
  // non-finite ranks are refused.
  std::vector<CompileCase> cases = {
      // The worked example.
      {root_of({Node{rule("genre", Op::Contains, string("Rock"))}, Node{rule("play_count", Op::Gte, 5.0)}}),
       "(" + like_genre + " AND CAST(lt.play_count AS REAL) >= ?)",
       {string("%rock%"), 5.0}},
      {root_of({}), "1=1", {}},
      {root_of({Node{Group{}}, Node{rule("title", Op::IsEmpty)}}, Match::Any),
       "(1=1 OR " + is_empty_title + ")",
       {}},
      {many(100), "", {}, false},
      {many(101), "Trop de règles (101, maximum 100).", {}, true},
      {root_of({Node{rule("nope", Op::Is, string("x"))},
                Node{Group{Match::All, std::vector<Node>(101, Node{rule("title", Op::IsEmpty)})}}}),
       "Trop de règles (102, maximum 100).",
       {},
       true},
      {nested(3), "(((((lt.title IS NOT NULL AND TRIM(CAST(lt.title AS TEXT)) <> '')))))", {}},
      {nested(4), "Groupes imbriqués trop profondément (maximum 3).", {}, true},
      {one(rule("Title", Op::Is, string("x"))), "Champ inconnu : « Title ».", {}, true},
      {one(rule("title", Op::NotContains, string("50%_off"))),
       "(" + string("kal_lower(COALESCE(lt.title, '')) NOT LIKE ? ESCAPE '\\'") + ")",
       {string("%50\\%\\_off%")}},
      {one(rule("title", Op::Contains, string("a\\"))), "(" + like_title + ")", {string("%a\\\\%")}},
      {one(rule("title", Op::Contains, 3.0)), "(" + like_title + ")", {string("%3%")}},
      {one(rule("title", Op::Contains, 2.5)), "(" + like_title + ")", {string("%2.5%")}},
      {one(rule("title", Op::Contains, 1e21)), "(" + like_title + ")", {string("%1000000000000000000000%")}},
      {one(rule("title", Op::Is, string("ÉTÉ"))), "(" + like_title + ")", {string("été")}},
      {one(rule("title", Op::IsNot, string("X"))),
       "(kal_lower(COALESCE(lt.title, '')) NOT LIKE ? ESCAPE '\\')",
       {string("x")}},
      {one(rule("title", Op::StartsWith, string("Ab"))), "(" + like_title + ")", {string("ab%")}},
      {one(rule("title", Op::EndsWith, string("Ab"))), "(" + like_title + ")", {string("%ab")}},
      {one(rule("title", Op::Contains)), "L'opérateur « contient » attend une valeur.", {}, true},
      {one(rule("title", Op::Is, Pair{1, 2})), "L'opérateur « est » attend une valeur.", {}, true},
      {one(rule("title", Op::IsEmpty, string("ignored"))), "(" + is_empty_title + ")", {}},
      {one(rule("favorite", Op::IsTrue)), "(COALESCE(lt.favorite, 0) = 1)", {}},
      {one(rule("is_available", Op::IsFalse)), "(COALESCE(lf.is_available, 0) = 0)", {}},
      {one(rule("rating", Op::Gt, string(" 3,5 "))), "(CAST(lt.rating AS REAL) > ?)", {3.5}},
      {one(rule("rating", Op::Gt, string("abc"))), "« abc » n'est pas un nombre.", {}, true},
      {one(rule("rating", Op::Gt, string(" 1e "))), "«  1e  » n'est pas un nombre.", {}, true},
      {one(rule("rating", Op::Lt, string("+2e1"))), "(CAST(lt.rating AS REAL) < ?)", {20.0}},
      {one(rule("rating", Op::Lte, string("-INF"))),
       "(CAST(lt.rating AS REAL) <= ?)",
       {-std::numeric_limits<double>::infinity()}},
      {one(rule("rating", Op::Neq, string("NaN"))), "(CAST(lt.rating AS REAL) <> ?)", {nullptr}},
      {one(rule("rating", Op::Eq, string("1e999"))),
       "(CAST(lt.rating AS REAL) = ?)",
       {std::numeric_limits<double>::infinity()}},
      {one(rule("rating", Op::Eq)), "L'opérateur « égal à » attend un nombre.", {}, true},
      {one(rule("rating", Op::Gte, Pair{1, 2})), "L'opérateur « au moins » attend un nombre.", {}, true},
      {one(rule("duration", Op::Between, Pair{10, 2})),
       "(CAST(COALESCE(lt.duration, lc.duration) AS REAL) BETWEEN ? AND ?)",
       {2.0, 10.0}},
      {one(rule("duration", Op::Between, 10.0)), "L'opérateur « entre » attend deux valeurs.", {}, true},
      {one(rule("created_at", Op::Before, string("2024-01-01"))),
       "((lt.created_at IS NOT NULL AND lt.created_at < ?))",
       {string("2024-01-01")}},
      {one(rule("created_at", Op::After, 2024.0)),
       "((lt.created_at IS NOT NULL AND lt.created_at > ?))",
       {string("2024")}},
      {one(rule("last_played_at", Op::InLast, 7.0)),
       "((lt.last_played_at IS NOT NULL AND lt.last_played_at >= (SELECT datetime('now', '-' || ? || ' days'))))",
       {7.0}},
      {one(rule("last_played_at", Op::NotInLast, string("30"))),
       "((lt.last_played_at IS NULL OR lt.last_played_at < (SELECT datetime('now', '-' || ? || ' days'))))",
       {30.0}},
      {one(rule("artist", Op::InTopPlayed, string("5"))),
       "(" + top_played("a.name") + ")",
       {std::int64_t{5}}},
      {one(rule("artist", Op::InTopPlayed, 2.5)), "(" + top_played("a.name") + ")", {std::int64_t{2}}},
      {one(rule("artist", Op::InTopPlayed, 1e300)),
       "(" + top_played("a.name") + ")",
       {std::numeric_limits<std::int64_t>::max()}},
      {one(rule("artist", Op::InTopPlayed, 0.0)), "Le classement demande au moins un rang.", {}, true},
      {one(rule("artist", Op::InTopPlayed, string("nan"))),
       "Le classement demande au moins un rang.",
       {},
       true},
      {one(rule("artist", Op::InTopPlayed, string("inf"))),
       "Le classement demande au moins un rang.",
       {},
       true},
      {one(rule("tag:mood", Op::InTopPlayed, 3.0)),
       "(" + top_played("json_extract(lt.tags, ?)") + ")",
       {string("$.\"mood\""), string("$.\"mood\""), std::int64_t{3}}},
      // A tag field's path once per occurrence, then the next rule's own binds.
      {root_of({Node{rule("tag:mood", Op::IsNotEmpty)}, Node{rule("rating", Op::Gte, 4.0)}}),
       "(" + tag_present + " AND CAST(lt.rating AS REAL) >= ?)",
       {string("$.\"mood\""), string("$.\"mood\""), 4.0}},
      {one(rule("tag:custom:Mood", Op::Is, string("Calme"))),
       "(kal_lower(COALESCE((SELECT json_extract(je.value, '$[1]') FROM json_each(json_extract(lt.tags, "
       "'$.custom_tags')) je "
       "WHERE json_extract(je.value, '$[0]') = ? LIMIT 1), '')) LIKE ? ESCAPE '\\')",
       {string("Mood"), string("calme")}},
      // Depth first, children in order: the first faulty element decides.
      {root_of({Node{Group{Match::All, {Node{rule("nope", Op::Is, string("x"))}}}},
                Node{rule("rating", Op::Eq)}}),
       "Champ inconnu : « nope ».",
       {},
       true},
      {root_of({Node{rule("rating", Op::Eq)}, Node{rule("nope", Op::Is, string("x"))}}),
       "L'opérateur « égal à » attend un nombre.",
       {},
       true},
  };
  // The 100-rule case: 100 copies joined by AND.
  std::string hundred = "(";
  // The separator goes before every copy but the first, giving 100 conditions and 99 ANDs.
  for (int i = 0; i < 100; ++i) hundred += (i ? " AND " : "") + is_empty_title;
  // The index points at the many(100) entry, whose text was left empty in the table. A case
  // inserted before it has to move this index too.
  cases[3].sql_or_error = hundred + ")";
  check(cases, false);
}

// Checks the ORDER BY and LIMIT part. A count of zero or less adds no LIMIT, and random ignores
// the direction. For a field, the "IS NULL" term sorts first and ascending, so tracks without a
// value come last in both directions. That repeats the expression, so a custom tag's name is bound
// twice.
TEST(SmartRules, CompileOrder) {
  const auto limited = [](Limit limit) { return SmartRules{Group{}, std::move(limit)}; };
  const std::string custom =
      "(SELECT json_extract(je.value, '$[1]') FROM json_each(json_extract(lt.tags, '$.custom_tags')) je "
      "WHERE json_extract(je.value, '$[0]') = ? LIMIT 1)";
  std::vector<CompileCase> cases = {
      {SmartRules{}, "", {}},
      {limited(Limit{}), "", {}},
      {limited(Limit{0, std::nullopt, true}), "", {}},
      {limited(Limit{-1, std::nullopt, false}), "", {}},
      {limited(Limit{25, std::nullopt, false}), " LIMIT 25", {}},
      {limited(Limit{std::nullopt, "random", true}), " ORDER BY RANDOM()", {}},
      {limited(Limit{10, "random", false}), " ORDER BY RANDOM() LIMIT 10", {}},
      {limited(Limit{std::nullopt, "title", false}), " ORDER BY (lt.title IS NULL), lt.title ASC", {}},
      {limited(Limit{3, "bitrate", true}),
       " ORDER BY (COALESCE(lt.bitrate, lc.bitrate) IS NULL), COALESCE(lt.bitrate, lc.bitrate) DESC LIMIT 3",
       {}},
      {limited(Limit{std::nullopt, "tag:custom:mood", false}),
       " ORDER BY (" + custom + " IS NULL), " + custom + " ASC",
       {std::string("mood"), std::string("mood")}},
      {limited(Limit{std::numeric_limits<std::int64_t>::max(), std::nullopt, false}),
       " LIMIT 9223372036854775807",
       {}},
      {limited(Limit{std::nullopt, "Random", false}), "Champ de tri inconnu : « Random ».", {}, true},
      {limited(Limit{5, "nope", false}), "Champ de tri inconnu : « nope ».", {}, true},
  };
  check(cases, true);
}

// Hostile names and values: refused with the compiler's own text, or the
// same SQL text as a benign twin with only the binds changed.
TEST(SmartRules, HostileInputNeverReachesTheText) {
  // The entry with a NUL byte is built with an explicit length of 3; from the bare literal it
  // would stop after the "a".
  const std::string hostile[] = {"'", "\"", ";--", ")",          "\\", std::string("a\0b", 3),
                                 "$", "%",  "_",   "' OR 1=1 --"};
  for (const std::string& h : hostile) {
    const bool has_quote = h.find('"') != std::string::npos;
    // Catalogue field names with a hostile suffix are unknown.
    auto field = sp::rules::build_where(one(rule("title" + h, Op::Is, std::string("x"))));
    ASSERT_FALSE(field.has_value());
    EXPECT_EQ(field.error(), "Champ inconnu : « title" + h + " ».");
    auto sort = sp::rules::build_order(SmartRules{Group{}, Limit{std::nullopt, "title" + h, false}});
    ASSERT_FALSE(sort.has_value());
    EXPECT_EQ(sort.error(), "Champ de tri inconnu : « title" + h + " ».");

    // Two inputs that differ only in the hostile text. Equal SQL for both proves that this text
    // travelled in the binds.
    struct Twin {
      SmartRules hostile;
      SmartRules benign;
      bool order = false;
    };
    // Covers the places where outside text is accepted: a custom tag's name, a tag key, a text
    // value, a date value and both kinds of tag as sort field.
    const Twin twins[] = {
        {one(rule("tag:custom:" + h, Op::Contains, std::string("x"))),
         one(rule("tag:custom:x", Op::Contains, std::string("x")))},
        {one(rule("tag:" + h, Op::IsEmpty)), one(rule("tag:x", Op::IsEmpty))},
        {one(rule("title", Op::Contains, h)), one(rule("title", Op::Contains, std::string("x")))},
        {one(rule("created_at", Op::Before, h)), one(rule("created_at", Op::Before, std::string("x")))},
        {SmartRules{Group{}, Limit{5, "tag:custom:" + h, true}},
         SmartRules{Group{}, Limit{5, "tag:custom:x", true}}, true},
        {SmartRules{Group{}, Limit{5, "tag:" + h, true}}, SmartRules{Group{}, Limit{5, "tag:x", true}}, true},
    };
    for (const Twin& t : twins) {
      auto bad = t.order ? sp::rules::build_order(t.hostile) : sp::rules::build_where(t.hostile);
      auto good = t.order ? sp::rules::build_order(t.benign) : sp::rules::build_where(t.benign);
      ASSERT_TRUE(good.has_value());
      // The key under test sits in the limit's sort for order twins and in the first root rule
      // otherwise. For the title and created_at twins it is a plain field name, so the branch for
      // quoted tags does not apply to them.
      const std::string key =
          t.order ? *t.hostile.limit->sort : std::get<Rule>(t.hostile.root.rules[0].item).field;
      // A plain tag key with a double quote is refused by design, so the expected result is the
      // unknown-field message and there is no SQL to compare.
      if (has_quote && key.starts_with("tag:") && !key.starts_with("tag:custom:")) {
        ASSERT_FALSE(bad.has_value()) << key;
        EXPECT_EQ(bad.error(), (t.order ? "Champ de tri inconnu : « " : "Champ inconnu : « ") + key + " ».");
        continue;
      }
      ASSERT_TRUE(bad.has_value()) << key << ": " << bad.error();
      EXPECT_EQ(bad->sql, good->sql) << key;
      // The number of binds must agree as well, or the placeholders in the identical text would be
      // filled wrongly.
      EXPECT_EQ(bad->binds.size(), good->binds.size()) << key;
    }
  }
  // Quotes and wildcards in values are escaped into the pattern only.
  auto pattern = sp::rules::build_where(one(rule("title", Op::StartsWith, std::string("50%_\\'\""))));
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->sql, "(" + like_title + ")");
  EXPECT_EQ(pattern->binds, (std::vector<Bind>{std::string("50\\%\\_\\\\'\"%")}));
  // A hostile tag path is one quoted label.
  auto path = sp::rules::build_where(one(rule("tag:a') OR 1=1 --", Op::IsTrue)));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->binds, (std::vector<Bind>{std::string("$.\"a') OR 1=1 --\"")}));
  // Limits refuse rather than compile.
  EXPECT_EQ(sp::rules::build_where(many(101)).error(), "Trop de règles (101, maximum 100).");
  EXPECT_EQ(sp::rules::build_where(nested(4)).error(), "Groupes imbriqués trop profondément (maximum 3).");
}

// Calls the conversions directly. The backslash is escaped along with the wildcards; otherwise a
// backslash in the user's text would act as the escape for the character after it.
TEST(SmartRules, EscapeLikeAndConversions) {
  EXPECT_EQ(sp::rules::escape_like("a\\%_b"), "a\\\\\\%\\_b");
  // Whole numbers lose their decimal part, so a title rule given 3.0 looks for "3" and not "3.0".
  EXPECT_EQ(sp::rules::text_value(3.0, Op::Is), "3");
  EXPECT_EQ(sp::rules::text_value(-0.125, Op::Is), "-0.125");
  EXPECT_EQ(sp::rules::text_value(std::string(" 12 "), Op::Is), " 12 ");
  EXPECT_EQ(sp::rules::number_value(std::string("12"), Op::Eq), 12.0);
  // A double sign, empty text, a NaN with a payload and hexadecimal are refused, although some C
  // number parsers take the last two. The message repeats the text as it was typed.
  EXPECT_EQ(sp::rules::number_value(std::string("+-1"), Op::Eq).error(), "« +-1 » n'est pas un nombre.");
  EXPECT_EQ(sp::rules::number_value(std::string(""), Op::Eq).error(), "«  » n'est pas un nombre.");
  EXPECT_EQ(sp::rules::number_value(std::string("nan(1)"), Op::Eq).error(),
            "« nan(1) » n'est pas un nombre.");
  EXPECT_EQ(sp::rules::number_value(std::string("0x10"), Op::Eq).error(), "« 0x10 » n'est pas un nombre.");
}

// Compiled conditions run on the program's migrated schema.
TEST(SmartRules, CompiledSqlRunsOnTheLibrarySchema) {
  namespace db = kal::platform::db;
  kal::test::TempDir dir;
  auto pool = kal::test::open_program_database(dir.path() / "kalvestra.db");
  // The three tracks are chosen so that rules tell them apart. t3 has no cache row, hence no
  // genre; t2 was never played by date and has a percent sign in its title; t1 has both a plain
  // and a custom tag. Play counts are 9, 3 and 1, which gives Alpha 9 and Beta 4.
  kal::test::exec(
      *pool,
      "INSERT INTO library (id, profil_id, name) VALUES (1, 1, 'A');"
      "INSERT INTO artists (id, name, name_normalized, sort_name) VALUES ('ar1', 'Alpha', 'alpha', 'Alpha'),"
      " ('ar2', 'Beta', 'beta', 'Beta');"
      "INSERT INTO library_cache (id, path, genre) VALUES (1, '/m/1.flac', 'Hard ROCK'), (2, '/m/2.flac', "
      "'Jazz');"
      "INSERT INTO library_files (id, library_id, path, filename, extension) VALUES"
      " ('f1', 1, '/m/1.flac', '1.flac', 'flac'), ('f2', 1, '/m/2.flac', '2.flac', 'flac'),"
      " ('f3', 1, '/m/3.mp3', '3.mp3', 'mp3');"
      "INSERT INTO library_tracks (id, library_id, file_id, cache_id, artist_id, title, title_normalized, "
      "play_count,"
      " favorite, tags, last_played_at) VALUES"
      " ('t1', 1, 'f1', 1, 'ar1', 'Été indien', 'ete indien', 9, 1,"
      " '{\"mood\":\"Calme\",\"custom_tags\":[[\"Humeur\",\"Joyeux\"]]}', datetime('now', '-2 days')),"
      " ('t2', 1, 'f2', 2, 'ar2', '50% off', '50 off', 3, 0, '{\"a.b\":\"dot\"}', NULL),"
      " ('t3', 1, 'f3', NULL, 'ar2', 'Third', 'third', 1, 0, NULL, datetime('now', '-40 days'))");

  // Compiles the rules, runs them and returns the track ids in result order, each followed by a
  // space. Compile and database errors come back as text, so they appear in the failed comparison.
  const auto ids = [&](const SmartRules& rules) {
    auto where = sp::rules::build_where(rules);
    auto order = sp::rules::build_order(rules);
    if (!where || !order) return "error: " + (where ? order.error() : where.error());
    // Without an order fragment the rows are sorted by id, which makes the expected strings
    // stable.
    db::Query query("SELECT lt.id " + std::string(sp::field::track_source) + " WHERE " + where->sql +
                    (order->sql.empty() ? " ORDER BY lt.id" : order->sql));
    // Placeholders are filled by position, so the WHERE binds must go in before the ORDER BY
    // binds, as their fragments stand in the query.
    for (const Compiled* fragment : {&*where, &*order})
      for (const Bind& bind : fragment->binds) std::visit([&](const auto& v) { query.bind(v); }, bind);
    auto rows = query.fetch_all<std::string>(db::Executor(*pool));
    if (!rows) return "db: " + rows.error().text();
    std::string out;
    for (const std::string& id : *rows) out += id + " ";
    return out;
  };
  using std::string;
  struct Case {
    SmartRules rules;
    string ids;
  };
  // Between with the pair 5, 1 is run as 1 to 5 and finds t2 and t3. Not played in the last 30
  // days includes t2, which has no date at all. The top artist is Alpha, so rank 1 gives t1 and
  // rank 2 adds both Beta tracks. Values match in any letter case, but a custom tag's name does
  // not: "humeur" finds nothing where "Humeur" finds t1. Sorting by genre descending still leaves
  // t3, without one, at the end.
  const Case cases[] = {
      {root_of({}), "t1 t2 t3 "},
      {one(rule("genre", Op::Contains, string("rock"))), "t1 "},
      {one(rule("title", Op::StartsWith, string("ÉTÉ"))), "t1 "},
      {one(rule("title", Op::Contains, string("%"))), "t2 "},
      {one(rule("title", Op::Contains, string("_"))), ""},
      {one(rule("genre", Op::IsEmpty)), "t3 "},
      {root_of({Node{rule("play_count", Op::Gte, 3.0)}, Node{rule("favorite", Op::IsFalse)}}), "t2 "},
      {root_of({Node{rule("play_count", Op::Gte, 5.0)}, Node{rule("extension", Op::Is, string("MP3"))}},
               Match::Any),
       "t1 t3 "},
      {one(rule("play_count", Op::Between, Pair{5, 1})), "t2 t3 "},
      {one(rule("last_played_at", Op::InLast, 7.0)), "t1 "},
      {one(rule("last_played_at", Op::NotInLast, string("30"))), "t2 t3 "},
      {one(rule("tag:mood", Op::Is, string("calme"))), "t1 "},
      {one(rule("tag:a.b", Op::IsNotEmpty)), "t2 "},
      {one(rule("tag:custom:Humeur", Op::Contains, string("joy"))), "t1 "},
      {one(rule("tag:custom:humeur", Op::IsNotEmpty)), ""},
      {one(rule("tag:a') OR 1=1 --", Op::IsNotEmpty)), ""},
      {one(rule("artist", Op::InTopPlayed, 1.0)), "t1 "},
      {one(rule("artist", Op::InTopPlayed, 2.0)), "t1 t2 t3 "},
      {SmartRules{Group{}, Limit{2, "play_count", true}}, "t1 t2 "},
      {SmartRules{Group{}, Limit{std::nullopt, "genre", true}}, "t2 t1 t3 "},
      {SmartRules{Group{}, Limit{std::nullopt, "tag:custom:Humeur", false}}, "t1 t2 t3 "},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ids(cases[i].rules), cases[i].ids) << "case " << i;
  pool->close();
}

}  // namespace KAL_UNITY_ID
}  // namespace
