#pragma once
// The records of the podcast store: what the page lists (shows, episodes,
// the continue-listening list, downloads) and what playback and the refresh
// read of a show or an episode. Plain data; field order is the JSON order.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kal::entity::podcast {

// One followed show with its counts.
struct PodcastView {
  std::int64_t id = 0;
  std::string feed_url;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> description;  // HTML as received
  std::optional<std::string> image_url;
  std::optional<std::string> cover_path;
  std::optional<std::string> link;
  std::optional<std::string> checked_at;
  bool auto_download = false;
  bool pinned = false;
  std::int64_t episode_count = 0;
  std::int64_t unplayed_count = 0;
  std::int64_t new_count = 0;  // new and not played
  std::optional<std::string> latest_at;
  std::string created_at;
};

// One episode; `description` only from the single-episode read.
struct EpisodeView {
  std::int64_t id = 0;
  std::int64_t podcast_id = 0;
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> description;  // HTML as received
  std::optional<std::string> published_at;
  std::optional<std::int64_t> duration;  // seconds
  std::string audio_url;
  std::optional<std::string> audio_type;
  std::optional<std::int64_t> audio_size;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> season;
  std::optional<std::int64_t> episode;
  std::optional<std::string> file_path;  // set once the download completed
  double position = 0;                   // seconds
  bool played = false;
  bool is_new = false;
  std::string path;  // the readable path, "" until assigned
};

// One row of the continue-listening list: the episode, then its show's.
struct LatestEpisode {
  EpisodeView episode;
  std::string podcast_title;
  std::optional<std::string> cover_path;
  std::int64_t new_count = 0;
};

// One downloaded episode; `size` is filled by the downloads list.
struct DownloadView {
  std::int64_t id = 0;
  std::int64_t podcast_id = 0;
  std::string podcast_title;
  std::optional<std::string> cover_path;
  std::string title;
  std::optional<std::string> published_at;
  std::optional<std::int64_t> duration;
  std::string file_path;
  double position = 0;
  bool played = false;
  std::uint64_t size = 0;
};

// One episode ready to play. Never serialised.
struct Playable {
  std::string title;
  std::string audio_url;
  std::optional<std::int64_t> duration;  // whole seconds
  double position = 0;                   // seconds
  bool played = false;
  std::string podcast_title;
  std::optional<std::string> author;
  std::optional<std::string> cover_path;
};

// What a refresh needs of a show. Never serialised.
struct FeedState {
  std::int64_t id = 0;
  std::string feed_url;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::optional<std::string> image_url;
  std::optional<std::string> cover_path;
};

// One episode of a feed shown before subscribing.
struct PreviewEpisode {
  std::string title;
  std::optional<std::string> summary;
  std::optional<std::string> published_at;  // "%Y-%m-%d %H:%M:%S", UTC
  std::optional<std::int64_t> duration;     // seconds
};

// A feed shown before subscribing.
struct PodcastPreview {
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> link;
  std::uint64_t episode_count = 0;  // every item of the feed
  std::vector<PreviewEpisode> episodes;
};

// Every key always written, absent optionals null.
void to_json(nlohmann::ordered_json& json, const PodcastView& view);
void to_json(nlohmann::ordered_json& json, const EpisodeView& view);
// The episode's 18 keys, then "podcast_title", "cover_path", "new_count".
void to_json(nlohmann::ordered_json& json, const LatestEpisode& view);
void to_json(nlohmann::ordered_json& json, const DownloadView& view);
void to_json(nlohmann::ordered_json& json, const PreviewEpisode& view);
void to_json(nlohmann::ordered_json& json, const PodcastPreview& view);

}  // namespace kal::entity::podcast
