/*
 * Turns raw keys and texts into MetaTag entries for the block readers. Text goes in through
 * add_tag and numbers through add_number, which stores both a text and a numeric form. The pair
 * and tempo helpers build on parse_whole and fall back to a plain custom tag when the text is no
 * number, so odd values are kept rather than lost. No state is held here: each helper works on its
 * arguments and appends to the revision it is given.
 */
#include "core/audio_analyser/tag_blocks.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/utf8.hpp"

namespace kal::core::audio_analyser::blocks {

void add_tag(MetadataRevision& out, std::string key, std::string value, std::optional<StandardKey> standard) {
  out.tags.push_back(MetaTag{std::move(key), std::move(value), standard, 0});
}

void add_number(MetadataRevision& out, std::string key, std::uint64_t number, StandardKey standard) {
  out.tags.push_back(MetaTag{std::move(key), std::to_string(number), standard, number});
}

std::optional<std::uint64_t> parse_whole(std::string_view text) {
  text = platform::text::trim(text);
  // One sign is removed; in "++5" the second one fails the digit test, and a lone "+" leaves
  // nothing and gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps. Once at the maximum the value stays there,
    // while the loop goes on to reject any later character that is not a digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      value = std::numeric_limits<std::uint64_t>::max();
    else
      value = value * 10 + digit;
  }
  return value;
}

void add_number_pair(MetadataRevision& out, const std::string& key, std::string_view text, StandardKey first,
                     StandardKey second) {
  // Without a slash the first piece is the whole text and there is no second. "/12" gives the
  // second number alone, and in "5/12/3" the third piece is ignored.
  const auto slash = text.find('/');
  const auto a = parse_whole(text.substr(0, slash));
  std::optional<std::uint64_t> b;
  if (slash != std::string_view::npos) {
    const std::string_view rest = text.substr(slash + 1);
    b = parse_whole(rest.substr(0, rest.find('/')));
  }
  if (!a && !b) return add_tag(out, key, std::string(text));
  if (a) add_number(out, key, *a, first);
  if (b) add_number(out, key, *b, second);
}

void add_bpm(MetadataRevision& out, const std::string& key, std::string_view text) {
  if (auto whole = parse_whole(text)) return add_number(out, key, *whole, StandardKey::Bpm);
  const std::string_view trimmed = platform::text::trim(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole text must be consumed, so "120 bpm" becomes a custom tag. The range limits keep the
  // cast to an integer defined. "127.6" is stored with its text unchanged and the number 128.
  if (ec == std::errc() && end == trimmed.data() + trimmed.size() && std::isfinite(value) && value >= 0 &&
      value < 1e15) {
    MetaTag tag{key, std::string(text), StandardKey::Bpm, static_cast<std::uint64_t>(std::round(value))};
    out.tags.push_back(std::move(tag));
    return;
  }
  add_tag(out, key, std::string(text));
}

// Folds ASCII letters only; other bytes, such as those of accented UTF-8 letters, must match
// exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace kal::core::audio_analyser::blocks
