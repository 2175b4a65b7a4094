/*
 * Cleans tag values with a small set of text rules, each a pure function from string to string.
 * clean_tags picks the requested rules, feeds each one's output to the next and returns only the
 * values that changed. Rules that look at single characters decode UTF-8 to code points first and
 * encode the result again, so that indexes count characters, not bytes. TagValue travels through
 * JSON as a two-element array.
 */
#include "core/tag_clean/rules.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "platform/icu/lower.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/json/errors.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_clean {
namespace {

using platform::text::is_white_space;

// next_code_point advances `pos` past what it reads, which is what moves the loop on.
std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(platform::text::next_code_point(text, pos));
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) platform::text::append_utf8(out, c);
  return out;
}

bool is_alphanumeric(char32_t c) {
  return platform::icu::is_alphabetic(c) || platform::icu::is_number(c);
}

char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Where `marker` (lower-case ASCII) occurs in `text` from `from`, ASCII case
// ignored; npos when it does not.
std::size_t find_marker(std::u32string_view text, std::u32string_view marker, std::size_t from) {
  // Written as a sum so that a text shorter than the marker ends the loop at once; a subtraction
  // of unsigned sizes would wrap.
  for (std::size_t m = from; m + marker.size() <= text.size(); ++m) {
    bool same = true;
    for (std::size_t k = 0; k < marker.size() && same; ++k) same = ascii_lower(text[m + k]) == marker[k];
    if (same) return m;
  }
  return std::u32string_view::npos;
}

// The first accepted occurrence of a marker in `rest`: (start, end).
std::optional<std::pair<std::size_t, std::size_t>> accepted_marker(std::u32string_view rest) {
  static constexpr std::u32string_view markers[] = {U"featuring", U"feat", U"ft"};
  for (std::u32string_view marker : markers) {
    for (std::size_t from = 0;;) {
      const std::size_t m = find_marker(rest, marker, from);
      if (m == std::u32string_view::npos) break;
      std::size_t end = m + marker.size();
      if (end < rest.size() && rest[end] == U'.') ++end;
      // A marker must stand as a word: the "ft" in "soft" is refused for the "o" before it, and
      // the "feat" in "feature" for the "u" after it. An exact "feat." is refused because it
      // already has the target form.
      const bool refused = (m > 0 && is_alphanumeric(rest[m - 1])) ||
                           (end < rest.size() && is_alphanumeric(rest[end])) ||
                           rest.substr(m, end - m) == U"feat.";
      if (!refused) return std::pair{m, end};
      // The search resumes after the refused text, so it always moves forward.
      from = end;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 20> small_words = {"a",   "an", "and", "as",  "at", "but", "by",
                                                          "for", "in", "nor", "of",  "on", "or",  "so",
                                                          "the", "to", "up",  "via", "vs", "yet"};

// `piece` is what lies between two spaces; `inner` is true for one that is neither first nor last.
std::string title_piece(std::string_view piece, bool inner) {
  if (piece.empty()) return {};
  const std::u32string chars = decode(piece);
  // Pieces with two or more letters and no lower-case one, such as "DJ", are kept as they are, as
  // are words in scripts without case. The minimum of two lets a lone "A" go on to the small-word
  // test, where an inner one becomes "a".
  const auto letters = std::count_if(chars.begin(), chars.end(), platform::icu::is_alphabetic);
  if (letters >= 2 && std::none_of(chars.begin(), chars.end(), platform::icu::is_lowercase))
    return std::string(piece);
  const std::string lower = platform::icu::to_lower(piece);
  if (inner && std::find(small_words.begin(), small_words.end(), lower) != small_words.end()) return lower;
  // Only the first code point is raised, and its length is measured because it may take several
  // bytes. "mcCARTNEY" is lowered to "mccartney", then becomes "Mccartney".
  std::size_t pos = 0;
  platform::text::next_code_point(lower, pos);
  return platform::icu::to_upper(std::string_view(lower).substr(0, pos)) + lower.substr(pos);
}

}  // namespace

// Type, length and elements are checked in that order, so the reads at the end find exactly two
// strings.
Result<TagValue> read_json(const platform::json::Json& json, std::type_identity<TagValue>) {
  if (!json.is_array()) return fail(platform::json::invalid_type(json, "a tuple of size 2"));
  if (json.size() != 2) return fail(platform::json::invalid_length(json.size(), "a tuple of size 2"));
  for (const auto& element : json)
    if (!element.is_string()) return fail(platform::json::invalid_type(element, "a string"));
  return TagValue{json[0].get<std::string>(), json[1].get<std::string>()};
}

void to_json(platform::json::Json& json, const TagValue& value) {
  json = platform::json::Json::array({value.key, value.value});
}

std::string underscores(std::string_view value) {
  std::string out(value);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// Strips a track number such as "07 - " from the front: one or two digits, then a separator, with
// white space allowed around each. "07 - Song" gives "Song". If any part is missing, the value
// comes back untouched, outer spaces included.
std::string leading_number(std::string_view value) {
  const std::u32string chars = decode(value);
  auto skip_space = [&](std::size_t at) {
    while (at < chars.size() && is_white_space(chars[at])) ++at;
    return at;
  };
  const std::size_t start = skip_space(0);
  std::size_t digits = start;
  while (digits < chars.size() && chars[digits] >= U'0' && chars[digits] <= U'9') ++digits;
  // Three digits or more are not taken for a track number, so "1999 - Live" stays whole.
  if (digits - start < 1 || digits - start > 2) return std::string(value);
  const std::size_t r = skip_space(digits);
  // A value that is only a number, such as "99", is kept as a title.
  if (r == chars.size()) return std::string(value);
  if (std::u32string_view(U")-._").find(chars[r]) == std::u32string_view::npos) return std::string(value);
  const std::size_t a = skip_space(r + 1);
  // With nothing after the separator, stripping would empty the tag.
  if (a == chars.size()) return std::string(value);
  return encode(std::u32string_view(chars).substr(a));
}

// Rewrites accepted markers to "feat.": in "Song FT. Bob" the match covers positions 5 to 8, dot
// included, which gives "Song feat. Bob".
std::string featuring(std::string_view value) {
  const std::u32string chars = decode(value);
  std::u32string_view rest(chars);
  std::u32string out;
  while (auto found = accepted_marker(rest)) {
    out.append(rest.substr(0, found->first));
    out.append(U"feat.");
    // accepted_marker sees only `rest`, so it cannot look behind the cut. That is harmless: no
    // letter or digit follows an accepted marker, so `rest` cannot start with another one. Each
    // round shortens it, which ends the loop.
    rest.remove_prefix(found->second);
  }
  out.append(rest);
  return encode(out);
}

std::string spaces(std::string_view value) {
  const std::u32string chars = decode(value);
  std::u32string out;
  bool gap = false;
  for (char32_t c : chars) {
    if (is_white_space(c)) {
      gap = true;
      continue;
    }
    // A gap is written only once a later character arrives and something precedes it, so white
    // space at either end vanishes and a run inside becomes one space: "  a \t b " gives "a b".
    if (gap && !out.empty()) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return encode(out);
}

// Splits on the plain space only and keeps empty pieces, so runs of spaces come out as they went
// in.
std::string title_case(std::string_view value) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t space = value.find(' ', from);
    pieces.push_back(
        value.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from));
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back(' ');
    // The first and last pieces are capitalized even when they are small words: "the lord of the
    // rings" gives "The Lord of the Rings".
    out += title_piece(pieces[i], i != 0 && i + 1 != pieces.size());
  }
  return out;
}

std::vector<TagValue> clean_tags(const std::vector<TagValue>& values, const std::vector<std::string>& rules) {
  using Rule = std::string (*)(std::string_view);
  // The order here is the order of application, whatever the order in `rules`. With all five,
  // "01_-_the_wall" becomes "01 - the wall", then "the wall", then "The Wall". `spaces` comes
  // before `title_case` so that the latter finds single plain spaces between words.
  static constexpr std::pair<std::string_view, Rule> table[] = {{"underscores", &underscores},
                                                                {"leading_number", &leading_number},
                                                                {"featuring", &featuring},
                                                                {"spaces", &spaces},
                                                                {"title_case", &title_case}};
  std::vector<Rule> chosen;
  // Names in `rules` that are not in the table are ignored, and a repeated name applies its rule
  // once.
  for (const auto& [name, rule] : table)
    if (std::find(rules.begin(), rules.end(), name) != rules.end()) chosen.push_back(rule);
  std::vector<TagValue> changed;
  if (chosen.empty()) return changed;
  for (const TagValue& v : values) {
    std::string text = v.value;
    for (Rule rule : chosen) text = rule(text);
    // Compared with the original after the last rule, so a value that ends up as it began is not
    // reported.
    if (text != v.value) changed.push_back({v.key, std::move(text)});
  }
  return changed;
}

}  // namespace kal::core::tag_clean
