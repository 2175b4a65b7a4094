/*
 * Serves an episode's chapters by trying its sources in turn and remembering the outcome. A stored
 * list ends the search at once; otherwise the chapters file is fetched, and the audio file's tag
 * is read when that gave nothing. Both sources keep "failed" (no value) apart from "answered with
 * no chapters" (an empty list), and that difference decides whether the result is written back.
 */
#include "service/podcast/chapters.hpp"

#include <exception>
#include <future>

#include "platform/curl/program_client.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/id3_chapters.hpp"

namespace kal::service::podcast {

using core::podcast::Chapter;
using repository::podcast::PodcastRepository;
using List = std::vector<Chapter>;

std::optional<List> json_chapters(const std::string& url, std::chrono::milliseconds limit) {
  platform::curl::Request request;
  request.url = url;
  request.timeout = limit;
  request.body_cap = chapters_body_cap;
  const auto read_body = [](long status) { return status >= 200 && status <= 299; };
  auto response = platform::curl::CLIENT().send(request, read_body);
  // The status is tested here as well, so a 404 gives none whatever the client did with its body.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  return core::podcast::chapters::parse_json(response->body);
}

List chapters(platform::db::Pool& pool, std::int64_t episode_id, const std::string& path,
              std::chrono::milliseconds limit) {
  auto row = PodcastRepository::chapters(pool, episode_id);
  if (!row || !*row) return {};
  // A stored list wins even when it is empty: that is how an episode known to have no chapters
  // avoids another fetch.
  if ((*row)->chapters) {
    auto stored = core::podcast::chapters::from_json(*(*row)->chapters);
    return stored ? std::move(*stored) : List{};
  }
  std::optional<List> remote;
  const bool named = (*row)->chapters_url.has_value();
  if (named) remote = json_chapters(*(*row)->chapters_url, limit);
  List result;
  if (remote && !remote->empty()) {
    result = std::move(*remote);
  } else {
    std::optional<List> tagged;
    try {
      // The path is copied into the task, and get() blocks for the result and rethrows what the
      // task threw; the catch turns that into a failed read.
      tagged = platform::runtime::run_blocking([path] { return id3_chapters(path); }).get();
    } catch (const std::exception&) {
      tagged.reset();
    }
    if (tagged && !tagged->empty()) {
      result = std::move(*tagged);
    } else if (named && !remote) {
      // The chapters file failed this time: ask it again next time.
      return {};
    } else if (!tagged && !remote) {
      // Without a chapters file, a failed tag read stores nothing and is tried again later.
      // Falling through with an empty result means a source did answer: an empty chapters file
      // with an unreadable tag stores the empty list.
      return {};
    }
  }
  (void)PodcastRepository::set_chapters(pool, episode_id, core::podcast::chapters::to_json(result));
  return result;
}

}  // namespace kal::service::podcast
