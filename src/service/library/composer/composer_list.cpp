/*
 * Groups a library's tracks by composer, as totals per composer or as the tracks of one of them.
 * Both list and tracks read the composer rows, pass each tag through SplitTags with a snapshot of
 * the artist rules, and compare composers by their normalize_name key. The grouping works on
 * string views, so the rows, the rules and the SplitTags object must stay alive and in place until
 * the results are copied out.
 */
#include "service/library/composer/composer_list.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "helper/string/normalize.hpp"
#include "platform/json/json.hpp"
#include "repository/library/composer_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "service/library/artist_split/rule_cache.hpp"
#include "service/library/composer/composer.hpp"

namespace kal::service::library::composer {

namespace db = platform::db;
using mapper::library::TrackListView;
using repository::library::ComposerRepository;
using repository::library::LibraryTrackRepository;

namespace {

// The running totals of one composer key; the texts point into the rows
// and the split tags, which outlive it.
struct Tally {
  // How many times each written form of the name occurred, which decides the form shown.
  std::unordered_map<std::string_view, std::uint64_t> spellings;
  // A set, so an album counts once however many of its tracks name the composer.
  std::unordered_set<std::string_view> albums;
  std::uint64_t tracks = 0;
  double duration = 0;
};

// Picks the most frequent spelling and, on a tie, the one that sorts first by bytes, so the result
// does not depend on hash order. With "J. Foo" and "J Foo" at 3 each, "J Foo" wins because a space
// sorts before a dot. The tally must hold at least one spelling, or best stays null.
std::string_view shown_name(const Tally& tally) {
  const std::pair<const std::string_view, std::uint64_t>* best = nullptr;
  for (const auto& spelling : tally.spellings)
    if (best == nullptr || spelling.second > best->second ||
        (spelling.second == best->second && spelling.first < best->first))
      best = &spelling;
  return best->first;
}

// A composer of a tag with its key.
struct Named {
  std::string name;
  std::string key;
};

// Tags repeat over many tracks: each distinct tag is split and keyed once.
class SplitTags {
 public:
  // Keeps only a reference, so the caller has to hold the rule snapshot for as long as this object
  // is used.
  explicit SplitTags(const artist_split::RuleMap& rules) : rules_(rules) {}
  const std::vector<Named>& operator()(const std::string& tag) {
    // The map key is a view of the caller's string, which must neither change nor go away while
    // this object is in use. The returned reference stays valid when later tags are added, because
    // unordered_map does not move its elements on a rehash.
    auto [at, fresh] = done_.try_emplace(tag);
    if (fresh)
      for (std::string& name : split(tag, rules_)) {
        // The key is computed first, since the next line moves the name away.
        std::string key = helper::string::normalize_name(name);
        at->second.push_back({std::move(name), std::move(key)});
      }
    return at->second;
  }

 private:
  const artist_split::RuleMap& rules_;
  std::unordered_map<std::string_view, std::vector<Named>> done_;  // views of the callers' tags
};

// One bound parameter per id: the most the database takes in one statement.
constexpr std::size_t ids_per_statement = 32766;

}  // namespace

void to_json(nlohmann::ordered_json& json, const ComposerView& v) {
  json = nlohmann::ordered_json{{"name", v.name},
                                {"total_albums", v.total_albums},
                                {"total_tracks", v.total_tracks},
                                {"total_duration", v.total_duration},
                                {"thumbnail_path", v.thumbnail_path},
                                {"artist_id", v.artist_id}};
}

db::DbResult<std::vector<ComposerView>> list(db::Executor ex, std::int64_t library_id) {
  auto rows = ComposerRepository::rows(ex, library_id);
  if (!rows) return db::fail(std::move(rows.error()));
  // A library without composer rows is answered here, without the artist and picture queries.
  if (rows->empty()) return std::vector<ComposerView>{};
  auto linked = ComposerRepository::library_artists(ex, library_id);
  if (!linked) return db::fail(std::move(linked.error()));
  std::unordered_map<std::string, std::string> artists;
  for (auto& [key, id] : *linked) artists.insert_or_assign(std::move(key), std::move(id));
  // Holding the snapshot keeps this rule map alive and unchanged even if reload_rules runs
  // meanwhile.
  const artist_split::RuleSnapshot rules = artist_split::rules();
  auto pictures = photos(ex);

  // Declared before the tallies, whose keys and spellings are views into its stored names.
  SplitTags names_of(*rules);
  std::unordered_map<std::string_view, Tally> tallies;
  for (const auto& row : *rows) {
    // A track counts in full for each composer its tag names: a 200 second track with two
    // composers adds one track and 200 seconds to both. The totals of all composers can therefore
    // exceed those of the library.
    for (const Named& named : names_of(row.composer)) {
      Tally& tally = tallies[named.key];
      ++tally.spellings[named.name];
      ++tally.tracks;
      tally.duration += row.duration.value_or(0.0);
      // Tracks without an album still count in the other totals.
      if (row.album_id) tally.albums.insert(*row.album_id);
    }
  }

  std::vector<ComposerView> out;
  out.reserve(tallies.size());
  // The order follows the hash map and is unspecified, so the returned list is not sorted.
  for (auto& [key, tally] : tallies) {
    ComposerView view;
    view.name = std::string(shown_name(tally));
    view.total_albums = tally.albums.size();
    view.total_tracks = tally.tracks;
    view.total_duration = tally.duration;
    // A composer without a known picture or a linked artist keeps the view's default for that
    // field.
    if (auto picture = pictures.find(std::string(key)); picture != pictures.end())
      view.thumbnail_path = picture->second;
    if (auto artist = artists.find(std::string(key)); artist != artists.end())
      view.artist_id = artist->second;
    out.push_back(std::move(view));
  }
  return out;
}

db::DbResult<std::vector<TrackListView>> tracks(db::Executor ex, std::int64_t library_id,
                                                std::string_view name) {
  // Normalised in the same way as the grouping keys, so any spelling with the same key finds the
  // same composer's tracks.
  const std::string wanted = helper::string::normalize_name(name);
  const artist_split::RuleSnapshot rules = artist_split::rules();
  auto rows = ComposerRepository::rows(ex, library_id);
  if (!rows) return db::fail(std::move(rows.error()));
  SplitTags names_of(*rules);
  std::vector<std::string> ids;
  for (auto& row : *rows) {
    const auto& names = names_of(row.composer);
    // Only the track id is moved out of the row. The composer text has to stay, because names_of
    // keeps a view of it.
    if (std::any_of(names.begin(), names.end(), [&](const Named& n) { return n.key == wanted; }))
      ids.push_back(std::move(row.track_id));
  }
  std::vector<TrackListView> out;
  // Splits the ids to respect the parameter limit: 40000 ids become statements of 32766 and 7234.
  // With no matching track the loop does not run and the result is empty.
  for (std::size_t at = 0; at < ids.size(); at += ids_per_statement) {
    const std::span<const std::string> chunk(ids.data() + at, std::min(ids_per_statement, ids.size() - at));
    auto views = LibraryTrackRepository::find_views_by_ids(ex, chunk);
    if (!views) return db::fail(std::move(views.error()));
    std::move(views->begin(), views->end(), std::back_inserter(out));
  }
  // Sorted here because each statement sees only its own chunk and cannot order the whole list.
  // Tracks equal in album, disc and track number keep the order in which they were fetched.
  std::stable_sort(out.begin(), out.end(), [](const TrackListView& a, const TrackListView& b) {
    if (a.album != b.album) return a.album < b.album;  // none first
    if (a.disc_number != b.disc_number) return a.disc_number < b.disc_number;
    return a.track_number < b.track_number;  // none first
  });
  return out;
}

}  // namespace kal::service::library::composer
