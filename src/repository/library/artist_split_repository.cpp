/*
 * Stores the decisions on whether an artist credit is to be split into parts, and finds the tracks
 * such a decision touches. rule_key ties it together: rules are written and looked up under the
 * trimmed, lower-cased name, and the track searches compare that same form with lower-cased
 * credits. tracks_mentioning lets SQL do the matching for one credit, while tracks_mentioning_any
 * matches many in memory and then loads the rows by id. Runs, known artist names and photos are
 * read separately.
 */
#include "repository/library/artist_split_repository.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::repository::library {

namespace db = platform::db;

namespace {

constexpr std::string_view find_all_sql =
    "SELECT name, decision, parts, source, run_id, updated_at FROM artist_split_rules";

constexpr std::string_view find_by_key_sql =
    "SELECT name, decision, parts, source, run_id, updated_at FROM artist_split_rules WHERE name_key = ?";

constexpr std::string_view find_by_run_sql =
    "SELECT name, decision, parts, source, run_id, updated_at FROM artist_split_rules WHERE run_id = ? "
    "ORDER BY name COLLATE NOCASE";

constexpr std::string_view find_unknown_sql =
    "SELECT name, decision, parts, source, run_id, updated_at FROM artist_split_rules "
    "WHERE decision = 'unknown' ORDER BY name COLLATE NOCASE";

// ?1 is used twice but bound once. With NULL every run passes and the highest id wins; with 7 only
// run 7 can match, and the result is empty if there is none.
constexpr std::string_view find_run_sql =
    "SELECT id, started_at, finished_at, checked, error FROM artist_check_runs "
    "WHERE (?1 IS NULL OR id = ?1) ORDER BY id DESC LIMIT 1";

constexpr std::string_view known_names_sql = "SELECT name_normalized FROM artists";

// kal_lower on the stored credit, as on the bound one.
constexpr std::string_view mentioning_sql =
    "SELECT lt.id AS id, lt.library_id AS library_id, lt.artist_id AS artist_id, "
    "lc.artist AS artist, lt.tags AS tags, lc.path AS path "
    "FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lc.path NOT LIKE '%://%' AND INSTR(kal_lower(lc.artist), ?) > 0";

// Every local track's credit, lower-cased by the caller once per spelling.
constexpr std::string_view local_credits_sql =
    "SELECT lt.id, lc.artist FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lc.path NOT LIKE '%://%' AND lc.artist IS NOT NULL";

// The ids arrive as one JSON array in a single parameter, so the statement stays the same for any
// number of tracks. It has no check for local paths because the ids come from local_credits_sql,
// which has already applied it.
constexpr std::string_view relink_rows_sql =
    "SELECT lt.id AS id, lt.library_id AS library_id, lt.artist_id AS artist_id, "
    "lc.artist AS artist, lt.tags AS tags, lc.path AS path "
    "FROM library_tracks lt "
    "JOIN library_cache lc ON lc.id = lt.cache_id "
    "WHERE lt.id IN (SELECT value FROM json_each(?))";

// Every column but the key is replaced on a conflict, so the last decision wins whole. updated_at
// has to be set explicitly there, as a column default applies to inserts only.
constexpr std::string_view upsert_sql =
    "INSERT INTO artist_split_rules (name_key, name, decision, parts, source, run_id) "
    "VALUES (?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(name_key) DO UPDATE SET "
    "name = excluded.name, "
    "decision = excluded.decision, "
    "parts = excluded.parts, "
    "source = excluded.source, "
    "run_id = excluded.run_id, "
    "updated_at = CURRENT_TIMESTAMP";

constexpr std::string_view photos_sql =
    "SELECT name_normalized, image_url FROM artists WHERE image_url IS NOT NULL AND image_url <> ''";

// Serves both the credit and the photo query. Each filters NULL out of its second column, so a
// plain string is enough.
db::DbResult<std::pair<std::string, std::string>> text_pair(const db::Row& row) {
  std::pair<std::string, std::string> out;
  if (auto r = db::decode(row, 0, out.first); !r) return db::fail(std::move(r.error()));
  if (auto r = db::decode(row, 1, out.second); !r) return db::fail(std::move(r.error()));
  return out;
}

// Compact, standard escapes; bytes that are not UTF-8 become U+FFFD rather
// than failing the write.
std::string parts_text(const std::vector<std::string>& parts) {
  platform::json::Json array = platform::json::Json::array();
  for (const std::string& part : parts) array.push_back(part);
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Gives spellings that differ in case or outer blanks one key: " Foo & Bar " and "foo & bar" both
// become "foo & bar". Changing it would orphan the keys already stored.
std::string rule_key(std::string_view name) {
  return platform::icu::to_lower(platform::text::trim(name));
}

// An empty list stands for no parts, for text that does not parse and for JSON that is not an
// array, so callers cannot tell these apart from the result.
std::vector<std::string> ArtistSplitRule::parts_list() const {
  std::vector<std::string> out;
  if (!parts) return out;
  auto parsed = platform::json::parse(*parts);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& element : *parsed) {
    // One element of another type voids the whole list: ["A", 3] gives nothing rather than just A,
    // so no partial split comes out.
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Reads by column name, so the four rule queries may differ in their conditions but must all
// select these six columns.
db::DbResult<ArtistSplitRule> artist_split_rule_from_row(const db::Row& row) {
  ArtistSplitRule rule;
  db::RowReader r(row);
  r("name", rule.name);
  r("decision", rule.decision);
  r("parts", rule.parts);
  r("source", rule.source);
  r("run_id", rule.run_id);
  r("updated_at", rule.updated_at);
  if (!r) return db::fail(r.error());
  return rule;
}

db::DbResult<ArtistCheckRun> artist_check_run_from_row(const db::Row& row) {
  ArtistCheckRun run;
  db::RowReader r(row);
  r("id", run.id);
  r("started_at", run.started_at);
  r("finished_at", run.finished_at);
  r("checked", run.checked);
  r("error", run.error);
  if (!r) return db::fail(r.error());
  return run;
}

// Shared by mentioning_sql and relink_rows_sql, whose aliases have to keep matching these names.
db::DbResult<ArtistRelinkRow> artist_relink_row_from_row(const db::Row& row) {
  ArtistRelinkRow t;
  db::RowReader r(row);
  r("id", t.id);
  r("library_id", t.library_id);
  r("artist_id", t.artist_id);
  r("artist", t.artist);
  r("tags", t.tags);
  r("path", t.path);
  if (!r) return db::fail(r.error());
  return t;
}

db::DbResult<std::vector<ArtistSplitRule>> ArtistSplitRepository::find_all(db::Executor ex) {
  return db::Query(find_all_sql).fetch_all<ArtistSplitRule>(ex, artist_split_rule_from_row);
}

db::DbResult<std::optional<ArtistSplitRule>> ArtistSplitRepository::find_by_key(db::Executor ex,
                                                                                std::string_view name) {
  // Takes the name as written; the key is derived here, so callers should not prepare it
  // themselves.
  return db::Query(find_by_key_sql)
      .bind(rule_key(name))
      .fetch_optional<ArtistSplitRule>(ex, artist_split_rule_from_row);
}

db::DbResult<std::vector<ArtistSplitRule>> ArtistSplitRepository::find_by_run(db::Executor ex,
                                                                              std::int64_t run_id) {
  return db::Query(find_by_run_sql).bind(run_id).fetch_all<ArtistSplitRule>(ex, artist_split_rule_from_row);
}

db::DbResult<std::vector<ArtistSplitRule>> ArtistSplitRepository::find_unknown(db::Executor ex) {
  return db::Query(find_unknown_sql).fetch_all<ArtistSplitRule>(ex, artist_split_rule_from_row);
}

db::DbResult<std::optional<ArtistCheckRun>> ArtistSplitRepository::find_run(
    db::Executor ex, std::optional<std::int64_t> run_id) {
  // An empty run_id is bound as NULL, which asks for the latest run.
  return db::Query(find_run_sql).bind(run_id).fetch_optional<ArtistCheckRun>(ex, artist_check_run_from_row);
}

db::DbResult<std::vector<std::string>> ArtistSplitRepository::known_names(db::Executor ex) {
  return db::Query(known_names_sql).fetch_all<std::string>(ex);
}

db::DbResult<std::vector<ArtistRelinkRow>> ArtistSplitRepository::tracks_mentioning(db::Executor ex,
                                                                                    std::string_view credit) {
  // The match is by substring: "ann" also finds a credit of "Joanna". Treat the rows as
  // candidates. A track without a credit never matches, since INSTR on NULL is NULL.
  return db::Query(mentioning_sql)
      .bind(rule_key(credit))
      .fetch_all<ArtistRelinkRow>(ex, artist_relink_row_from_row);
}

db::DbResult<std::vector<ArtistRelinkRow>> ArtistSplitRepository::tracks_mentioning_any(
    db::Executor ex, const std::vector<std::string>& credits) {
  std::vector<std::string> keys;
  // Blank credits are dropped because an empty key is found at position 0 of any string and would
  // select every local track.
  for (const std::string& credit : credits)
    if (std::string key = rule_key(credit); !key.empty()) keys.push_back(std::move(key));
  if (keys.empty()) return std::vector<ArtistRelinkRow>{};
  // Loads only ids and credits for the scan; tags and paths follow later for the tracks that
  // matched.
  auto pairs = db::Query(local_credits_sql).fetch_all<std::pair<std::string, std::string>>(ex, text_pair);
  if (!pairs) return db::fail(std::move(pairs.error()));
  // Many tracks share one spelling: each is lower-cased and searched once.
  std::unordered_map<std::string, bool> mentions;
  platform::json::Json ids = platform::json::Json::array();
  for (const auto& [id, credit] : *pairs) {
    // fresh is true only for a spelling not seen before; later tracks with it reuse the stored
    // verdict. A thousand tracks with one credit cost one lower-casing and one search.
    auto [hit, fresh] = mentions.try_emplace(credit, false);
    if (fresh) {
      const std::string lower = platform::icu::to_lower(credit);
      hit->second = std::ranges::any_of(
          keys, [&](const std::string& key) { return lower.find(key) != std::string::npos; });
    }
    if (hit->second) ids.push_back(id);
  }
  // With no match the second statement is skipped.
  if (ids.empty()) return std::vector<ArtistRelinkRow>{};
  return db::Query(relink_rows_sql)
      .bind(ids.dump())
      .fetch_all<ArtistRelinkRow>(ex, artist_relink_row_from_row);
}

db::DbResult<void> ArtistSplitRepository::upsert(db::Executor ex, std::string_view name,
                                                 std::string_view decision,
                                                 const std::vector<std::string>& parts,
                                                 std::string_view source,
                                                 std::optional<std::int64_t> run_id) {
  std::optional<std::string> parts_json;
  // Without parts the column becomes NULL rather than an empty array; parts_list reads either as
  // an empty list.
  if (!parts.empty()) parts_json = parts_text(parts);
  // The key and the display name both come from name: the key is lower-cased, the display name
  // only trimmed. Saving "ABBA" after "Abba" therefore updates the same rule and changes the name
  // shown.
  return db::Query(upsert_sql)
      .bind(rule_key(name))
      .bind(platform::text::trim(name))
      .bind(decision)
      .bind(parts_json)
      .bind(source)
      .bind(run_id)
      .run(ex);
}

db::DbResult<std::vector<ArtistPhoto>> ArtistSplitRepository::photos(db::Executor ex) {
  // Yields the normalized artist name first and its picture second; artists with a missing or
  // blank picture are filtered out in the statement.
  return db::Query(photos_sql).fetch_all<ArtistPhoto>(ex, text_pair);
}

}  // namespace kal::repository::library
