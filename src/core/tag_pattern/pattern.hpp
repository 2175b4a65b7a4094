#pragma once
// The rename pattern language: literal text, fields in braces ("{track:02}",
// "{albumartist|artist}") and optional groups in brackets ("[{disc}-]").
// Pure: no input or output, no shared state; parsed patterns may be rendered
// from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace kal::core::tag_pattern {

struct Token;

struct Literal {
  std::string text;  // never empty
  bool operator==(const Literal&) const = default;
};
struct Field {
  std::vector<std::string> names;  // lower case, as written
  std::uint64_t width = 0;         // zero padding; 0 is none
  bool operator==(const Field&) const = default;
};
struct OptionalGroup {
  std::vector<Token> tokens;  // holds a Field at some depth
  bool operator==(const OptionalGroup&) const;
};

struct Token {
  std::variant<Literal, Field, OptionalGroup> kind;
  bool operator==(const Token&) const = default;
};

// The ten field names, in the order of the unknown-field message.
inline constexpr std::string_view field_names[] = {"artist", "albumartist", "album", "title",    "year",
                                                   "genre",  "track",       "disc",  "composer", "ext"};

// Widths above this are refused when parsing, with the complement message.
inline constexpr std::uint64_t max_width = 65535;

struct PatternError {
  enum class Kind {
    UnknownField,
    UnclosedBrace,
    UnclosedBracket,
    UnopenedBracket,
    EmptyBraces,
    InvalidComplement,
    GroupWithoutField
  };
  Kind kind;
  std::string text;  // the name (UnknownField) or the complement (InvalidComplement)

  // The French message shown to the user as it is.
  std::string message() const;
};

using Values = std::unordered_map<std::string, std::string>;

struct ParseStep {
  std::vector<Token> tokens;
  std::size_t next = 0;  // position after the terminator
};

// `chars` from `start` up to `terminator` (0: none, the top level).
std::expected<ParseStep, PatternError> parse_until(const std::u32string& chars, std::size_t start,
                                                   char32_t terminator);
std::expected<std::vector<Token>, PatternError> parse(std::string_view pattern);

bool contains_field(const Token& token);
void collect_fields(const std::vector<Token>& tokens, std::vector<std::string>& out);
// The first value among `names` that is not blank once trimmed, trimmed.
std::optional<std::string> resolve(const std::vector<std::string>& names, const Values& values);
// Appends the rendering to `out` and, outside groups, missing fields
// ("albumartist|artist") to `missing`. Never fails.
void render_into(const std::vector<Token>& tokens, const Values& values, std::string& out,
                 std::vector<std::string>& missing, bool in_group);

// The sorted, distinct field names of a pattern, or its error message.
Result<std::vector<std::string>> check_pattern(const std::string& pattern);

}  // namespace kal::core::tag_pattern
