#include "commands/online/podcast_command.hpp"

#include <mutex>

#include "platform/runtime/runtime.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/podcast/background.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/refresh.hpp"
#include "service/podcast/subscription.hpp"

namespace kal::commands::online::podcast_command {

namespace service = kal::service::podcast;
using repository::podcast::PodcastRepository;
using repository::settings::SettingsRepository;

namespace {

constexpr std::int64_t default_latest = 20;

handler::EmitterSlot emitters;

template <class T>
Result<T> answer(platform::db::DbResult<T>&& r) {
  if (!r) return fail(r.error().text());
  return std::move(*r);
}

}  // namespace

void set_emitter_factory(handler::EmitterFactory factory) { emitters.set(std::move(factory)); }

void init(platform::shell::App& app, const state::AppState& state) {
  auto value = SettingsRepository::get(*state.pool, "podcasts");
  service::ENABLED.store(value && *value && **value == "true");
  service::set_app(emitters.emitter(app));
  static std::once_flag background;
  std::call_once(background, [&] {
    platform::runtime::spawn_blocking([pool = state.pool] { service::start_background(pool); });
  });
}

Result<std::vector<PodcastView>> get_podcasts(const state::AppState& state, std::int64_t profil_id) {
  return answer(PodcastRepository::find_by_profile(*state.pool, profil_id));
}

Result<std::optional<PodcastView>> get_podcast(const state::AppState& state, std::int64_t podcast_id) {
  return answer(PodcastRepository::get(*state.pool, podcast_id));
}

Result<std::vector<EpisodeView>> get_podcast_episodes(const state::AppState& state, std::int64_t podcast_id) {
  return answer(PodcastRepository::episodes(*state.pool, podcast_id));
}

Result<std::optional<EpisodeView>> get_podcast_episode(const state::AppState& state, std::int64_t episode_id) {
  return answer(PodcastRepository::episode(*state.pool, episode_id));
}

Result<std::vector<LatestEpisode>> get_podcast_latest(const state::AppState& state, std::int64_t profil_id,
                                                      std::optional<std::int64_t> limit) {
  return answer(PodcastRepository::latest(*state.pool, profil_id, limit.value_or(default_latest)));
}

Result<PodcastView> podcast_subscribe(const state::AppState& state, std::int64_t profil_id, const std::string& url) {
  auto id = service::subscribe(*state.pool, url, profil_id);
  if (!id) return fail(std::move(id.error()));
  auto show = PodcastRepository::get(*state.pool, *id);
  if (!show) return fail(show.error().text());
  if (!*show) return fail("podcast introuvable");
  return std::move(**show);
}

Result<std::uint64_t> podcast_refresh(const state::AppState& state, std::optional<std::int64_t> podcast_id) {
  if (podcast_id) return service::refresh_one(*state.pool, *podcast_id);
  return service::refresh_all(*state.pool);
}

Result<void> podcast_download(const state::AppState& state, std::int64_t episode_id) {
  return service::download_episode(*state.pool, episode_id);
}

Result<std::uint64_t> podcast_delete_download(const state::AppState& state, std::int64_t episode_id) {
  auto freed = service::delete_download(*state.pool, episode_id);
  if (!freed) return fail(std::move(freed.error()));
  return freed->value_or(0);
}

Result<std::pair<std::uint64_t, std::uint64_t>> podcast_delete_downloads(const state::AppState& state,
                                                                         std::int64_t profil_id,
                                                                         std::optional<std::int64_t> podcast_id,
                                                                         bool played_only) {
  return service::delete_downloads(*state.pool, profil_id, podcast_id, played_only);
}

Result<std::vector<DownloadView>> get_podcast_downloads(const state::AppState& state, std::int64_t profil_id) {
  return service::downloads(*state.pool, profil_id);
}

void set_podcasts_enabled(bool enabled) { service::ENABLED.store(enabled); }

}  // namespace kal::commands::online::podcast_command
