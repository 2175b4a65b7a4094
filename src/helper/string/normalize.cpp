/*
 * Builds comparison keys and sort forms of names, and cuts artist credits and year tags. A key is
 * made by trimming, lowering, dropping one article, transliterating to ASCII and keeping only
 * words, in that order. Pure ASCII names skip ICU, and both routes must give the same key, or
 * equal names would stop matching. Credits are tried against the clearest separators first and the
 * comma last, because a comma is often part of a name.
 */
#include "helper/string/normalize.hpp"

#include <algorithm>
#include <array>

#include "platform/icu/lower.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/text/utf8.hpp"

namespace kal::helper::string {

using namespace platform::text;

namespace {

// Compared with the lower-case name; no entry is a prefix of another.
constexpr std::array<std::string_view, 16> key_articles = {
    "the ", "a ",   "an ",  "le ",  "la ",  "les ", "l'",  "el ",
    "los ", "las ", "der ", "die ", "das ", "il ",  "lo ", "i ",
};

// Compared exactly, letter case included.
constexpr std::array<std::string_view, 32> sort_articles = {
    "The ", "the ", "A ",   "a ",   "An ", "an ",  "Le ",  "le ",  "La ",  "la ",  "Les ",
    "les ", "L'",   "l'",   "El ",  "el ", "Los ", "los ", "Las ", "las ", "Der ", "der ",
    "Die ", "die ", "Das ", "das ", "Il ", "il ",  "Lo ",  "lo ",  "I ",   "i ",
};

// Every byte of a multi-byte UTF-8 character is 0x80 or above; the cast matters where char is
// signed.
bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Articles carry their space or apostrophe, so "theory" stays whole, and so does a trimmed "the".
// Only one is removed: "the a team" gives "a team". The result is a view into the argument, which
// must outlive it.
std::string_view strip_key_article(std::string_view lower) noexcept {
  for (std::string_view article : key_articles) {
    if (lower.starts_with(article)) return lower.substr(article.size());
  }
  return lower;
}

// The range from tab to carriage return holds the ASCII white space other than the space itself.
bool ascii_kept(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         (c >= '\t' && c <= '\r');
}

// Keeps letters, numbers and white space, then collapses white space. Words
// of the result are separated by one ASCII space. With `ascii_table`, ASCII
// characters are classed by a table equal to ICU's properties for them.
std::string keep_words(std::string_view text, bool ascii_table) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char b = text[pos];
    if (ascii_table && static_cast<unsigned char>(b) < 0x80) {
      if (ascii_kept(b)) kept += b;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // This call moves pos past the whole character, so start to pos spans exactly its bytes.
    const char32_t c = next_code_point(text, pos);
    if (platform::icu::is_alphabetic(c) || platform::icu::is_number(c) || is_white_space(c)) {
      kept.append(text.substr(start, pos - start));
    }
  }
  // A dropped character leaves no gap of its own: "ac/dc" becomes "acdc", while "rock & roll" is
  // left with two spaces that are merged here into one.
  return collapse_white_space(kept);
}

// Key of a name whose normal key is empty: the characters it was made of.
std::string symbol_key(std::string_view trimmed, bool ascii) {
  // Works on the whole trimmed name, article included, so "The !!!" gives "the !!!" and stays
  // distinct from "!!!".
  return collapse_white_space(ascii ? ascii_lower(trimmed) : platform::icu::to_lower(trimmed));
}

std::string normalize(std::string_view name, bool fast_path) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return {};
  const bool ascii = fast_path && is_ascii(trimmed);
  const std::string lower = ascii ? ascii_lower(trimmed) : platform::icu::to_lower(trimmed);
  const std::string_view rest = strip_key_article(lower);
  // ASCII text is its own transliteration.
  std::string key = ascii ? keep_words(rest, true) : keep_words(platform::icu::to_ascii(rest), fast_path);
  if (key.empty()) return symbol_key(trimmed, ascii);
  return key;
}

// Pieces of `text` at every `sep`, trimmed, empty ones dropped.
std::vector<std::string> split_all(std::string_view text, std::string_view sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    // After the last separator the count is npos, which takes the remainder; "a;;b" gives "a" and
    // "b".
    const std::string_view part = trim(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (!part.empty()) parts.emplace_back(part);
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return parts;
}

// Folds ASCII letters byte by byte without making a copy, so the index returned is a valid offset
// into the original text.
std::size_t find_ascii_nocase(std::string_view text, std::string_view needle) noexcept {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size(); ++j) {
      if (ascii_lower(text[i + j]) != ascii_lower(needle[j])) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

// Cuts the credit once at the first `sep` (ASCII case ignored); the non-empty sides.
std::vector<std::string> split_once(std::string_view credit, std::string_view sep) {
  std::vector<std::string> parts;
  const std::size_t at = find_ascii_nocase(credit, sep);
  // An empty list tells split_artists that this separator is absent and the next one should be
  // tried.
  if (at == std::string_view::npos) return parts;
  const std::string_view left = trim(credit.substr(0, at));
  const std::string_view right = trim(credit.substr(at + sep.size()));
  if (!left.empty()) parts.emplace_back(left);
  if (!right.empty()) parts.emplace_back(right);
  return parts;
}

// The list order decides, not the position in the credit: "A vs B feat. C" is cut at " feat. "
// into "A vs B" and "C", and the left side is not cut again. The surrounding spaces keep "ft"
// inside a word from matching.
constexpr std::array<std::string_view, 7> cut_once_separators = {
    " feat. ", " feat ", " ft. ", " ft ", " featuring ", " vs. ", " vs ",
};

}  // namespace

std::string normalize_name(std::string_view name) {
  return normalize(name, true);
}

std::string detail::normalize_name_unicode(std::string_view name) {
  return normalize(name, false);
}

std::string normalize_sort_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  for (std::string_view article : sort_articles) {
    if (!trimmed.starts_with(article)) continue;
    const std::string_view rest = trimmed.substr(article.size());
    // The article loses its trailing space, while "L'" has none and is kept whole. With the
    // capital set below, "the lanterns" becomes "lanterns, The", so both spellings of an article
    // end alike.
    std::string word(article.ends_with(' ') ? article.substr(0, article.size() - 1) : article);
    if (word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    std::string out;
    out.reserve(rest.size() + 2 + word.size());
    out.append(rest).append(", ").append(word);
    return out;
  }
  return std::string(trimmed);
}

std::vector<std::string> split_artists(std::string_view credit) {
  const std::string_view trimmed = trim(credit);
  if (trimmed.empty()) return {};
  // The explicit length is needed because a plain "\0" literal would become an empty view. The
  // first separator present is the only one used: "A;B / C" gives "A" and "B / C". A credit that
  // is just ";" gives an empty list.
  for (std::string_view sep : {std::string_view("\0", 1), std::string_view(";"), std::string_view(" / ")}) {
    if (trimmed.find(sep) != std::string_view::npos) return split_all(trimmed, sep);
  }
  for (std::string_view sep : cut_once_separators) {
    std::vector<std::string> parts = split_once(trimmed, sep);
    if (!parts.empty()) return parts;
  }
  // "Ana Ruiz, Bo Lind" is split, but "Ruiz, Ana" has one-word parts and "Salt, Pepper & Lime" has
  // an ampersand, so both stay whole.
  if (trimmed.find(',') != std::string_view::npos && trimmed.find('&') == std::string_view::npos) {
    std::vector<std::string> parts = split_all(trimmed, ",");
    const bool all_two_words = std::all_of(
        parts.begin(), parts.end(), [](const std::string& p) { return split_white_space(p).size() >= 2; });
    // "Ana Ruiz," yields a single part and falls through, keeping its comma.
    if (parts.size() > 1 && all_two_words) return parts;
  }
  return {std::string(trimmed)};
}

std::optional<std::string> normalize_year(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  // Four ASCII digits in the first four bytes are exactly the first four characters.
  if (value->size() < 4) return std::nullopt;
  // Nothing is trimmed first, so " 2019" gives none, as does "19-05"; "20191" passes and is cut to
  // "2019".
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*value)[i] < '0' || (*value)[i] > '9') return std::nullopt;
  }
  value->resize(4);
  return value;
}

}  // namespace kal::helper::string
