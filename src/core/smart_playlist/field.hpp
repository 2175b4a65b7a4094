#pragma once
// The field catalogue of smart-playlist rules: a key to an SQL expression over
// the fixed track source, and the vocabulary handed to the rule editor.
// Pure and thread-safe.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/smart_playlist/rules.hpp"

namespace kal::core::smart_playlist {

enum class Kind { Text, Number, Date, Bool };

// "text", "number", "date", "bool".
std::string_view kind_name(Kind kind);

// One catalogue entry.
struct FieldInfo {
  std::string_view key;
  std::string_view label;
  std::string_view expression;  // written against field::track_source
  Kind kind = Kind::Text;
};

// One operator as the editor lists it; arity 0, 1 or 2 values.
struct OpInfo {
  Op op = Op::Contains;
  int arity = 0;
};

// The answer of get_rule_vocabulary: the catalogue in order, and the
// operators of each kind in order (members bool, date, number, text).
struct RuleVocabulary {
  std::span<const FieldInfo> fields;
  std::span<const OpInfo> bool_ops;
  std::span<const OpInfo> date_ops;
  std::span<const OpInfo> number_ops;
  std::span<const OpInfo> text_ops;
};

RuleVocabulary rule_vocabulary();

// {"fields": [{key, label, kind}], "operators": {"bool": [{key, label, arity}], …}}
void to_json(nlohmann::ordered_json& out, const RuleVocabulary& vocabulary);

namespace field {

// The FROM clause every expression is written against: five lines, the four
// joins indented by four spaces.
inline constexpr std::string_view track_source =
    "FROM library_tracks lt\n"
    "    INNER JOIN library_files lf ON lf.id = lt.file_id\n"
    "    LEFT JOIN library_cache lc ON lc.id = lt.cache_id\n"
    "    LEFT JOIN library_albums la ON la.id = lt.library_album_id\n"
    "    LEFT JOIN artists a ON a.id = lt.artist_id";

// The 24 catalogue entries, in vocabulary order.
std::span<const FieldInfo> catalogue();

struct Resolved {
  std::string expression;
  std::optional<std::string> bind;  // bound once per occurrence of the expression
  Kind kind = Kind::Text;
  bool operator==(const Resolved&) const = default;
};

// "tag:custom:{name}" binds the name; "tag:{key}" binds the JSON path
// `$."{key}"` (a key holding `"` is unknown); otherwise the catalogue entry of
// exactly that key. None for an unknown key.
std::optional<Resolved> resolve(std::string_view key);

}  // namespace field

}  // namespace kal::core::smart_playlist
