/*
 * Carries out the podcast commands by passing their arguments to the repository or the service
 * layer and turning the outcome into a Result or JSON text. Plain reads go straight to
 * PodcastRepository; subscriptions, downloads, refreshes and OPML go through the service. The
 * directory searches first check the enabled flag, which init loads from the settings and
 * set_podcasts_enabled changes in memory. init takes its emitter from the slot that
 * set_emitter_factory fills, so the factory has to be set first.
 */
#include "commands/online/podcast_command.hpp"

#include <mutex>

#include <fmt/format.h>

#include "helper/files/read_bounded.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/save_choices.hpp"
#include "platform/text/utf8.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "repository/settings/settings_repository.hpp"
#include "service/online/service_roots.hpp"
#include "service/podcast/background.hpp"
#include "service/podcast/chapters.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/podcast_service.hpp"
#include "service/podcast/preview.hpp"
#include "service/podcast/refresh.hpp"
#include "service/podcast/subscription.hpp"

namespace kal::commands::online::podcast_command {

namespace service = kal::service::podcast;
using repository::podcast::PodcastRepository;
using repository::settings::SettingsRepository;

namespace {

// Used by get_podcast_latest when the caller gives no limit; a limit that is given goes to the
// repository unchanged.
constexpr std::int64_t default_latest = 20;
// The most bytes of an OPML file the import reads.
constexpr std::uint64_t opml_cap = 16u << 20;

namespace directory = core::podcast::directory;

handler::EmitterSlot emitters;

// Moves the value out of a repository result, or reduces the database error to its text, the form
// the commands report.
template <class T>
Result<T> answer(platform::db::DbResult<T>&& r) {
  if (!r) return fail(r.error().text());
  return std::move(*r);
}

// The directory's base address, read at every call.
std::string directory_base(const state::AppState& state) {
  auto value = SettingsRepository::get(*state.pool, directory::base_setting);
  // A failed read, a missing setting and a blank one all lead to the default base without a
  // warning. Only a value that is present but refused by checked_root is logged, and by its key
  // alone.
  if (!value || !*value || platform::text::trim(**value).empty()) return std::string(directory::default_base);
  if (auto root = kal::service::online::checked_root(**value)) return std::move(*root);
  log::warn("Adresse de service ignorée pour {} : ce n'est pas une URL http(s) absolue", directory::base_setting);
  return std::string(directory::default_base);
}

}  // namespace

void set_emitter_factory(handler::EmitterFactory factory) { emitters.set(std::move(factory)); }

void init(platform::shell::App& app, const state::AppState& state) {
  auto value = SettingsRepository::get(*state.pool, "podcasts");
  // Only the exact text "true" turns podcasts on; a missing setting, a failed read or "True"
  // leaves them off.
  service::ENABLED.store(value && *value && **value == "true");
  // Set before the background work starts, so that work finds the emitter in place.
  service::set_app(emitters.emitter(app));
  // init may run again to reload the flag and the emitter, but the background work is started once
  // per process.
  static std::once_flag background;
  std::call_once(background, [&] {
    // The task holds its own copy of the pool pointer, because it can outlive the state reference.
    platform::runtime::spawn_blocking([pool = state.pool] { service::start_background(pool); });
  });
}

Result<std::vector<PodcastView>> get_podcasts(const state::AppState& state, std::int64_t profil_id) {
  return answer(PodcastRepository::find_by_profile(*state.pool, profil_id));
}

// An unknown id is not an error: the Result succeeds and holds an empty optional.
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
  // subscribe gives back only an id, so the full view is read afterwards. The return type has no
  // room for "none", which is why a missing row becomes an error.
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
  // An empty optional is reported as 0 bytes freed, not as a failure.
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

// Changes the flag in memory only. The "podcasts" setting is not written here, and the next init
// loads the flag from it again.
void set_podcasts_enabled(bool enabled) { service::ENABLED.store(enabled); }

Result<std::vector<DirectoryResult>> podcast_search(const state::AppState& state, const std::string& term,
                                                    const std::string& country) {
  // Checked before the term is looked at, so even a blank search fails while podcasts are off.
  // When they are on, a blank term gives an empty list without asking the directory.
  if (auto on = service::ensure_enabled(); !on) return fail(std::move(on.error()));
  const std::string_view trimmed = platform::text::trim(term);
  if (trimmed.empty()) return std::vector<DirectoryResult>{};
  return directory::apple(directory_base(state), trimmed, country);
}

Result<std::vector<DirectoryResult>> podcast_top(const state::AppState& state, const std::string& country,
                                                 std::optional<std::uint32_t> genre) {
  if (auto on = service::ensure_enabled(); !on) return fail(std::move(on.error()));
  return directory::top(directory_base(state), country, genre);
}

Result<service::ImportSummary> podcast_import_opml(const state::AppState& state, std::int64_t profil_id,
                                                   const std::string& path) {
  // The cap is 16 << 20 = 16,777,216 bytes, or 16 MiB.
  auto bytes = helper::files::read_regular_file_bounded(path, opml_cap);
  if (!bytes) return fail(fmt::format("fichier illisible : {}", bytes.error()));
  // The view points into bytes, which must stay alive until import_opml returns.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!platform::text::is_valid_utf8(text)) return fail("fichier illisible : invalid UTF-8");
  return service::import_opml(state.pool, profil_id, text);
}

Result<std::uint64_t> podcast_export_opml(const state::AppState& state, std::int64_t profil_id,
                                          const std::string& path) {
  // The page names the file, so only a place the user picked is written.
  if (!platform::shell::take_save_choice(path))
    return fail(fmt::format("{} : destination non choisie dans la fenêtre d'enregistrement", path));
  return service::export_opml(*state.pool, profil_id, path);
}

Result<PodcastPreview> podcast_preview(const std::string& url) { return service::preview(url); }

handler::JsonText podcast_chapters(const state::AppState& state, const std::string& path) {
  // A path that belongs to no known episode yields an empty JSON array, so the caller can always
  // parse the answer.
  const auto episode = service::episode_by_path(*state.pool, path);
  if (!episode) return {"[]"};
  return {core::podcast::chapters::to_json(service::chapters(*state.pool, *episode, path))};
}

}  // namespace kal::commands::online::podcast_command
