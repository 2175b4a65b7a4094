#pragma once
// Episode files: the feature switch and the events slot, downloads into an
// episode's readable path (joined when one runs, at most four started by
// the library at once), their completion, the downloads list and the
// deletions, every stored path removed through one guard. Blocking
// functions; run them on the blocking pool.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/podcast/download/registry.hpp"
#include "entity/podcast/podcast.hpp"
#include "helper/event/emitter.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// What every refusal of a switched-off library says.
inline constexpr std::string_view disabled_text = "podcasts désactivés dans les réglages";

// Podcasts are switched on; off at start. Any thread.
extern std::atomic<bool> ENABLED;

// The page's events: filled once (later values dropped), never emptied.
void set_app(helper::event::Emitter emit);
// Sends `name` with the episode id; nothing while the slot is empty.
void notify(std::string_view name, std::int64_t episode_id);

// covers/podcasts in the application data directory; not created.
std::filesystem::path covers_dir();

// Most downloads that download_episode runs at once.
inline constexpr std::size_t max_library_downloads = 4;

// The download writing `target` for the episode: the one running, else a
// new one whose completion records the file (or, failed, records nothing)
// and sends "podcast-downloaded" with the id. Never waits for the transfer.
// Errors: "épisode inconnu", "chemin de téléchargement refusé" (a target
// outside the episodes folder), the database's text.
Result<std::shared_ptr<core::podcast::download::Download>> start_download(platform::db::Pool& pool,
                                                                          const std::string& target,
                                                                          std::int64_t episode_id);

// podcast_download and the automatic download: nothing when the file is
// there (recorded when it was not), the running download joined, else the
// download queued behind at most four others. Errors: the switch's text,
// "épisode inconnu", the database's text.
Result<void> download_episode(platform::db::Pool& pool, std::int64_t episode_id);

// The bytes freed; none when nothing was recorded or a download runs for
// the file. Errors: "épisode inconnu", "fichier non supprimé : {}", the
// database's text.
Result<std::optional<std::uint64_t>> delete_download(platform::db::Pool& pool, std::int64_t episode_id);
// (files deleted, bytes freed) of the profile's downloads, of one show when
// given, only played ones when asked. Error: the list's database text.
Result<std::pair<std::uint64_t, std::uint64_t>> delete_downloads(platform::db::Pool& pool, std::int64_t profil_id,
                                                                 std::optional<std::int64_t> podcast_id,
                                                                 bool played_only);
// The profile's downloads with their sizes (0 for a file not found).
Result<std::vector<entity::podcast::DownloadView>> downloads(platform::db::Pool& pool, std::int64_t profil_id);

// Removes a stored episode file: only a regular file whose canonical path
// lies in the episodes folder, then its show folder when empty and directly
// inside it. False when nothing was there; an error (the system's text, or
// "hors du dossier des podcasts") when it stays.
Result<bool> remove_episode_file(const std::string& path);

}  // namespace kal::service::podcast
