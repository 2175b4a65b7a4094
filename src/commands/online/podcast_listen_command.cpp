/*
 * Passes the listening actions and show settings of the podcast views on to the layer below, using
 * the pool the state holds. Changes addressed by episode, show or profile id go to
 * PodcastRepository, and one helper turns its database results into command results. What is
 * addressed by a file path, and unsubscribing, goes to the podcast service, whose result is
 * returned as it is. Nothing is remembered here between two calls.
 */
#include "commands/online/podcast_listen_command.hpp"

#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/listening.hpp"
#include "service/podcast/show_settings.hpp"

namespace kal::commands::online::podcast_listen_command {

namespace service = kal::service::podcast;
using repository::podcast::PodcastRepository;

namespace {

// Only the error's text survives, so a caller can tell two database errors apart by their words
// alone.
Result<void> answer(platform::db::DbResult<void>&& r) {
  if (!r) return fail(r.error().text());
  return {};
}

}  // namespace

Result<void> podcast_set_position(const state::AppState& state, std::int64_t episode_id, double position) {
  return answer(PodcastRepository::set_position(*state.pool, episode_id, position));
}

Result<void> podcast_set_played(const state::AppState& state, std::int64_t episode_id, bool played) {
  return answer(PodcastRepository::set_played(*state.pool, episode_id, played));
}

// An empty optional is a successful answer, distinct from a stored position of 0.0; callers must
// test for it before reading the number.
Result<std::optional<double>> podcast_resume_position(const state::AppState& state, const std::string& path) {
  return service::resume_position(*state.pool, path);
}

Result<void> podcast_set_all_played(const state::AppState& state, std::int64_t podcast_id) {
  return answer(PodcastRepository::set_all_played(*state.pool, podcast_id));
}

Result<void> podcast_clear_history(const state::AppState& state, std::int64_t profil_id) {
  return answer(PodcastRepository::clear_history(*state.pool, profil_id));
}

Result<void> podcast_hide_from_listen(const state::AppState& state, std::int64_t podcast_id) {
  return answer(PodcastRepository::hide_from_listen(*state.pool, podcast_id));
}

Result<void> podcast_empty_listen(const state::AppState& state, std::int64_t profil_id) {
  return answer(PodcastRepository::empty_listen(*state.pool, profil_id));
}

Result<void> podcast_set_speed(const state::AppState& state, const std::string& path, float speed) {
  return service::set_speed(*state.pool, path, speed);
}

Result<void> set_podcast_pinned(const state::AppState& state, std::int64_t podcast_id, bool pinned) {
  return answer(PodcastRepository::set_pinned(*state.pool, podcast_id, pinned));
}

Result<void> set_podcast_auto_download(const state::AppState& state, std::int64_t podcast_id, bool on) {
  return answer(PodcastRepository::set_auto_download(*state.pool, podcast_id, on));
}

// The service's Result already carries its error as text, so answer() has nothing to convert here.
Result<void> podcast_unsubscribe(const state::AppState& state, std::int64_t podcast_id) {
  return service::unsubscribe(*state.pool, podcast_id);
}

}  // namespace kal::commands::online::podcast_listen_command
