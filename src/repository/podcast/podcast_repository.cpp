/*
 * Turns podcast reads and writes into parameterised SQLite statements: a method binds its
 * arguments in placeholder order, runs the statement on the executor or pool it is given, and lets
 * a row function build the view. A fetched feed enters through insert or update, which write the
 * show and its episodes in one write transaction and then call assign_paths in a second one. The
 * episode columns are the shared state: is_new, played, position and file_path, set by the
 * listening and download methods, decide what the list and candidate queries return later.
 * Database errors travel back as results, and a failing step ends the method at once.
 */
#include "repository/podcast/podcast_repository.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/podcast/episode_path.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"
#include "repository/podcast/podcast_list_sql.hpp"

namespace kal::repository::podcast {

namespace db = platform::db;
using core::podcast::Feed;
using core::podcast::FeedEpisode;

namespace {

// Needs a grouped LEFT JOIN with the aliases p and e. A show without episodes still yields one row
// whose e columns are NULL: COUNT(e.id) gives 0, each SUM would be NULL and so is turned into 0,
// and latest_at stays NULL. The comparisons count because SQLite evaluates them to 0 or 1: three
// episodes with played 0, 1, 0 give unplayed_count 2.
#define PODCAST_VIEW_COLUMNS                                                                              \
  "p.id, p.feed_url, p.title, p.author, p.description, p.image_url, p.cover_path, p.link, p.checked_at, " \
  "p.auto_download, p.pinned, COUNT(e.id) AS episode_count, "                                             \
  "COALESCE(SUM(e.played = 0), 0) AS unplayed_count, "                                                    \
  "COALESCE(SUM(e.is_new = 1 AND e.played = 0), 0) AS new_count, MAX(e.published_at) AS latest_at, "      \
  "p.created_at"
// The column list is cut in two around the description, so that the list query can put NULL there
// and the single-episode query the real text, while both keep the names episode_from_row asks for.
#define EPISODE_VIEW_COLUMNS_BEFORE "id, podcast_id, title, summary, "
// An episode that has no local_path yet comes out with an empty path, not NULL.
#define EPISODE_VIEW_COLUMNS_AFTER                                                                           \
  ", published_at, duration, audio_url, audio_type, audio_size, image_url, season, episode, file_path, " \
  "position, played, is_new, COALESCE(local_path, '') AS path"

// GROUP BY matters even for a single id: an aggregate query without it returns one row of NULLs
// and zeros for an unknown show, whereas the grouped one returns no row, which get reports as an
// empty optional.
constexpr std::string_view get_sql =
    "SELECT " PODCAST_VIEW_COLUMNS
    " FROM podcasts p LEFT JOIN podcast_episodes e ON e.podcast_id = p.id\n"
    "WHERE p.id = ? GROUP BY p.id";
constexpr std::string_view find_id_by_url_sql = "SELECT id FROM podcasts WHERE profil_id = ? AND feed_url = ?";
// A date or duration missing from the new feed keeps the stored one; the other feed fields are
// overwritten, even by NULL. The expressions after SET read the row as it was before the update,
// so the chapters CASE still compares with the old chapters_url. IS NOT treats two NULLs as equal.
// With stored list X and link A: a feed with no list and link A keeps X, link B sets NULL, and a
// feed with its own list replaces X. The newline closing the SQL comment is needed, or the CASE
// would become part of it.
constexpr std::string_view upsert_episode_sql =
    "INSERT INTO podcast_episodes\n"
    "(podcast_id, guid, title, description, summary, published_at, duration, audio_url, audio_type,\n"
    "audio_size, image_url, season, episode, is_new, chapters_url, chapters)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT (podcast_id, guid) DO UPDATE SET\n"
    "title = excluded.title,\n"
    "description = excluded.description,\n"
    "summary = excluded.summary,\n"
    "published_at = COALESCE(excluded.published_at, podcast_episodes.published_at),\n"
    "duration = COALESCE(excluded.duration, podcast_episodes.duration),\n"
    "audio_url = excluded.audio_url,\n"
    "audio_type = excluded.audio_type,\n"
    "audio_size = excluded.audio_size,\n"
    "image_url = excluded.image_url,\n"
    "season = excluded.season,\n"
    "episode = excluded.episode,\n"
    "chapters_url = excluded.chapters_url,\n"
    "-- Liste du flux, sinon celle déjà trouvée (JSON, ID3) reste ; un lien changé la fait relire.\n"
    "chapters = CASE\n"
    "WHEN excluded.chapters IS NOT NULL THEN excluded.chapters\n"
    "WHEN excluded.chapters_url IS NOT podcast_episodes.chapters_url THEN NULL\n"
    "ELSE podcast_episodes.chapters END";
// The first sort key is 0 for dated and 1 for undated rows, which puts the undated last. Stored
// dates are zero-padded text, so text order is time order; id settles equal dates.
constexpr std::string_view episodes_sql =
    "SELECT " EPISODE_VIEW_COLUMNS_BEFORE "NULL AS description" EPISODE_VIEW_COLUMNS_AFTER
    " FROM podcast_episodes WHERE podcast_id = ?\n"
    "ORDER BY published_at IS NULL, published_at DESC, id DESC";
constexpr std::string_view episode_sql =
    "SELECT " EPISODE_VIEW_COLUMNS_BEFORE "description" EPISODE_VIEW_COLUMNS_AFTER
    " FROM podcast_episodes WHERE id = ?";
// The order decides who gets the plain path when two titles clash: the earlier episode is handled
// first and the later one receives the suffix. SQLite sorts NULL first, so undated episodes come
// before the dated ones.
constexpr std::string_view pending_paths_sql =
    "SELECT id, title, published_at, audio_url, audio_type FROM podcast_episodes\n"
    "WHERE podcast_id = ? AND local_path IS NULL ORDER BY published_at, id";
constexpr std::string_view show_title_sql = "SELECT title FROM podcasts WHERE id = ?";
// Covers the episodes of every show, not just the one being processed, since a path must be unique
// in the whole table.
constexpr std::string_view taken_paths_sql =
    "SELECT local_path FROM podcast_episodes WHERE local_path IS NOT NULL";
constexpr std::string_view set_local_path_sql = "UPDATE podcast_episodes SET local_path = ? WHERE id = ?";
constexpr std::string_view playable_sql =
    "SELECT e.title, e.audio_url, e.duration, e.position, e.played,\n"
    "p.title AS podcast_title, p.author, p.cover_path\n"
    "FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id WHERE e.id = ?";
constexpr std::string_view set_file_sql = "UPDATE podcast_episodes SET file_path = ? WHERE id = ?";
constexpr std::string_view set_position_sql = "UPDATE podcast_episodes SET position = ?, is_new = 0 WHERE id = ?";
// The last condition leaves the show's row unwritten when it is not hidden.
constexpr std::string_view unhide_sql =
    "UPDATE podcasts SET listen_hidden_at = NULL WHERE id = (SELECT podcast_id FROM podcast_episodes WHERE id = ?) "
    "AND listen_hidden_at IS NOT NULL";
// Numbered parameters because the flag is used twice: the first bind is played, the second the
// episode id. Position returns to 0 in both directions, so marking an episode unplayed does not
// bring back an old resume point.
constexpr std::string_view set_played_sql =
    "UPDATE podcast_episodes SET played = ?1, is_new = 0, position = 0,\n"
    "played_at = CASE WHEN ?1 THEN CURRENT_TIMESTAMP ELSE NULL END WHERE id = ?2";
constexpr std::string_view insert_sql =
    "INSERT INTO podcasts (profil_id, feed_url, title, author, description, image_url, link, language, etag, "
    "last_modified, checked_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP) RETURNING id";
// Shares feed_state_from_row with the next statement, so a column added to one must be added to
// the other.
constexpr std::string_view feed_state_sql =
    "SELECT id, feed_url, etag, last_modified, image_url, cover_path FROM podcasts WHERE id = ?";
constexpr std::string_view all_feed_states_sql =
    "SELECT id, feed_url, etag, last_modified, image_url, cover_path FROM podcasts ORDER BY checked_at";
constexpr std::string_view mark_checked_sql = "UPDATE podcasts SET checked_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view known_guids_sql = "SELECT guid FROM podcast_episodes WHERE podcast_id = ?";
// Image, link and validators are replaced as given, NULL included. The cover_path, pinned,
// auto_download and playback_speed columns are left alone, so a refresh keeps what was set on the
// show.
constexpr std::string_view channel_update_sql =
    "UPDATE podcasts SET title = ?, author = ?, description = ?, image_url = ?, link = ?, language = ?,\n"
    "etag = ?, last_modified = ?, checked_at = CURRENT_TIMESTAMP WHERE id = ?";
// The join makes the show's own switch part of the filter: with auto_download off the result is
// empty. In descending order SQLite puts NULL dates last, so undated episodes are the first to
// fall beyond the limit.
constexpr std::string_view auto_download_candidates_sql =
    "SELECT e.id FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id\n"
    "WHERE e.podcast_id = ? AND p.auto_download = 1 AND e.is_new = 1 AND e.played = 0 AND e.file_path IS NULL\n"
    "ORDER BY e.published_at DESC LIMIT ?";
constexpr std::string_view opml_items_sql =
    "SELECT title, feed_url, link FROM podcasts WHERE profil_id = ? ORDER BY position, title";
constexpr std::string_view chapters_sql = "SELECT chapters, chapters_url FROM podcast_episodes WHERE id = ?";
constexpr std::string_view set_chapters_sql = "UPDATE podcast_episodes SET chapters = ? WHERE id = ?";
constexpr std::string_view set_cover_sql = "UPDATE podcasts SET cover_path = ? WHERE id = ?";
// The played = 0 filter keeps the original played_at of episodes already played; without it their
// age, which played_downloads measures, would start again.
constexpr std::string_view set_all_played_sql =
    "UPDATE podcast_episodes SET played = 1, is_new = 0, position = 0, played_at = CURRENT_TIMESTAMP\n"
    "             WHERE podcast_id = ? AND played = 0";
// Only rows with something to reset are touched. The files stay recorded: file_path and local_path
// are not in the SET list.
constexpr std::string_view clear_episodes_history_sql =
    "UPDATE podcast_episodes SET played = 0, played_at = NULL, position = 0\n"
    "             WHERE podcast_id IN (SELECT id FROM podcasts WHERE profil_id = ?) AND (played = 1 OR position > 0)";
constexpr std::string_view clear_hidden_sql = "UPDATE podcasts SET listen_hidden_at = NULL WHERE profil_id = ?";
constexpr std::string_view hide_from_listen_sql =
    "UPDATE podcasts SET listen_hidden_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view empty_listen_sql =
    "UPDATE podcasts SET listen_hidden_at = CURRENT_TIMESTAMP WHERE profil_id = ?";
constexpr std::string_view show_of_sql =
    "SELECT p.id, p.playback_speed FROM podcast_episodes e JOIN podcasts p ON p.id = e.podcast_id WHERE e.id = ?";
constexpr std::string_view set_speed_sql = "UPDATE podcasts SET playback_speed = ? WHERE id = ?";
constexpr std::string_view set_pinned_sql = "UPDATE podcasts SET pinned = ? WHERE id = ?";
constexpr std::string_view set_auto_download_sql = "UPDATE podcasts SET auto_download = ? WHERE id = ?";
// The second condition drops rows where both paths are NULL, so the result can be read as plain
// strings.
constexpr std::string_view files_of_sql =
    "SELECT COALESCE(file_path, local_path) FROM podcast_episodes WHERE podcast_id = ? AND "
    "COALESCE(file_path, local_path) IS NOT NULL";
// The bound number is joined into a modifier: 48 becomes '-48 hours'. Both datetime and the
// CURRENT_TIMESTAMP stored in played_at are UTC text of the same form, so the comparison of
// strings is one of times. With 48 at 2024-05-10 12:00:00, an episode played at 2024-05-08
// 12:00:00 or earlier is returned.
constexpr std::string_view played_downloads_sql =
    "SELECT id FROM podcast_episodes\n"
    "WHERE played = 1 AND file_path IS NOT NULL AND played_at IS NOT NULL\n"
    "AND played_at <= datetime('now', '-' || ? || ' hours')";
constexpr std::string_view remove_sql = "DELETE FROM podcasts WHERE id = ?";

#undef PODCAST_VIEW_COLUMNS
#undef EPISODE_VIEW_COLUMNS_BEFORE
#undef EPISODE_VIEW_COLUMNS_AFTER

// Columns are found by name, so their order in the SELECT is free but the names and aliases must
// match. The reader is tested once after the whole chain, so a bad column makes the row an error
// and never a half-filled view. It serves both get and find_by_profile.
DbResult<PodcastView> podcast_from_row(const db::Row& row) {
  PodcastView v;
  db::RowReader r(row);
  r("id", v.id)("feed_url", v.feed_url)("title", v.title)("author", v.author)("description", v.description)(
      "image_url", v.image_url)("cover_path", v.cover_path)("link", v.link)("checked_at", v.checked_at)(
      "auto_download", v.auto_download)("pinned", v.pinned)("episode_count", v.episode_count)(
      "unplayed_count", v.unplayed_count)("new_count", v.new_count)("latest_at", v.latest_at)("created_at",
                                                                                               v.created_at);
  if (!r) return db::fail(r.error());
  return v;
}

// Expects a description column even where the caller wants none, which is why episodes_sql selects
// NULL under that name.
DbResult<EpisodeView> episode_from_row(const db::Row& row) {
  EpisodeView v;
  db::RowReader r(row);
  r("id", v.id)("podcast_id", v.podcast_id)("title", v.title)("summary", v.summary)("description", v.description)(
      "published_at", v.published_at)("duration", v.duration)("audio_url", v.audio_url)("audio_type", v.audio_type)(
      "audio_size", v.audio_size)("image_url", v.image_url)("season", v.season)("episode", v.episode)(
      "file_path", v.file_path)("position", v.position)("played", v.played)("is_new", v.is_new)("path", v.path);
  if (!r) return db::fail(r.error());
  return v;
}

// Reads the same row twice: first the episode columns, then the show's. The statement behind
// latest must therefore supply every column episode_from_row names as well as these three.
DbResult<LatestEpisode> latest_from_row(const db::Row& row) {
  auto episode = episode_from_row(row);
  if (!episode) return db::fail(std::move(episode.error()));
  LatestEpisode v;
  v.episode = std::move(*episode);
  db::RowReader r(row);
  r("podcast_title", v.podcast_title)("cover_path", v.cover_path)("new_count", v.new_count);
  if (!r) return db::fail(r.error());
  return v;
}

DbResult<DownloadView> download_from_row(const db::Row& row) {
  DownloadView v;
  db::RowReader r(row);
  r("id", v.id)("podcast_id", v.podcast_id)("podcast_title", v.podcast_title)("cover_path", v.cover_path)(
      "title", v.title)("published_at", v.published_at)("duration", v.duration)("file_path", v.file_path)(
      "position", v.position)("played", v.played);
  if (!r) return db::fail(r.error());
  return v;
}

DbResult<Playable> playable_from_row(const db::Row& row) {
  Playable p;
  db::RowReader r(row);
  r("title", p.title)("audio_url", p.audio_url)("duration", p.duration)("position", p.position)(
      "played", p.played)("podcast_title", p.podcast_title)("author", p.author)("cover_path", p.cover_path);
  if (!r) return db::fail(r.error());
  return p;
}

// The validators and cover are read beside the address, so one row holds the show's whole fetch
// state.
DbResult<FeedState> feed_state_from_row(const db::Row& row) {
  FeedState s;
  db::RowReader r(row);
  r("id", s.id)("feed_url", s.feed_url)("etag", s.etag)("last_modified", s.last_modified)("image_url", s.image_url)(
      "cover_path", s.cover_path);
  if (!r) return db::fail(r.error());
  return s;
}

// What episode_path needs to name an episode, plus the id used for the update and as the suffix.
// The date stays in its stored text form.
struct Pending {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> published_at;
  std::string audio_url;
  std::optional<std::string> audio_type;
};

DbResult<Pending> pending_from_row(const db::Row& row) {
  Pending p;
  db::RowReader r(row);
  r("id", p.id)("title", p.title)("published_at", p.published_at)("audio_url", p.audio_url)("audio_type",
                                                                                          p.audio_type);
  if (!r) return db::fail(r.error());
  return p;
}

// Called twice by assign_paths, once on the pool and once inside the transaction; the executor
// decides which state of the table it sees.
DbResult<std::vector<Pending>> pending(Executor ex, std::int64_t podcast_id) {
  return db::Query(pending_paths_sql).bind(podcast_id).fetch_all<Pending>(ex, pending_from_row);
}

// The path is stored and compared as text, so it is brought to UTF-8 before it is lowered or
// bound.
std::string path_text(const std::filesystem::path& path) { return platform::text::to_utf8_lossy(path.string()); }

}  // namespace

// An absent date stays absent and becomes NULL in the table. The fixed-width form matters: the
// queries sort published_at as text.
std::optional<std::string> date(const std::optional<core::podcast::FeedTime>& when) {
  if (!when) return std::nullopt;
  using namespace std::chrono;
  // Floor, not truncation, keeps the time of day between 0 and 86399 seconds for dates before
  // 1970. One second before the epoch is -1: the day floors to 1969-12-31 and the rest is 86399
  // seconds, giving "1969-12-31 23:59:59". Truncation would give day 0 and a negative time.
  const auto secs = floor<seconds>(*when);
  const auto day = floor<days>(secs);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(secs - day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// Uses the same row function as get, so the statement in list_sql has to expose the same column
// names, counts included.
DbResult<std::vector<PodcastView>> PodcastRepository::find_by_profile(Executor ex, std::int64_t profil_id) {
  return db::Query(list_sql::find_by_profile).bind(profil_id).fetch_all<PodcastView>(ex, podcast_from_row);
}

DbResult<std::optional<PodcastView>> PodcastRepository::get(Executor ex, std::int64_t podcast_id) {
  return db::Query(get_sql).bind(podcast_id).fetch_optional<PodcastView>(ex, podcast_from_row);
}

// The search stays within one profile: the same address held by another profile is not found.
DbResult<std::optional<std::int64_t>> PodcastRepository::find_id_by_url(Executor ex, std::int64_t profil_id,
                                                                        const std::string& feed_url) {
  return db::Query(find_id_by_url_sql).bind(profil_id).bind(feed_url).fetch_optional<std::int64_t>(ex);
}

// The binds follow the order of the sixteen columns in upsert_episode_sql; a new column needs its
// name, placeholder and bind at the same position.
DbResult<void> PodcastRepository::upsert_episode(Executor tx, std::int64_t podcast_id, const FeedEpisode& item,
                                                 bool is_new) {
  // An item without chapters binds NULL, not an empty JSON list. The CASE in the statement takes
  // any non-NULL value as a new list, so an empty one would wipe chapters saved by set_chapters.
  std::optional<std::string> chapters;
  if (!item.chapters.empty()) chapters = core::podcast::chapters::to_json(item.chapters);
  return db::Query(upsert_episode_sql)
      .bind(podcast_id)
      .bind(item.guid)
      .bind(item.title)
      .bind(item.description)
      .bind(item.summary)
      .bind(date(item.published_at))
      .bind(item.duration)
      .bind(item.audio_url)
      .bind(item.audio_type)
      .bind(item.audio_size)
      .bind(item.image_url)
      .bind(item.season)
      .bind(item.episode)
      .bind(is_new)
      .bind(item.chapters_url)
      .bind(std::move(chapters))
      .run(tx);
}

DbResult<std::vector<EpisodeView>> PodcastRepository::episodes(Executor ex, std::int64_t podcast_id) {
  return db::Query(episodes_sql).bind(podcast_id).fetch_all<EpisodeView>(ex, episode_from_row);
}

DbResult<std::optional<EpisodeView>> PodcastRepository::episode(Executor ex, std::int64_t id) {
  return db::Query(episode_sql).bind(id).fetch_optional<EpisodeView>(ex, episode_from_row);
}

// Safe to call again after a failure: only episodes whose local_path is still NULL are taken up,
// and a path once given is not recomputed when the title changes.
DbResult<void> PodcastRepository::assign_paths(db::Pool& pool, std::int64_t podcast_id) {
  // A first look outside the write lock: most runs have nothing to do.
  auto first = pending(pool, podcast_id);
  if (!first) return db::fail(std::move(first.error()));
  if (first->empty()) return {};
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> DbResult<void> {
    // Read again under the write lock, because another run may have given out paths since the
    // first look. The result of that first look is only used for its emptiness.
    auto episodes = pending(tx, podcast_id);
    if (!episodes) return db::fail(std::move(episodes.error()));
    if (episodes->empty()) return {};
    auto show = db::Query(show_title_sql).bind(podcast_id).fetch_one<std::string>(tx);
    if (!show) return db::fail(std::move(show.error()));
    // Holds lower-cased paths, so two that differ only in case count as the same one, as they
    // would on a file system that ignores case.
    std::unordered_set<std::string> taken;
    auto read = db::Query(taken_paths_sql).for_each(tx, [&](const db::Row& row) -> DbResult<db::Step> {
      // A view is enough here, as only the lowered copy is kept beyond the row.
      std::string_view path;
      if (auto r = db::decode(row, 0, path); !r) return db::fail(std::move(r.error()));
      taken.insert(platform::icu::to_lower(path));
      return db::Step::Next;
    });
    if (!read) return db::fail(std::move(read.error()));
    for (const Pending& e : *episodes) {
      // Both optionals borrow their text from e, which stays alive in episodes for the whole pass.
      const auto published = e.published_at ? std::optional<std::string_view>(*e.published_at) : std::nullopt;
      const auto type = e.audio_type ? std::optional<std::string_view>(*e.audio_type) : std::nullopt;
      // The first try passes an empty suffix, so an episode without a clash gets the plain path.
      std::string candidate =
          path_text(core::podcast::download::episode_path(*show, published, e.title, e.audio_url, type, {}));
      std::string key = platform::icu::to_lower(candidate);
      // If "Show/Intro.mp3" is taken and episode 42 yields "Show/INTRO.mp3", the keys are equal
      // and the path is built again with "42" as suffix. The row id differs between episodes, so
      // two that clash with the same path get different suffixes.
      if (taken.contains(key)) {
        const std::string suffix = std::to_string(e.id);
        candidate =
            path_text(core::podcast::download::episode_path(*show, published, e.title, e.audio_url, type, suffix));
        key = platform::icu::to_lower(candidate);
      }
      // The table was read before the loop, so paths given in this pass must be added by hand;
      // otherwise two equal titles in one feed would both get the plain path.
      taken.insert(std::move(key));
      if (auto r = db::Query(set_local_path_sql).bind(candidate).bind(e.id).run(tx); !r) return r;
    }
    return {};
  });
}

DbResult<std::vector<LatestEpisode>> PodcastRepository::latest(Executor ex, std::int64_t profil_id,
                                                               std::int64_t limit) {
  return db::Query(list_sql::latest).bind(profil_id).bind(limit).fetch_all<LatestEpisode>(ex, latest_from_row);
}

// Without a show the second parameter is bound as NULL, and the statement has to read that as no
// restriction.
DbResult<std::vector<DownloadView>> PodcastRepository::downloads(Executor ex, std::int64_t profil_id,
                                                                 std::optional<std::int64_t> podcast_id) {
  return db::Query(list_sql::downloads)
      .bind(profil_id)
      .bind(podcast_id)
      .fetch_all<DownloadView>(ex, download_from_row);
}

DbResult<std::optional<Playable>> PodcastRepository::playable(Executor ex, std::int64_t episode_id) {
  return db::Query(playable_sql).bind(episode_id).fetch_optional<Playable>(ex, playable_from_row);
}

// An empty optional stores NULL, which makes the episode undownloaded again: it leaves
// played_downloads, may return to auto_download_candidates if still new, and files_of falls back
// to local_path.
DbResult<void> PodcastRepository::set_file(Executor ex, std::int64_t id, const std::optional<std::string>& file_path) {
  return db::Query(set_file_sql).bind(file_path).bind(id).run(ex);
}

DbResult<void> PodcastRepository::set_position(Executor ex, std::int64_t episode_id, double position) {
  // Written as a negation so that NaN is caught too: every comparison with NaN is false, so
  // position < 0 would let it through.
  if (!(position >= 0)) position = 0;
  // Two statements run on the given executor with no transaction opened here; a caller that needs
  // both or neither passes its own. The second is skipped when the first fails.
  if (auto r = db::Query(set_position_sql).bind(position).bind(episode_id).run(ex); !r) return r;
  return db::Query(unhide_sql).bind(episode_id).run(ex);
}

// Does not touch the show's hidden mark, unlike set_position.
DbResult<void> PodcastRepository::set_played(Executor ex, std::int64_t episode_id, bool played) {
  return db::Query(set_played_sql).bind(played).bind(episode_id).run(ex);
}

DbResult<std::int64_t> PodcastRepository::insert(db::Pool& pool, std::int64_t profil_id, const std::string& feed_url,
                                                 const Feed& feed, const std::optional<std::string>& etag,
                                                 const std::optional<std::string>& last_modified) {
  // The show comes first, since its returned id is the podcast_id of every episode. An error
  // returned from the lambda makes the whole transaction fail, so no show is left with part of its
  // episodes.
  auto id = db::with_write_transaction(pool, [&](db::Transaction& tx) -> DbResult<std::int64_t> {
    auto id = db::Query(insert_sql)
                  .bind(profil_id)
                  .bind(feed_url)
                  .bind(feed.title)
                  .bind(feed.author)
                  .bind(feed.description)
                  .bind(feed.image_url)
                  .bind(feed.link)
                  .bind(feed.language)
                  .bind(etag)
                  .bind(last_modified)
                  .fetch_one<std::int64_t>(tx);
    if (!id) return id;
    // The existing episodes of a newly added show are stored as not new. They therefore stay out
    // of new_count and of auto_download_candidates, which would otherwise offer the back catalogue
    // for download.
    for (const FeedEpisode& item : feed.episodes)
      if (auto r = upsert_episode(tx, *id, item, false); !r) return db::fail(std::move(r.error()));
    return id;
  });
  if (!id) return id;
  // Must come after the commit: assign_paths opens its own write transaction on the pool and could
  // neither see the uncommitted episodes nor write beside this one.
  if (auto r = assign_paths(pool, *id); !r) return db::fail(std::move(r.error()));
  return id;
}

DbResult<std::uint64_t> PodcastRepository::update(db::Pool& pool, std::int64_t podcast_id, const Feed& feed,
                                                  const std::optional<std::string>& etag,
                                                  const std::optional<std::string>& last_modified) {
  // The upsert does not tell an insert from an update, so the stored guids are collected
  // beforehand to tell new items from known ones.
  std::unordered_set<std::string> known;
  auto read = db::Query(known_guids_sql).bind(podcast_id).for_each(pool, [&](const db::Row& row) -> DbResult<db::Step> {
    auto guid = row.get<std::string>(0);
    if (!guid) return db::fail(std::move(guid.error()));
    known.insert(std::move(*guid));
    return db::Step::Next;
  });
  if (!read) return db::fail(std::move(read.error()));
  auto count = db::with_write_transaction(pool, [&](db::Transaction& tx) -> DbResult<std::uint64_t> {
    // A response without etag or last_modified clears the stored one, so the validators always
    // belong to the feed content saved with them.
    if (auto r = db::Query(channel_update_sql)
                     .bind(feed.title)
                     .bind(feed.author)
                     .bind(feed.description)
                     .bind(feed.image_url)
                     .bind(feed.link)
                     .bind(feed.language)
                     .bind(etag)
                     .bind(last_modified)
                     .bind(podcast_id)
                     .run(tx);
        !r)
      return db::fail(std::move(r.error()));
    std::uint64_t fresh = 0;
    // With a and b stored and a feed holding b, c and d, b is updated and c and d are inserted as
    // new, so the result is 2. Episode a is kept: nothing here deletes what the feed no longer
    // lists.
    for (const FeedEpisode& item : feed.episodes) {
      const bool is_new = !known.contains(item.guid);
      if (auto r = upsert_episode(tx, podcast_id, item, is_new); !r) return db::fail(std::move(r.error()));
      if (is_new) ++fresh;
    }
    return fresh;
  });
  if (!count) return count;
  if (auto r = assign_paths(pool, podcast_id); !r) return db::fail(std::move(r.error()));
  return count;
}

DbResult<std::optional<FeedState>> PodcastRepository::feed_state(Executor ex, std::int64_t podcast_id) {
  return db::Query(feed_state_sql).bind(podcast_id).fetch_optional<FeedState>(ex, feed_state_from_row);
}

DbResult<std::vector<FeedState>> PodcastRepository::all_feed_states(Executor ex) {
  return db::Query(all_feed_states_sql).fetch_all<FeedState>(ex, feed_state_from_row);
}

// Moves the show to the end of the all_feed_states order and leaves the validators and channel
// fields as they are.
DbResult<void> PodcastRepository::mark_checked(Executor ex, std::int64_t podcast_id) {
  return db::Query(mark_checked_sql).bind(podcast_id).run(ex);
}

DbResult<std::vector<std::int64_t>> PodcastRepository::auto_download_candidates(Executor ex, std::int64_t podcast_id,
                                                                                std::int64_t limit) {
  return db::Query(auto_download_candidates_sql).bind(podcast_id).bind(limit).fetch_all<std::int64_t>(ex);
}

DbResult<std::vector<core::podcast::OpmlItem>> PodcastRepository::opml_items(Executor ex, std::int64_t profil_id) {
  // Read by index, so the order title, feed_url, link in opml_items_sql must stay. Only the link
  // may be NULL; a NULL title or address is not expected by these types.
  return db::Query(opml_items_sql)
      .bind(profil_id)
      .fetch_all<core::podcast::OpmlItem>(ex, [](const db::Row& row) -> DbResult<core::podcast::OpmlItem> {
        auto title = row.get<std::string>(0);
        if (!title) return db::fail(std::move(title.error()));
        auto feed_url = row.get<std::string>(1);
        if (!feed_url) return db::fail(std::move(feed_url.error()));
        auto link = row.get<std::optional<std::string>>(2);
        if (!link) return db::fail(std::move(link.error()));
        return core::podcast::OpmlItem{std::move(*title), std::move(*feed_url), std::move(*link)};
      });
}

// Two levels of absence: an empty result means there is no such episode, while an empty field
// inside it means the episode exists with that column NULL.
DbResult<std::optional<PodcastRepository::EpisodeChapters>> PodcastRepository::chapters(Executor ex,
                                                                                      std::int64_t episode_id) {
  return db::Query(chapters_sql)
      .bind(episode_id)
      .fetch_optional<EpisodeChapters>(ex, [](const db::Row& row) -> DbResult<EpisodeChapters> {
        auto chapters = row.get<std::optional<std::string>>(0);
        if (!chapters) return db::fail(std::move(chapters.error()));
        auto url = row.get<std::optional<std::string>>(1);
        if (!url) return db::fail(std::move(url.error()));
        return EpisodeChapters{std::move(*chapters), std::move(*url)};
      });
}

// The saved list survives later refreshes as long as the feed brings no list of its own and the
// chapters link stays the same.
DbResult<void> PodcastRepository::set_chapters(Executor ex, std::int64_t episode_id, const std::string& json) {
  return db::Query(set_chapters_sql).bind(json).bind(episode_id).run(ex);
}

DbResult<void> PodcastRepository::set_cover(Executor ex, std::int64_t podcast_id, const std::string& cover_path) {
  return db::Query(set_cover_sql).bind(cover_path).bind(podcast_id).run(ex);
}

DbResult<void> PodcastRepository::set_all_played(Executor ex, std::int64_t podcast_id) {
  return db::Query(set_all_played_sql).bind(podcast_id).run(ex);
}

// Both updates belong together: if the second fails, the episodes keep their progress too.
DbResult<void> PodcastRepository::clear_history(db::Pool& pool, std::int64_t profil_id) {
  return db::with_write_transaction(pool, [&](db::Transaction& tx) -> DbResult<void> {
    if (auto r = db::Query(clear_episodes_history_sql).bind(profil_id).run(tx); !r) return r;
    return db::Query(clear_hidden_sql).bind(profil_id).run(tx);
  });
}

// The mark lasts until set_position is called for an episode of the show or clear_history for its
// profile. Episode progress is not changed.
DbResult<void> PodcastRepository::hide_from_listen(Executor ex, std::int64_t podcast_id) {
  return db::Query(hide_from_listen_sql).bind(podcast_id).run(ex);
}

DbResult<void> PodcastRepository::empty_listen(Executor ex, std::int64_t profil_id) {
  return db::Query(empty_listen_sql).bind(profil_id).run(ex);
}

DbResult<std::optional<std::int64_t>> PodcastRepository::show_of(Executor ex, std::int64_t episode_id) {
  return db::Query(show_of_sql).bind(episode_id).fetch_optional<std::int64_t>(ex);
}

// The value is stored as given; keeping it in a playable range is the caller's part.
DbResult<void> PodcastRepository::set_speed(Executor ex, std::int64_t podcast_id, double speed) {
  return db::Query(set_speed_sql).bind(speed).bind(podcast_id).run(ex);
}

DbResult<void> PodcastRepository::set_pinned(Executor ex, std::int64_t podcast_id, bool pinned) {
  return db::Query(set_pinned_sql).bind(pinned).bind(podcast_id).run(ex);
}

DbResult<void> PodcastRepository::set_auto_download(Executor ex, std::int64_t podcast_id, bool on) {
  return db::Query(set_auto_download_sql).bind(on).bind(podcast_id).run(ex);
}

// Call this before remove when the files are to be deleted as well: the paths live in the episode
// rows and are gone with the show.
DbResult<std::vector<std::string>> PodcastRepository::files_of(Executor ex, std::int64_t podcast_id) {
  return db::Query(files_of_sql).bind(podcast_id).fetch_all<std::string>(ex);
}

// Returns ids, not paths; the caller deletes the file and then clears file_path with set_file,
// otherwise the same episode is returned next time.
DbResult<std::vector<std::int64_t>> PodcastRepository::played_downloads(Executor ex, std::int64_t hours) {
  return db::Query(played_downloads_sql).bind(hours).fetch_all<std::int64_t>(ex);
}

// Deletes rows only; files on disk are not touched here.
DbResult<void> PodcastRepository::remove(Executor ex, std::int64_t podcast_id) {
  return db::Query(remove_sql).bind(podcast_id).run(ex);
}

}  // namespace kal::repository::podcast
