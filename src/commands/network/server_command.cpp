/*
 * Serves the commands on stored media-server accounts: listing them, changing their settings,
 * marking tracks for offline use and removing an account. The repositories and the offline service
 * do most of the work, and database errors become text through db. saved_server and profile_of
 * also serve the code that adds accounts and libraries. The only state kept here is the emitter
 * slot, through which changes to the offline tracks are announced to the page.
 */
#include "commands/network/server_command.hpp"

#include <algorithm>
#include <string_view>

#include "core/remote/remote.hpp"
#include "core/subsonic/stream.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/server/offline_track_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/offline_service.hpp"
#include "service/external_server/track_service.hpp"

namespace kal::commands::network::server_command {

namespace offline_service = service::external_server::offline_service;
namespace track_service = service::external_server::track_service;
using repository::server::OfflineTrackRepository;
using repository::server::ServerRepository;

namespace {

constexpr std::string_view offline_changed = "offline-changed";
constexpr std::int64_t min_bitrate = 32;
constexpr std::int64_t max_bitrate = 320;
constexpr std::int64_t default_bitrate = 192;

handler::EmitterSlot emitters;

}  // namespace

std::string db(const platform::db::DbError& error) {
  return error.text();
}

Result<core::remote::Backend> saved_server(platform::db::Pool& pool, std::int64_t id) {
  return ServerRepository::server(pool, id);
}

// An empty value is not an error but an unknown account, and the caller decides what that means:
// server_add_libraries refuses it, while server_remove carries on.
Result<std::optional<std::int64_t>> profile_of(platform::db::Pool& pool, std::int64_t id) {
  auto profile = ServerRepository::profile_of(pool, id);
  if (!profile) return fail(db(profile.error()));
  return *profile;
}

void set_emitter_factory(handler::EmitterFactory f) {
  emitters.set(std::move(f));
}

helper::event::Emitter emitter(platform::shell::App& app) {
  return emitters.emitter(app);
}

Result<std::vector<entity::server::ServerEntry>> get_servers(const state::AppState& state,
                                                             std::int64_t profil_id) {
  auto servers = ServerRepository::find_by_profile(*state.pool, profil_id);
  if (!servers) return fail(db(servers.error()));
  std::vector<entity::server::ServerEntry> entries;
  entries.reserve(servers->size());
  // Taken by non-const reference so that the view can be moved into its entry; server.id has to be
  // read before that.
  for (entity::server::ServerView& server : *servers) {
    auto libraries = ServerRepository::libraries(*state.pool, server.id);
    if (!libraries) return fail(db(libraries.error()));
    entries.push_back({std::move(server), std::move(*libraries)});
  }
  return entries;
}

Result<std::vector<entity::server::OfflineItem>> offline_list(const state::AppState& state,
                                                              platform::shell::App& app) {
  auto items = offline_service::list(emitter(app), state.pool);
  if (!items) return fail(db(items.error()));
  // The service's result carries a DbError, so it cannot be returned as it is and the list is
  // moved into a new one.
  return std::move(*items);
}

Result<std::uint64_t> offline_add(const state::AppState& state, platform::shell::App& app,
                                  const std::vector<std::string>& paths) {
  std::uint64_t added = 0;
  for (const std::string& path : paths) {
    // Parsing both recognises a remote path and gives the account id that the row needs.
    const auto track = track_service::parse(path);
    if (!track) continue;
    auto inserted = OfflineTrackRepository::insert(*state.pool, path, track->server_id);
    if (!inserted) return fail(db(inserted.error()));
    // insert answers whether a row was added, so a path that was already marked is not counted.
    if (*inserted) ++added;
  }
  helper::event::Emitter emit = emitter(app);
  // Sent before kick, which takes the emitter over, and sent even when no row was added.
  helper::event::send_event(emit, offline_changed, "null");
  offline_service::kick(std::move(emit), state.pool);
  return added;
}

Result<void> offline_remove(const state::AppState& state, platform::shell::App& app,
                            const std::vector<std::string>& paths) {
  if (auto removed = offline_service::remove(*state.pool, paths); !removed) return fail(db(removed.error()));
  helper::event::send_event(emitter(app), offline_changed, "null");
  return {};
}

Result<void> server_set_enabled(const state::AppState& state, std::int64_t server_id, bool enabled) {
  if (auto r = ServerRepository::set_enabled(*state.pool, server_id, enabled); !r) return fail(db(r.error()));
  return {};
}

Result<void> server_rename(const state::AppState& state, std::int64_t server_id, const std::string& name) {
  // Trimming comes before the check, so a name made only of spaces is refused too.
  const std::string_view trimmed = platform::text::trim(name);
  if (trimmed.empty()) return fail("nom vide");
  if (auto r = ServerRepository::rename(*state.pool, server_id, trimmed); !r) return fail(db(r.error()));
  return {};
}

Result<void> server_set_transcode(const state::AppState& state, std::int64_t server_id,
                                  const std::optional<std::string>& format,
                                  std::optional<std::int64_t> bitrate) {
  std::optional<std::int64_t> stored;
  if (format) {
    if (*format != "mp3" && *format != "opus") return fail("format inconnu : " + *format);
    // A request for 500 is stored as 320 and one for 8 as 32. Without a format this is not
    // reached: stored stays empty and a given bit rate is ignored.
    stored = bitrate ? std::clamp(*bitrate, min_bitrate, max_bitrate) : default_bitrate;
  }
  if (auto r = ServerRepository::set_transcode(*state.pool, server_id, format, stored); !r)
    return fail(db(r.error()));
  return {};
}

Result<void> server_set_pin_playlists(const state::AppState& state, std::int64_t server_id, bool pin) {
  if (auto r = ServerRepository::set_pin_playlists(*state.pool, server_id, pin); !r)
    return fail(db(r.error()));
  return {};
}

Result<void> server_remove(const state::AppState& state, std::int64_t server_id) {
  // Read first, because the last step needs the owner and the deletion takes away the account it
  // is looked up by.
  auto owner = profile_of(*state.pool, server_id);
  if (!owner) return fail(std::move(owner.error()));
  if (auto r = ServerRepository::delete_(*state.pool, server_id); !r) return fail(db(r.error()));
  // The account is already deleted at this point, so a keyring failure is only logged and the rest
  // of the clean-up goes on.
  if (auto cleared = ServerRepository::clear_credentials(server_id); !cleared)
    log::warn("Media servers: the keyring kept removed account {}'s secret: {}", server_id, cleared.error());
  // Also ends the downloads running into the account's folders.
  auto cleared =
      platform::runtime::run_blocking([server_id] { core::subsonic::stream::clear_server(server_id); });
  // get() waits for the clean-up to end and rethrows what it threw; the removal counts as done
  // either way.
  try {
    cleared.get();
  } catch (...) {
    // What the clean-up meets is not the caller's concern.
  }
  // Without an owner there was no such account, and so no profile whose default library needs
  // repair.
  if (*owner) (void)repository::library::LibraryRepository::ensure_default(*state.pool, **owner);
  return {};
}

}  // namespace kal::commands::network::server_command
