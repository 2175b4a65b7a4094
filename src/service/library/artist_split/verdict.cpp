/*
 * Decides whether a doubtful credit is one artist or several, going from cheap evidence to costly.
 * CreditIndex finds a local track that mentions the name, tag_for reads that track's tag values,
 * and decide weighs them before it asks anything through the Lookup. make_lookup builds that
 * Lookup from the known artists, a shared answer cache and artist_exists, which sends the web
 * requests and repeats them on temporary failures. Failed lookups travel back as errors and are
 * never taken for a "no".
 */
#include "service/library/artist_split/verdict.hpp"

#include <thread>
#include <utility>

#include "core/metadata_source/musicbrainz.hpp"
#include "helper/string/normalize.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/atoms.hpp"
#include "service/library/artist_split/file_tag.hpp"
#include "service/library/artist_split/resolve.hpp"

namespace kal::service::library::artist_split {

namespace {

namespace db = platform::db;
namespace mb = core::metadata_source::musicbrainz;
using repository::library::ArtistRelinkRow;

// Without an ORDER BY the rows come in the database's own order, which settles which track stands
// for a repeated credit.
constexpr std::string_view credits_sql =
    "SELECT lt.id, lc.artist FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lc.path NOT LIKE '%://%' AND lc.artist IS NOT NULL";
constexpr std::string_view track_sql =
    "SELECT lt.id AS id, lt.library_id AS library_id, lt.artist_id AS artist_id, "
    "lc.artist AS artist, lt.tags AS tags, lc.path AS path "
    "FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.id = ?";

// A name of exactly this many characters is left unknown without asking.
constexpr std::size_t unasked_length = 30;
// A row of n atoms can be cut into consecutive groups in 2^(n-1) ways: 32 for six atoms, 64 for
// seven. The limit keeps the number of catalogue questions bounded.
constexpr std::size_t max_grouped_atoms = 6;
// Counts the requests that may be followed by a wait; artist_exists sends one more after them.
constexpr int max_retries = 5;

std::string key_of(std::string_view name) {
  return platform::icu::to_lower(platform::text::trim(name));
}

// Counts code points and not bytes, so an "é" stored as two bytes counts once towards
// unasked_length.
std::size_t scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) platform::text::next_code_point(text, pos);
  return count;
}

// The term is placed between double quotes in the query, where a bare quote would end the phrase
// and a bare backslash would escape the next character. For example, a"b becomes a\"b.
std::string escaped_term(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Searches the name as written and, when mb::conjunctions changes it, the changed spelling as
// well: three clauses for one variant, six for two, all joined by OR. Encoding comes last so that
// it also covers the quotes and spaces added here.
std::string search_path(std::string_view name) {
  const std::string_view trimmed = platform::text::trim(name);
  std::vector<std::string> variants{std::string(trimmed)};
  std::string unified = mb::conjunctions(trimmed, "and");
  if (unified != trimmed) variants.push_back(std::move(unified));
  std::string query;
  for (const std::string& variant : variants) {
    const std::string v = escaped_term(variant);
    if (!query.empty()) query += " OR ";
    query += "artist:\"" + v + "\" OR alias:\"" + v + "\" OR sortname:\"" + v + "\"";
  }
  return "artist?query=" + platform::text::percent_encode(query) + "&limit=10";
}

// Recognises temporary failures by words in the error text, so these words must stay in step with
// the messages of mb::get_json. Any other error ends the lookup at once.
bool retried(const std::string& error) {
  return error.find("surchargé") != std::string::npos || error.find("injoignable") != std::string::npos;
}

}  // namespace

Result<CreditIndex> CreditIndex::load(db::Executor ex) {
  auto rows = db::Query(credits_sql)
                  .fetch_all<std::pair<std::string, std::string>>(
                      ex, [](const db::Row& row) -> db::DbResult<std::pair<std::string, std::string>> {
                        std::pair<std::string, std::string> out;
                        if (auto r = db::decode(row, 0, out.first); !r) return db::fail(std::move(r.error()));
                        if (auto r = db::decode(row, 1, out.second); !r)
                          return db::fail(std::move(r.error()));
                        return out;
                      });
  if (!rows) return fail(rows.error().text());
  CreditIndex index;
  std::unordered_set<std::string> raw, lowered;
  for (auto& [id, credit] : *rows) {
    // Exact repeats are dropped first, which spares them the Unicode lower-casing. The second set
    // then merges credits that differ only in case: "Foo", "foo", "Foo" leave one entry, with the
    // id of the first.
    if (!raw.insert(credit).second) continue;
    std::string lower = platform::icu::to_lower(credit);
    if (lowered.insert(lower).second) index.credits_.emplace_back(std::move(lower), std::move(id));
  }
  return index;
}

std::string CreditIndex::first_track(std::string_view name) const {
  const std::string needle = key_of(name);
  // A linear substring search in load order, so the earliest matching credit wins.
  for (const auto& [credit, id] : credits_)
    if (credit.find(needle) != std::string::npos) return id;
  return {};
}

std::vector<std::string> tag_for(db::Executor ex, const CreditIndex& index, std::string_view name) {
  const std::string id = index.first_track(name);
  if (id.empty()) return {};
  auto row = db::Query(track_sql).bind(id).fetch_optional<ArtistRelinkRow>(
      ex, repository::library::artist_relink_row_from_row);
  // Covers both a failed query and a track that is no longer there.
  if (!row || !*row) return {};
  std::vector<std::string> values = tag_of_row(**row);
  // The file is opened only when the stored tags give no value and a path is known.
  if (!values.empty() || !(*row)->path) return values;
  return tag_of_file(*(*row)->path);
}

Result<Verdict> decide(std::string_view name, const std::vector<std::string>& tags, const Lookup& lookup) {
  const std::string key = key_of(name);
  std::vector<std::string> retained;
  // Only values contained in the name count as evidence. For "Foo & Bar", the values "Foo" and
  // "Bar" give a split, "Foo & Bar" gives whole, and "Foo" alone settles nothing and leads on to
  // the catalogue.
  for (const std::string& value : tags) {
    const std::string lower = key_of(value);
    // A blank value is in every key but names nobody.
    if (lower.empty() || key.find(lower) == std::string::npos) continue;
    if (lower == key) return Verdict{"whole", {}, "tag"};
    retained.push_back(value);
  }
  if (retained.size() >= 2) return Verdict{"split", std::move(retained), "tag"};

  Atoms cut = atoms(name);
  // Prepared once for the exits below that settle nothing. It copies the atoms because the
  // grouping loop still needs them.
  Verdict unknown{"unknown", cut.atoms, "musicbrainz"};
  if (scalars(name) == unasked_length) return unknown;
  // The local shortcut is off for the full name, so the library's own artists cannot confirm it as
  // whole.
  auto whole = lookup(std::string(name), false);
  if (!whole) return fail(std::move(whole.error()));
  if (*whole) return Verdict{"whole", {}, "musicbrainz"};
  if (cut.atoms.size() < 2 || cut.atoms.size() > max_grouped_atoms) return unknown;

  // The same group turns up in several groupings: with atoms A, B, C, the group A belongs to both
  // A|BC and A|B|C. The memo asks about it once per decision, whichever way the lookup answers.
  std::unordered_map<std::string, bool> memo;
  // The first grouping whose groups are all known wins, so the order given by compositions decides
  // between several possible splits. One unknown group ends its grouping without asking about the
  // rest.
  for (const Composition& grouping : compositions(cut.atoms.size())) {
    std::vector<std::string> groups = group_names(grouping, cut.atoms, cut.separators);
    bool all_known = true;
    for (const std::string& group : groups) {
      auto hit = memo.find(group);
      if (hit == memo.end()) {
        auto known = lookup(group, true);
        if (!known) return fail(std::move(known.error()));
        hit = memo.emplace(group, *known).first;
      }
      if (!hit->second) {
        all_known = false;
        break;
      }
    }
    if (all_known) return Verdict{"split", std::move(groups), "musicbrainz"};
  }
  return unknown;
}

Result<bool> artist_exists(std::string_view base, std::string_view name, const LookupTiming& timing) {
  const std::string path = search_path(name);
  const mb::RequestOptions options{timing.throttle};
  auto wait = [&](std::chrono::milliseconds delay) {
    if (timing.sleep)
      timing.sleep(delay);
    else
      std::this_thread::sleep_for(delay);
  };
  auto send = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto answer = mb::get_json(base, path, options);
    // Reported for every attempt, failed ones included, and without the retry wait. The time spent
    // inside get_json counts in full.
    if (timing.on_request) timing.on_request(std::chrono::steady_clock::now() - start);
    return answer;
  };
  std::chrono::milliseconds delay = timing.first_wait;
  Result<nlohmann::ordered_json> answer = fail("");
  bool settled = false;
  // Each temporary failure here is followed by a wait that doubles. With the default first wait,
  // five failures wait 3 + 6 + 12 + 24 + 48 = 93 seconds.
  for (int attempt = 0; attempt < max_retries; ++attempt) {
    answer = send();
    if (answer || !retried(answer.error())) {
      settled = true;
      break;
    }
    wait(delay);
    delay *= 2;
  }
  // Last attempt after the fifth wait; its result stands, whatever the error.
  if (!settled) answer = send();
  if (!answer) return fail(std::move(answer.error()));
  // The search also returns near matches, so a successful answer alone does not mean that the
  // artist exists.
  return mb::exact_artist(*answer, name);
}

Lookup make_lookup(std::shared_ptr<const std::unordered_set<std::string>> known,
                   std::shared_ptr<AnswerCache> cache, std::string base, LookupTiming timing) {
  // The lambda owns its share of both pointers, so the set and the cache live as long as any copy
  // of the Lookup.
  return [known = std::move(known), cache = std::move(cache), base = std::move(base),
          timing = std::move(timing)](const std::string& name, bool local) -> Result<bool> {
    // Compared by normalize_name, unlike the cache key below. A hit here is not stored in the
    // cache, so it cannot answer a later question asked with local off.
    if (local && !doubtful(name) && known->contains(helper::string::normalize_name(name))) return true;
    const std::string key = key_of(name);
    {
      // The lock is released before the request, so its waits do not hold up other threads. Two
      // threads may then ask for the same name at once, and the later answer simply replaces the
      // earlier.
      std::lock_guard lock(cache->mutex);
      if (auto hit = cache->answers.find(key); hit != cache->answers.end()) return hit->second;
    }
    auto answer = artist_exists(base, name, timing);
    // Errors are not cached, so the next question for this name tries again.
    if (!answer) return answer;
    std::lock_guard lock(cache->mutex);
    cache->answers.insert_or_assign(key, *answer);
    return *answer;
  };
}

}  // namespace kal::service::library::artist_split
