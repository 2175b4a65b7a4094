#pragma once
// The scrobbling commands. Bodies of the asynchronous ones block (the
// blocking pool); lastfm_cancel and lastfm_has_builtin_key do not.
// Database failures answer the database's own text.
#include <cstdint>
#include <optional>
#include <string>

#include "entity/scrobble/scrobble.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::online::scrobble_command {

using entity::scrobble::ScrobbleStatus;

// "scrobble_listen": queues the listen for every account of the profile and
// starts a flush; answers null before anything is sent, and never fails.
void scrobble_listen(state::AppState& state, std::int64_t profil_id, std::string path, std::int64_t listened_at);

// "scrobble_now_playing": tells each account whose switch is on; null once
// every announcement was tried. Never fails.
void scrobble_now_playing(state::AppState& state, std::int64_t profil_id, std::string path);

// "lastfm_has_builtin_key": whether the build holds a Last.fm key pair.
bool lastfm_has_builtin_key();
// "lastfm_begin": the approval page's address; "no_key", "unreachable",
// "bad_key", "Last.fm {c} : {m}". Touches no database.
Result<std::string> lastfm_begin(std::int64_t profil_id, std::optional<std::string> api_key,
                                 std::optional<std::string> api_secret);
// "lastfm_finish": the user name, null while not approved; "expired", ...
Result<std::optional<std::string>> lastfm_finish(state::AppState& state, std::int64_t profil_id);
// "lastfm_cancel": forgets the pending authorisation.
void lastfm_cancel(std::int64_t profil_id);
Result<std::optional<ScrobbleStatus>> lastfm_status(state::AppState& state, std::int64_t profil_id);
Result<void> lastfm_set_now_playing(state::AppState& state, std::int64_t profil_id, bool on);
// Removes the account and its queue; a pending authorisation stays.
Result<void> lastfm_disconnect(state::AppState& state, std::int64_t profil_id);

// "listenbrainz_connect": the user name; "unreachable", "token_refused",
// "no_account" or the database's text.
Result<std::string> listenbrainz_connect(state::AppState& state, std::int64_t profil_id, std::string token);
Result<std::optional<ScrobbleStatus>> listenbrainz_status(state::AppState& state, std::int64_t profil_id);
Result<void> listenbrainz_set_now_playing(state::AppState& state, std::int64_t profil_id, bool on);
Result<void> listenbrainz_disconnect(state::AppState& state, std::int64_t profil_id);

}  // namespace kal::commands::online::scrobble_command
