/*
 * Finds the doubtful names in local credits and turns names into stored rules. The candidate
 * search only reads. A check writes through the pool without one enclosing transaction, so
 * verdicts stored before a failure remain. The order of its last steps matters: the rule cache is
 * reloaded before the relink, which resolves credits with the cached rules.
 */
#include "service/library/artist_split/check.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "helper/string/normalize.hpp"
#include "platform/db/query.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/atoms.hpp"
#include "service/library/artist_split/relink.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/online/service_roots.hpp"

namespace kal::service::library::artist_split {

namespace {

namespace db = platform::db;
using repository::library::ArtistSplitRepository;
using repository::library::rule_key;

constexpr std::string_view local_credits_sql =
    "SELECT DISTINCT lc.artist FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lc.artist IS NOT NULL AND TRIM(lc.artist) <> '' AND lc.path NOT LIKE '%://%'";
constexpr std::string_view create_run_sql = "INSERT INTO artist_check_runs DEFAULT VALUES RETURNING id";
constexpr std::string_view finish_run_sql =
    "UPDATE artist_check_runs SET finished_at = CURRENT_TIMESTAMP, checked = ?, error = ? WHERE id = ?";

constexpr int failures_allowed = 2;

}  // namespace

Result<std::vector<std::string>> candidates(db::Executor ex) {
  auto rules = ArtistSplitRepository::find_all(ex);
  if (!rules) return fail(rules.error().text());
  // Holds the settled rules' keys first, then also the key of each name kept, so one set filters
  // both decided names and repeats.
  std::unordered_set<std::string> taken;
  // A rule left at "unknown" settles nothing, so its name is offered again.
  for (const auto& rule : *rules)
    if (rule.decision != "unknown") taken.insert(rule_key(rule.name));
  auto credits = db::Query(local_credits_sql).fetch_all<std::string>(ex);
  if (!credits) return fail(credits.error().text());
  std::vector<std::pair<std::string, std::string>> names;  // (lower case, name)
  for (const std::string& credit : *credits)
    for (std::string& name : helper::string::split_artists(credit)) {
      // The insertion is both the test and the record. It comes after the doubtful test, so plain
      // names do not fill the set.
      if (!doubtful(name) || !taken.insert(rule_key(name)).second) continue;
      // Computed before the name is moved into the list.
      std::string lower = platform::icu::to_lower(name);
      names.emplace_back(std::move(lower), std::move(name));
    }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& entry : names) out.push_back(std::move(entry.second));
  return out;
}

Result<std::int64_t> check(db::Pool& pool, const std::vector<std::string>& names,
                           const CheckCallback& progress, const CheckOptions& options) {
  auto run = db::Query(create_run_sql).fetch_one<std::int64_t>(pool);
  if (!run) return fail(run.error().text());
  const std::int64_t run_id = *run;

  auto known = std::make_shared<std::unordered_set<std::string>>();
  // A failed read leaves the set empty and the run goes on without known names.
  if (auto rows = ArtistSplitRepository::known_names(pool))
    known->insert(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
  // Built once for all the names, with a single answer cache handed to it.
  const Lookup lookup = make_lookup(known, std::make_shared<AnswerCache>(),
                                    online::read_service_roots(pool).musicbrainz, options.timing);
  // Unreadable tracks only mean that no tag decides.
  CreditIndex index = CreditIndex::load(pool).value_or(CreditIndex{});

  std::int64_t checked = 0;
  std::vector<std::string> split;
  // Keeps the latest failure even if later names succeed, and ends up in the run row.
  std::optional<std::string> last_error;
  int failures = 0;
  const std::size_t total = names.size();
  for (std::size_t i = 0; i < total; ++i) {
    const std::string& name = names[i];
    // Reported before the decision with `i` names done, and again after the store with `i + 1`:
    // the second of three names shows 1/3, then 2/3. A name whose decision fails gets only the
    // first report.
    progress(CheckProgress{name, i, total, std::nullopt, {}});
    if (options.on_name) options.on_name(name);
    auto verdict = decide(name, tag_for(pool, index, name), lookup);
    if (!verdict) {
      log::warn("🎤 « {} » non vérifié : {}", name, verdict.error());
      last_error = std::move(verdict.error());
      // With a limit of 2, two failures in a row move on to the next name and the third leaves the
      // loop. The run is still closed and the splits found so far are relinked.
      if (++failures > failures_allowed) break;
      continue;
    }
    failures = 0;
    // An error here returns at once, so the rule cache is not reloaded and no track is relinked.
    if (auto r = ArtistSplitRepository::upsert(pool, name, verdict->decision, verdict->parts, verdict->source,
                                               run_id);
        !r)
      return fail(r.error().text());
    ++checked;
    progress(CheckProgress{name, i + 1, total, verdict->decision, verdict->parts});
    if (verdict->decision == "split") split.push_back(name);
  }

  // The row is closed before the relink, so a relink error is returned for a run already marked
  // finished.
  if (auto r = db::Query(finish_run_sql).bind(checked).bind(last_error).bind(run_id).run(pool); !r)
    return fail(r.error().text());
  reload_rules(pool);
  if (auto r = relink(pool, split); !r) return fail(std::move(r.error()));
  log::info("🎤 Artistes vérifiés : {}/{} ({} séparés)", checked, total, split.size());
  return run_id;
}

}  // namespace kal::service::library::artist_split
