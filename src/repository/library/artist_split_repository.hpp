#pragma once
// The artist-split rules (table artist_split_rules) and the reads of the
// catalogue that the rule check and relinking need. Stateless; blocking; one
// statement on any executor (the pool in practice), no transaction. Errors
// are the database layer's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::platform::db {
class Row;
}

namespace kal::repository::library {

// One rule: for one credit, whether it names one artist or several.
struct ArtistSplitRule {
  std::string name;                  // the credit as written, trimmed
  std::string decision;              // "whole", "split" or "unknown"
  std::optional<std::string> parts;  // JSON array of names
  std::string source;                // "tag", "musicbrainz" or "user"
  std::optional<std::int64_t> run_id;
  std::string updated_at;  // as stored by CURRENT_TIMESTAMP

  // `parts` as a list of names; empty when none or when the whole text is
  // not a JSON array of strings. Never fails.
  std::vector<std::string> parts_list() const;
};

// A local track whose cached credit mentions a name.
struct ArtistRelinkRow {
  std::string id;
  std::int64_t library_id = 0;
  std::optional<std::string> artist_id;  // main artist
  std::optional<std::string> artist;     // credit of the file-cache row
  std::optional<std::string> tags;       // AudioTags JSON
  std::optional<std::string> path;
};

// One run of the artist check (table artist_check_runs).
struct ArtistCheckRun {
  std::int64_t id = 0;
  std::string started_at;                  // as stored by CURRENT_TIMESTAMP
  std::optional<std::string> finished_at;  // none while running or after a failure
  std::int64_t checked = 0;
  std::optional<std::string> error;
};

// (name_normalized, image_url) of an artist with a picture.
using ArtistPhoto = std::pair<std::string, std::string>;

struct ArtistSplitRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Every rule, in no defined order.
  static DbResult<std::vector<ArtistSplitRule>> find_all(platform::db::Executor ex);
  // The rule stored under the key of `name` (trimmed, full lower case).
  static DbResult<std::optional<ArtistSplitRule>> find_by_key(platform::db::Executor ex,
                                                              std::string_view name);
  // The rules tagged with the run, by name under NOCASE.
  static DbResult<std::vector<ArtistSplitRule>> find_by_run(platform::db::Executor ex, std::int64_t run_id);
  // Every "unknown" rule of any run, by name under NOCASE.
  static DbResult<std::vector<ArtistSplitRule>> find_unknown(platform::db::Executor ex);
  // That run, or the one with the highest id when none is given; none when
  // no row matches.
  static DbResult<std::optional<ArtistCheckRun>> find_run(platform::db::Executor ex,
                                                          std::optional<std::int64_t> run_id);
  // The comparison key of every artist of the database, in no defined order.
  static DbResult<std::vector<std::string>> known_names(platform::db::Executor ex);
  // The local tracks (no "://" in the path) of every library whose cached
  // credit contains `credit`, both sides in full Unicode lower case and the
  // credit trimmed; a blank credit matches every track with a cached credit.
  static DbResult<std::vector<ArtistRelinkRow>> tracks_mentioning(platform::db::Executor ex,
                                                                  std::string_view credit);
  // The same for several credits at once, in one pass over the credits:
  // the tracks whose credit contains any of them, each once, in no defined
  // order. Blank credits find nothing.
  static DbResult<std::vector<ArtistRelinkRow>> tracks_mentioning_any(
      platform::db::Executor ex, const std::vector<std::string>& credits);
  // Writes the rule of the trimmed name under its lower-case key, replacing
  // every column of an existing one and refreshing updated_at. An empty
  // parts list stores NULL, otherwise a compact JSON array.
  static DbResult<void> upsert(platform::db::Executor ex, std::string_view name, std::string_view decision,
                               const std::vector<std::string>& parts, std::string_view source,
                               std::optional<std::int64_t> run_id);
  // The artists that have a non-empty image_url, in no defined order.
  static DbResult<std::vector<ArtistPhoto>> photos(platform::db::Executor ex);
};

platform::db::DbResult<ArtistSplitRule> artist_split_rule_from_row(const platform::db::Row& row);
platform::db::DbResult<ArtistCheckRun> artist_check_run_from_row(const platform::db::Row& row);
platform::db::DbResult<ArtistRelinkRow> artist_relink_row_from_row(const platform::db::Row& row);

// The key of a rule: the name trimmed of white space, in full lower case.
std::string rule_key(std::string_view name);

}  // namespace kal::repository::library
