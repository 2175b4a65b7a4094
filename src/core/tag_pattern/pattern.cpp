/*
 * Parses rename patterns into a tree of tokens and renders that tree with a file's values. parse
 * decodes the pattern to code points and hands them to parse_until, which calls itself for each
 * bracketed group and read_field for each pair of braces. render_into walks the resulting tree,
 * using resolve to pick a value for each field. check_pattern runs the parser alone, to report the
 * fields used or the message of the first error.
 */
#include "core/tag_pattern/pattern.hpp"

#include <algorithm>

#include "helper/string/number.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_pattern {
namespace text = platform::text;

// Defaulted here and not in the class because comparing vector<Token> needs Token to be complete,
// which it isn't yet where OptionalGroup is declared.
bool OptionalGroup::operator==(const OptionalGroup&) const = default;

namespace {

using Kind = PatternError::Kind;

// The result converts to any std::expected whose error type is PatternError, so the parsing
// functions share it despite their different values.
std::unexpected<PatternError> error(Kind kind, std::string carried = {}) {
  return std::unexpected(PatternError{kind, std::move(carried)});
}

std::string utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

// An exact comparison: the caller must lower-case the name first.
bool known(std::string_view name) {
  return std::find(std::begin(field_names), std::end(field_names), name) != std::end(field_names);
}

// Takes the text between the braces: "Track:02" gives the name "track" and width 2,
// "albumartist|artist" two names in order of preference. The width is checked before the names, so
// "{foo:x}" reports the complement, not the unknown field.
std::expected<Field, PatternError> read_field(const std::string& body) {
  if (text::trim(body).empty()) return error(Kind::EmptyBraces);
  Field field;
  std::string_view names = body;
  if (const auto colon = body.find(':'); colon != std::string::npos) {
    const std::string_view complement = std::string_view(body).substr(colon + 1);
    const auto width = helper::string::parse_unsigned<std::uint64_t>(text::trim(complement));
    if (!width || *width > max_width) return error(Kind::InvalidComplement, std::string(complement));
    field.width = *width;
    // Leaves just the names before the first colon; without a colon the whole body is names.
    names = names.substr(0, colon);
  }
  std::size_t start = 0;
  while (true) {
    const auto bar = names.find('|', start);
    const auto piece =
        names.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    std::string name = platform::icu::to_lower(text::trim(piece));
    // Also catches a missing alternative, as in "{artist|}", and a width without a name, as in
    // "{:02}".
    if (name.empty()) return error(Kind::EmptyBraces);
    if (!known(name)) return error(Kind::UnknownField, std::move(name));
    field.names.push_back(std::move(name));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return field;
}

// Must run before another kind of token is added, or the literal would land after it. Skipping
// empty text keeps the rule that a Literal is never empty.
void flush(std::u32string& pending, std::vector<Token>& tokens) {
  if (pending.empty()) return;
  tokens.push_back(Token{Literal{utf8(pending)}});
  pending.clear();
}

// An unsigned decimal value padded to `width` digits; anything else unchanged.
std::string padded(const std::string& value, std::uint64_t width) {
  // Existing zeros are not kept: with width 2, "5" gives "05" and "007" gives "07", while "123"
  // stays whole since width is a minimum.
  const auto number = helper::string::parse_unsigned<std::uint64_t>(value);
  if (!number) return value;
  std::string digits = std::to_string(*number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Rebuilds the "albumartist|artist" form under which a missing field is reported.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '|';
    out += name;
  }
  return out;
}

}  // namespace

std::string PatternError::message() const {
  switch (kind) {
    case Kind::UnknownField: {
      std::string fields;
      for (auto name : field_names) {
        if (!fields.empty()) fields += ", ";
        fields += name;
      }
      return "Champ inconnu : « " + text + " ». Champs disponibles : " + fields;
    }
    case Kind::UnclosedBrace:
      return "Accolade ouvrante sans fermeture.";
    case Kind::UnclosedBracket:
      return "Crochet ouvrant sans fermeture.";
    case Kind::UnopenedBracket:
      return "Crochet fermant sans ouverture.";
    case Kind::EmptyBraces:
      return "Accolades vides : « {} ».";
    case Kind::InvalidComplement:
      return "Complément invalide : « " + text + " ». Attendu un nombre, par exemple « 02 ».";
    case Kind::GroupWithoutField:
      return "Groupe optionnel sans champ : il ne disparaîtrait jamais.";
  }
  // Reached just for a value outside the enumerators.
  return {};
}

// Each call handles one nesting level and returns the position where its caller resumes. In
// "[{disc}-]{title}" the inner call starts at 1, meets "]" at 8 and returns next = 9, where the
// outer call goes on with "{title}". A "}" without an opening brace is plain text.
std::expected<ParseStep, PatternError> parse_until(const std::u32string& chars, std::size_t start,
                                                   char32_t terminator) {
  ParseStep step;
  std::u32string pending;
  std::size_t pos = start;
  while (pos < chars.size()) {
    const char32_t c = chars[pos];
    // Must come before the "]" branch below, which would otherwise reject the bracket closing the
    // current group. The test against 0 keeps a NUL character in a top-level pattern from ending
    // it.
    if (terminator != 0 && c == terminator) {
      flush(pending, step.tokens);
      step.next = pos + 1;
      return step;
    }
    if (c == U'[') {
      flush(pending, step.tokens);
      auto inner = parse_until(chars, pos + 1, U']');
      if (!inner) return std::unexpected(std::move(inner.error()));
      auto& inner_tokens = inner->tokens;
      // A field inside a nested group is enough.
      if (std::none_of(inner_tokens.begin(), inner_tokens.end(),
                       [](const Token& t) { return contains_field(t); }))
        return error(Kind::GroupWithoutField);
      step.tokens.emplace_back();
      step.tokens.back().kind.emplace<OptionalGroup>().tokens = std::move(inner_tokens);
      pos = inner->next;
    } else if (c == U'{') {
      flush(pending, step.tokens);
      // Braces don't nest: everything up to the next "}" is the body, brackets included, and
      // read_field judges it.
      const auto close = chars.find(U'}', pos + 1);
      if (close == std::u32string::npos) return error(Kind::UnclosedBrace);
      auto field = read_field(utf8(std::u32string_view(chars).substr(pos + 1, close - pos - 1)));
      if (!field) return std::unexpected(std::move(field.error()));
      step.tokens.push_back(Token{std::move(*field)});
      pos = close + 1;
    } else if (c == U']') {
      return error(Kind::UnopenedBracket);
    } else {
      pending.push_back(c);
      ++pos;
    }
  }
  // The text ran out inside a group.
  if (terminator != 0) return error(Kind::UnclosedBracket);
  flush(pending, step.tokens);
  step.next = pos;
  return step;
}

std::expected<std::vector<Token>, PatternError> parse(std::string_view pattern) {
  std::u32string chars;
  // next_code_point advances pos itself. Working on code points lets positions count characters,
  // not bytes.
  for (std::size_t pos = 0; pos < pattern.size();) chars.push_back(text::next_code_point(pattern, pos));
  auto step = parse_until(chars, 0, 0);
  if (!step) return std::unexpected(std::move(step.error()));
  if (step->next != chars.size()) return error(Kind::UnopenedBracket);
  return std::move(step->tokens);
}

bool contains_field(const Token& token) {
  if (std::holds_alternative<Field>(token.kind)) return true;
  if (const auto* group = std::get_if<OptionalGroup>(&token.kind))
    return std::any_of(group->tokens.begin(), group->tokens.end(),
                       [](const Token& t) { return contains_field(t); });
  return false;
}

// Depth first, in written order and with duplicates; each alternative of a field is listed.
void collect_fields(const std::vector<Token>& tokens, std::vector<std::string>& out) {
  for (const auto& token : tokens) {
    if (const auto* field = std::get_if<Field>(&token.kind))
      out.insert(out.end(), field->names.begin(), field->names.end());
    else if (const auto* group = std::get_if<OptionalGroup>(&token.kind))
      collect_fields(group->tokens, out);
  }
}

// With albumartist " " and artist " Air ", the names albumartist, artist give "Air": a blank value
// falls through to the next name just like an absent one.
std::optional<std::string> resolve(const std::vector<std::string>& names, const Values& values) {
  for (const auto& name : names) {
    const auto it = values.find(name);
    if (it == values.end()) continue;
    const auto trimmed = text::trim(it->second);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Outside groups a missing field is reported and writes nothing, while the text around it stays.
// Inside a group it is skipped silently, which is what in_group selects. The same field may be
// reported several times.
void render_into(const std::vector<Token>& tokens, const Values& values, std::string& out,
                 std::vector<std::string>& missing, bool in_group) {
  for (const auto& token : tokens) {
    if (const auto* literal = std::get_if<Literal>(&token.kind)) {
      out += literal->text;
    } else if (const auto* field = std::get_if<Field>(&token.kind)) {
      const auto value = resolve(field->names, values);
      if (!value) {
        if (!in_group) missing.push_back(joined(field->names));
      } else {
        // Width 0 leaves the value as it is, so existing zeros survive.
        out += field->width == 0 ? *value : padded(*value, field->width);
      }
    } else {
      const auto& group = std::get<OptionalGroup>(token.kind);
      bool written = false;
      for (const auto& inner : group.tokens) {
        if (std::holds_alternative<OptionalGroup>(inner.kind))
          written = true;
        else if (const auto* f = std::get_if<Field>(&inner.kind))
          written = resolve(f->names, values).has_value();
        if (written) break;
      }
      // The group's literals vanish with it: "[{disc}-]" gives "2-" for disc 2 and nothing without
      // a disc.
      if (!written) continue;
      std::string part;
      render_into(group.tokens, values, part, missing, true);
      out += part;
    }
  }
}

Result<std::vector<std::string>> check_pattern(const std::string& pattern) {
  auto tokens = parse(pattern);
  if (!tokens) return fail(tokens.error().message());
  std::vector<std::string> names;
  collect_fields(*tokens, names);
  // std::unique removes just adjacent duplicates, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace kal::core::tag_pattern
