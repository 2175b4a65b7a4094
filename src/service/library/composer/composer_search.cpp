/*
 * Answers a text query with the composers whose names match it. The statement finds whole tags, so
 * each tag is split into names here and each name is tested again, in lower case and in the search
 * fold. The matches are then reduced to one per normalize_name key, sorted with prefix matches
 * first, and cut to the limit.
 */
#include <algorithm>
#include <unordered_set>

#include "helper/string/normalize.hpp"
#include "platform/icu/fold.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/composer_repository.hpp"
#include "repository/library/search_support.hpp"
#include "service/library/composer/composer.hpp"

namespace kal::service::library::composer {

namespace db = platform::db;
using mapper::library::SearchResult;
using repository::library::ComposerRepository;

db::DbResult<std::vector<SearchResult>> search(db::Executor ex, std::string_view query, std::int64_t limit,
                                               std::int64_t profil_id, std::optional<std::int64_t> source) {
  const std::string_view trimmed = platform::text::trim(query);
  const std::string q = platform::icu::to_lower(trimmed);
  if (q.empty()) return std::vector<SearchResult>{};
  // Names are also compared in the search fold, as the statement compares tags.
  const std::string folded_q = platform::icu::fold(trimmed);
  // The statement gets no limit: tags become names and lose their duplicates only later, so a cut
  // here could drop the best matches.
  auto hits =
      ComposerRepository::search_raw(ex, repository::library::search_patterns(trimmed), profil_id, source);
  if (!hits) return db::fail(std::move(hits.error()));
  if (hits->empty()) return std::vector<SearchResult>{};

  const artist_split::RuleSnapshot rules = artist_split::rules();
  const auto pictures = photos(ex);
  struct Found {
    SearchResult result;
    std::string lower;
    bool prefix;
  };
  std::vector<Found> found;
  std::unordered_set<std::string> keys;
  for (const auto& [library_id, tag] : *hits) {
    for (std::string& name : split(tag, *rules)) {
      std::string lower = platform::icu::to_lower(name);
      // A name that matched only through another name of its tag is not shown.
      const std::size_t at = lower.find(q);
      // A lower-case match at 0 is already a prefix, so the fold is skipped. For the query "bach",
      // "Bach" matches at 0 and "Offenbach" at 5: both stay, but "Bach" sorts first.
      const std::size_t folded_at = at == 0 ? 0 : platform::icu::fold(name).find(folded_q);
      if (at == std::string::npos && folded_at == std::string::npos) continue;
      std::string key = helper::string::normalize_name(name);
      // Comes after the match test, so that a spelling that does not match cannot take the key
      // from one that does.
      if (!keys.insert(key).second) continue;
      SearchResult r;
      if (auto picture = pictures.find(key); picture != pictures.end()) r.thumbnail_path = picture->second;
      r.id = name;
      r.result_type = "composer";
      r.title = std::move(name);
      r.library_id = library_id;
      found.push_back({std::move(r), std::move(lower), at == 0 || folded_at == 0});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.prefix != b.prefix) return a.prefix;
    return a.lower < b.lower;
  });
  std::vector<SearchResult> out;
  // A negative limit gives no result instead of wrapping to a huge size.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  for (std::size_t i = 0; i < found.size() && i < keep; ++i) out.push_back(std::move(found[i].result));
  return out;
}

}  // namespace kal::service::library::composer
