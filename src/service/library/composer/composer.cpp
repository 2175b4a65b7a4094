/*
 * Derives composer names from raw tag text and collects pictures for them. split filters
 * placeholders with is_junk, prefers a stored rule for the whole tag, and only then cuts at
 * separators. photos merges two picture sources into one map by name key.
 */
#include "service/library/composer/composer.hpp"

#include <algorithm>
#include <unordered_set>

#include "helper/string/normalize.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "repository/library/composer_repository.hpp"
#include "service/library/artist_split/photos.hpp"

namespace kal::service::library::composer {

namespace {

bool is_separator(char c) {
  return c == ',' || c == ';' || c == '/' || c == '\0';
}

}  // namespace

bool is_junk(std::string_view name) {
  const std::string lower = platform::icu::to_lower(platform::text::trim(name));
  return std::find(JUNK_NAMES.begin(), JUNK_NAMES.end(), lower) != JUNK_NAMES.end();
}

std::vector<std::string> split(std::string_view tag, const artist_split::RuleMap& rules) {
  const std::string_view trimmed = platform::text::trim(tag);
  if (trimmed.empty() || is_junk(trimmed)) return {};
  // Checked before any cutting, so a rule can keep a name such as "A/B" in one piece although it
  // contains a separator.
  if (auto rule = rules.find(repository::library::rule_key(trimmed)); rule != rules.end())
    return rule->second;

  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  std::size_t start = 0;
  // The bound includes the size so that a tag ending in a separator stays valid: "A/" gives "A" at
  // 0, an empty piece at 2 that is dropped, and stops at 3.
  while (start <= trimmed.size()) {
    std::size_t end = start;
    while (end < trimmed.size() && !is_separator(trimmed[end])) ++end;
    const std::string_view piece = platform::text::trim(trimmed.substr(start, end - start));
    if (!piece.empty() && !is_junk(piece) && keys.insert(helper::string::normalize_name(piece)).second)
      out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::unordered_map<std::string, std::string> photos(platform::db::Executor ex) {
  std::unordered_map<std::string, std::string> out;
  if (auto rows = repository::library::ComposerRepository::images(ex)) {
    for (auto& [key, picture] : *rows)
      if (!picture.empty()) out.insert_or_assign(std::move(key), std::move(picture));
  }
  // Must come after the composer pictures, because insert_or_assign lets the later entry win.
  for (auto& [key, picture] : artist_split::photos(ex)) out.insert_or_assign(key, std::move(picture));
  return out;
}

}  // namespace kal::service::library::composer
