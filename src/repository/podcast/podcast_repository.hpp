#pragma once
// The statements over podcasts and podcast_episodes: the page's lists, the
// store of a fetched feed, the readable paths, the download and listening
// columns. Stateless; blocking; errors are the database layer's, unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/podcast/feed.hpp"
#include "core/podcast/opml.hpp"
#include "entity/podcast/podcast.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::repository::podcast {

using entity::podcast::DownloadView;
using entity::podcast::EpisodeView;
using entity::podcast::FeedState;
using entity::podcast::LatestEpisode;
using entity::podcast::Playable;
using entity::podcast::PodcastView;

template <class T>
using DbResult = platform::db::DbResult<T>;
using platform::db::Executor;

// A feed date as stored: "%Y-%m-%d %H:%M:%S", UTC.
std::optional<std::string> date(const std::optional<core::podcast::FeedTime>& when);

struct PodcastRepository {
  // The profile's shows, newest episode first, undated last, then by title
  // (ASCII case ignored).
  static DbResult<std::vector<PodcastView>> find_by_profile(Executor ex, std::int64_t profil_id);
  static DbResult<std::optional<PodcastView>> get(Executor ex, std::int64_t podcast_id);
  // Exact text match of an address already normalised.
  static DbResult<std::optional<std::int64_t>> find_id_by_url(Executor ex, std::int64_t profil_id,
                                                              const std::string& feed_url);
  // Inserts or updates the item by (podcast_id, guid); `is_new` and the
  // listening and file columns are written by the insert only. Run it in
  // the caller's transaction.
  static DbResult<void> upsert_episode(Executor tx, std::int64_t podcast_id, const core::podcast::FeedEpisode& item,
                                       bool is_new);
  // The show's episodes, dated newest first, then undated, descriptions null.
  static DbResult<std::vector<EpisodeView>> episodes(Executor ex, std::int64_t podcast_id);
  // One episode with its description.
  static DbResult<std::optional<EpisodeView>> episode(Executor ex, std::int64_t id);
  // Gives each episode of the show without a readable path its path, once,
  // all in one write transaction that also reads the taken paths, so two
  // runs never choose one path. Nothing to do: no write, success.
  static DbResult<void> assign_paths(platform::db::Pool& pool, std::int64_t podcast_id);
  // The continue-listening list: one unplayed episode per show.
  static DbResult<std::vector<LatestEpisode>> latest(Executor ex, std::int64_t profil_id, std::int64_t limit);
  // Downloaded episodes of the profile (of one show when given), size 0.
  static DbResult<std::vector<DownloadView>> downloads(Executor ex, std::int64_t profil_id,
                                                       std::optional<std::int64_t> podcast_id);
  // The episode with its show's title, author and cover.
  static DbResult<std::optional<Playable>> playable(Executor ex, std::int64_t episode_id);
  static DbResult<void> set_file(Executor ex, std::int64_t id, const std::optional<std::string>& file_path);
  // Stores the resume position (negative or not a number: 0), clears the
  // episode's new mark and the show's hidden-from-listening mark.
  static DbResult<void> set_position(Executor ex, std::int64_t episode_id, double position);
  // Played or not, no longer new, position 0; played_at now or cleared.
  static DbResult<void> set_played(Executor ex, std::int64_t episode_id, bool played);

  // A new show with every item of `feed` (not new), then its paths. An
  // error before the commit leaves nothing; one of assign_paths leaves the
  // show stored.
  static DbResult<std::int64_t> insert(platform::db::Pool& pool, std::int64_t profil_id, const std::string& feed_url,
                                       const core::podcast::Feed& feed, const std::optional<std::string>& etag,
                                       const std::optional<std::string>& last_modified);
  // The channel fields, validators and items of a fetched feed, then the
  // paths; the number of items whose guid was not stored before.
  static DbResult<std::uint64_t> update(platform::db::Pool& pool, std::int64_t podcast_id,
                                        const core::podcast::Feed& feed, const std::optional<std::string>& etag,
                                        const std::optional<std::string>& last_modified);
  static DbResult<std::optional<FeedState>> feed_state(Executor ex, std::int64_t podcast_id);
  // Every profile's shows, least recently checked first (never checked first).
  static DbResult<std::vector<FeedState>> all_feed_states(Executor ex);
  static DbResult<void> mark_checked(Executor ex, std::int64_t podcast_id);
  // New, unplayed, undownloaded episodes of an auto-download show, newest first.
  static DbResult<std::vector<std::int64_t>> auto_download_candidates(Executor ex, std::int64_t podcast_id,
                                                                      std::int64_t limit);
  static DbResult<void> set_cover(Executor ex, std::int64_t podcast_id, const std::string& cover_path);

  // Every unplayed episode of the show played now, no longer new, position 0.
  static DbResult<void> set_all_played(Executor ex, std::int64_t podcast_id);
  // The profile's started or played episodes back to unplayed at 0 and every
  // show of the profile back in the continue-listening list, in one write
  // transaction; `is_new` kept.
  static DbResult<void> clear_history(platform::db::Pool& pool, std::int64_t profil_id);
  // Out of the continue-listening list from now (one show; every show of a profile).
  static DbResult<void> hide_from_listen(Executor ex, std::int64_t podcast_id);
  static DbResult<void> empty_listen(Executor ex, std::int64_t profil_id);
  // The show of an episode.
  static DbResult<std::optional<std::int64_t>> show_of(Executor ex, std::int64_t episode_id);
  static DbResult<void> set_speed(Executor ex, std::int64_t podcast_id, double speed);
  static DbResult<void> set_pinned(Executor ex, std::int64_t podcast_id, bool pinned);
  static DbResult<void> set_auto_download(Executor ex, std::int64_t podcast_id, bool on);
  // The show's episode files: the downloaded one, else the readable path.
  static DbResult<std::vector<std::string>> files_of(Executor ex, std::int64_t podcast_id);
  // Every profile's played episodes with a file, played at least `hours` ago.
  static DbResult<std::vector<std::int64_t>> played_downloads(Executor ex, std::int64_t hours);
  // The profile's shows for the OPML export, by position, then title (bytes).
  static DbResult<std::vector<core::podcast::OpmlItem>> opml_items(Executor ex, std::int64_t profil_id);
  // The stored chapter list (JSON) and chapters-file address of an episode.
  struct EpisodeChapters {
    std::optional<std::string> chapters;
    std::optional<std::string> chapters_url;
  };
  static DbResult<std::optional<EpisodeChapters>> chapters(Executor ex, std::int64_t episode_id);
  static DbResult<void> set_chapters(Executor ex, std::int64_t episode_id, const std::string& json);
  // The show with its episodes (the cascade).
  static DbResult<void> remove(Executor ex, std::int64_t podcast_id);
};

}  // namespace kal::repository::podcast
