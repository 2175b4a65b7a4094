/*
 * Links the page to the scrobble service for listens, now-playing notices and the Last.fm and
 * ListenBrainz accounts. The two services share the same status, switch and disconnect functions,
 * told apart by a provider name. Connecting differs: ListenBrainz takes a token in one call, while
 * Last.fm needs lastfm_begin, the user's approval, then lastfm_finish, with lastfm_cancel to give
 * up.
 */
#include "commands/online/scrobble_command.hpp"

#include "service/scrobble/scrobble_service.hpp"

namespace kal::commands::online::scrobble_command {
namespace scrobble = service::scrobble_service;

namespace {

// Used for the calls that answer a raw database result; the connecting calls already return texts
// such as "no_key" and bypass it.
template <class T>
Result<T> text_of(platform::db::DbResult<T> r) {
  if (!r) return fail(r.error().text());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace

// Passes the pool handle itself, not the pool behind it, because the flush it starts goes on after
// this call has answered.
void scrobble_listen(state::AppState& state, std::int64_t profil_id, std::string path, std::int64_t listened_at) {
  scrobble::listen(state.pool, profil_id, path, listened_at);
}

void scrobble_now_playing(state::AppState& state, std::int64_t profil_id, std::string path) {
  scrobble::now_playing(*state.pool, profil_id, path);
}

bool lastfm_has_builtin_key() { return core::scrobble::lastfm::builtin().has_value(); }

Result<std::string> lastfm_begin(std::int64_t profil_id, std::optional<std::string> api_key,
                                 std::optional<std::string> api_secret) {
  return scrobble::lastfm_begin(profil_id, std::move(api_key), std::move(api_secret));
}

// An empty optional means not approved yet, not a failure, so the page may ask again for the same
// profile.
Result<std::optional<std::string>> lastfm_finish(state::AppState& state, std::int64_t profil_id) {
  return scrobble::lastfm_finish(state.pool, profil_id);
}

void lastfm_cancel(std::int64_t profil_id) { scrobble::lastfm_cancel(profil_id); }

// The provider name must be spelt alike in the status, switch and disconnect calls, or they would
// address different accounts.
Result<std::optional<ScrobbleStatus>> lastfm_status(state::AppState& state, std::int64_t profil_id) {
  return text_of(scrobble::status(*state.pool, profil_id, "lastfm"));
}

Result<void> lastfm_set_now_playing(state::AppState& state, std::int64_t profil_id, bool on) {
  return text_of(scrobble::set_now_playing(*state.pool, profil_id, "lastfm", on));
}

// Leaves a pending authorisation in place; dropping that one takes lastfm_cancel.
Result<void> lastfm_disconnect(state::AppState& state, std::int64_t profil_id) {
  return text_of(scrobble::disconnect(*state.pool, profil_id, "lastfm"));
}

Result<std::string> listenbrainz_connect(state::AppState& state, std::int64_t profil_id, std::string token) {
  return scrobble::connect(state.pool, profil_id, token);
}

Result<std::optional<ScrobbleStatus>> listenbrainz_status(state::AppState& state, std::int64_t profil_id) {
  return text_of(scrobble::status(*state.pool, profil_id, "listenbrainz"));
}

Result<void> listenbrainz_set_now_playing(state::AppState& state, std::int64_t profil_id, bool on) {
  return text_of(scrobble::set_now_playing(*state.pool, profil_id, "listenbrainz", on));
}

Result<void> listenbrainz_disconnect(state::AppState& state, std::int64_t profil_id) {
  return text_of(scrobble::disconnect(*state.pool, profil_id, "listenbrainz"));
}

}  // namespace kal::commands::online::scrobble_command
