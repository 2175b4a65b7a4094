/*
 * Collects the composers without a picture source by filling one set of known keys, then running
 * the stored tags through it. The same set keeps out composers that have a row or an artist and
 * drops repeats among the tags, so both of those reads must be done before the tag loop.
 */
#include "service/library/composer/composer_without_photo.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "helper/string/normalize.hpp"
#include "platform/icu/lower.hpp"
#include "repository/artwork/image_repository.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "repository/library/composer_repository.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/composer/composer.hpp"

namespace kal::service::library::composer {
namespace db = platform::db;

db::DbResult<std::vector<std::string>> without_photo(db::Executor ex) {
  std::unordered_set<std::string> known;
  auto images = repository::library::ComposerRepository::images(ex);
  if (!images) return db::fail(std::move(images.error()));
  // The picture is not looked at: a row with an empty one keeps its composer out too.
  for (auto& [key, picture] : *images) known.insert(std::move(key));
  auto artists = repository::library::ArtistSplitRepository::known_names(ex);
  if (!artists) return db::fail(std::move(artists.error()));
  for (auto& key : *artists) known.insert(std::move(key));
  const auto rules = artist_split::rules();
  auto raw = repository::artwork::ImageRepository::all_raw(ex);
  if (!raw) return db::fail(std::move(raw.error()));

  std::vector<std::pair<std::string, std::string>> names;  // (lower case, name)
  // A successful insert means the key was neither known nor met earlier. std::move is only a cast
  // here, so to_lower still reads the whole name before emplace_back takes it.
  for (const std::string& tag : *raw)
    for (std::string& name : split(tag, *rules))
      if (known.insert(helper::string::normalize_name(name)).second)
        names.emplace_back(platform::icu::to_lower(name), std::move(name));
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& [lower, name] : names) out.push_back(std::move(name));
  return out;
}

}  // namespace kal::service::library::composer
