#pragma once
// The podcast library's commands: browsing, subscription, refresh,
// downloads, the directory, OPML lists, previews, chapters and the feature
// switch; and the start-up task that sets the switch and the events slot.
// Every async body blocks (the blocking pool). A database error answers its
// own text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/handler/command.hpp"
#include "commands/handler/emitter_slot.hpp"
#include "core/podcast/directory.hpp"
#include "entity/podcast/podcast.hpp"
#include "platform/result.hpp"
#include "service/podcast/opml.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::online::podcast_command {

using entity::podcast::DownloadView;
using entity::podcast::EpisodeView;
using entity::podcast::LatestEpisode;
using entity::podcast::PodcastPreview;
using entity::podcast::PodcastView;
using core::podcast::DirectoryResult;

// How init reaches the page's events: the shell's emit by default.
void set_emitter_factory(handler::EmitterFactory factory);

// Start-up task 4: "podcasts" exactly "true" switches podcasts on (anything
// else, or no readable row, off); then the events slot; then, the first
// time, the background task, for the life of the process.
void init(platform::shell::App& app, const state::AppState& state);

Result<std::vector<PodcastView>> get_podcasts(const state::AppState& state, std::int64_t profil_id);
Result<std::optional<PodcastView>> get_podcast(const state::AppState& state, std::int64_t podcast_id);
Result<std::vector<EpisodeView>> get_podcast_episodes(const state::AppState& state, std::int64_t podcast_id);
Result<std::optional<EpisodeView>> get_podcast_episode(const state::AppState& state, std::int64_t episode_id);
// At most `limit` rows, 20 when absent; 0 none, negative no bound.
Result<std::vector<LatestEpisode>> get_podcast_latest(const state::AppState& state, std::int64_t profil_id,
                                                      std::optional<std::int64_t> limit);

// The stored show; "podcast introuvable" when it vanished meanwhile.
Result<PodcastView> podcast_subscribe(const state::AppState& state, std::int64_t profil_id, const std::string& url);
// One show (any profile's), or every show when absent: the new episodes.
Result<std::uint64_t> podcast_refresh(const state::AppState& state, std::optional<std::int64_t> podcast_id);

// Answers once the download is started, joined or found unnecessary.
Result<void> podcast_download(const state::AppState& state, std::int64_t episode_id);
// The bytes freed, 0 when nothing was deleted.
Result<std::uint64_t> podcast_delete_download(const state::AppState& state, std::int64_t episode_id);
// [files deleted, bytes freed].
Result<std::pair<std::uint64_t, std::uint64_t>> podcast_delete_downloads(const state::AppState& state,
                                                                         std::int64_t profil_id,
                                                                         std::optional<std::int64_t> podcast_id,
                                                                         bool played_only);
Result<std::vector<DownloadView>> get_podcast_downloads(const state::AppState& state, std::int64_t profil_id);

// The directory at the setting "podcast_directory_base" (its default when
// absent or not an absolute http(s) address); the podcast switch first.
// A blank term answers no hit without a request.
Result<std::vector<DirectoryResult>> podcast_search(const state::AppState& state, const std::string& term,
                                                    const std::string& country);
Result<std::vector<DirectoryResult>> podcast_top(const state::AppState& state, const std::string& country,
                                                 std::optional<std::uint32_t> genre);

// The OPML file at `path` (a regular file of at most 16 MiB, UTF-8) into
// the profile; "fichier illisible : {}" before the switch is tested.
Result<service::podcast::ImportSummary> podcast_import_opml(const state::AppState& state, std::int64_t profil_id,
                                                            const std::string& path);
// The profile's shows to `path`, only a place the save dialog just answered.
Result<std::uint64_t> podcast_export_opml(const state::AppState& state, std::int64_t profil_id,
                                          const std::string& path);

Result<PodcastPreview> podcast_preview(const std::string& url);

// The chapters of the episode whose readable path is `path`; [] for any
// other path or failure.
handler::JsonText podcast_chapters(const state::AppState& state, const std::string& path);

// Synchronous; the setting is not written.
void set_podcasts_enabled(bool enabled);

}  // namespace kal::commands::online::podcast_command
