/*
 * Writes the podcast records as JSON objects for the followed shows, episodes, downloads and feed
 * previews. Each writer replaces the caller's value, and two build on others: the latest-episode
 * row extends the object of a full episode, and the preview converts its list through the writer
 * for a single preview episode. Dates are already text in these records, so no formatting happens
 * here.
 */
#include "entity/podcast/podcast.hpp"

#include "platform/json/json.hpp"

namespace kal::entity::podcast {

void to_json(nlohmann::ordered_json& json, const PodcastView& v) {
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["feed_url"] = v.feed_url;
  json["title"] = v.title;
  json["author"] = v.author;
  json["description"] = v.description;
  json["image_url"] = v.image_url;
  json["cover_path"] = v.cover_path;
  json["link"] = v.link;
  json["checked_at"] = v.checked_at;
  json["auto_download"] = v.auto_download;
  json["pinned"] = v.pinned;
  json["episode_count"] = v.episode_count;
  json["unplayed_count"] = v.unplayed_count;
  json["new_count"] = v.new_count;
  json["latest_at"] = v.latest_at;
  json["created_at"] = v.created_at;
}

void to_json(nlohmann::ordered_json& json, const EpisodeView& v) {
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["podcast_id"] = v.podcast_id;
  json["title"] = v.title;
  json["summary"] = v.summary;
  json["description"] = v.description;
  json["published_at"] = v.published_at;
  json["duration"] = v.duration;
  json["audio_url"] = v.audio_url;
  json["audio_type"] = v.audio_type;
  json["audio_size"] = v.audio_size;
  json["image_url"] = v.image_url;
  json["season"] = v.season;
  json["episode"] = v.episode;
  json["file_path"] = v.file_path;
  json["position"] = v.position;
  json["played"] = v.played;
  json["is_new"] = v.is_new;
  json["path"] = v.path;
}

void to_json(nlohmann::ordered_json& json, const LatestEpisode& v) {
  // This has to come first, because the episode writer replaces the whole value and would erase
  // keys set before it. The result is one flat object of 21 keys, in which "title" is the
  // episode's and "podcast_title" the show's.
  to_json(json, v.episode);
  json["podcast_title"] = v.podcast_title;
  json["cover_path"] = v.cover_path;
  json["new_count"] = v.new_count;
}

void to_json(nlohmann::ordered_json& json, const DownloadView& v) {
  json = nlohmann::ordered_json::object();
  json["id"] = v.id;
  json["podcast_id"] = v.podcast_id;
  json["podcast_title"] = v.podcast_title;
  json["cover_path"] = v.cover_path;
  json["title"] = v.title;
  json["published_at"] = v.published_at;
  json["duration"] = v.duration;
  json["file_path"] = v.file_path;
  json["position"] = v.position;
  json["played"] = v.played;
  // The size comes from the record as it stands, so a row whose size was not filled in is written
  // with 0.
  json["size"] = v.size;
}

void to_json(nlohmann::ordered_json& json, const PreviewEpisode& v) {
  json = nlohmann::ordered_json::object();
  json["title"] = v.title;
  json["summary"] = v.summary;
  json["published_at"] = v.published_at;
  json["duration"] = v.duration;
}

void to_json(nlohmann::ordered_json& json, const PodcastPreview& v) {
  json = nlohmann::ordered_json::object();
  json["title"] = v.title;
  json["author"] = v.author;
  json["description"] = v.description;
  json["image_url"] = v.image_url;
  json["link"] = v.link;
  // The count is its own field and is not derived from the list below, so the two may differ when
  // the record holds fewer episodes than the feed.
  json["episode_count"] = v.episode_count;
  // The library converts the vector element by element with the PreviewEpisode overload above,
  // keeping its order; an empty vector becomes [] and not null.
  json["episodes"] = v.episodes;
}

}  // namespace kal::entity::podcast
