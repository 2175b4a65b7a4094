#pragma once
// The lyrics of a library track: stored once, found in a sidecar file, the
// track's media server or the LRCLIB service. Blocking (a few statements and
// at most two requests).
#include <optional>
#include <string>

#include "entity/audio_lyrics/lyrics.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::commands::tags {

// The id of the first file row of that stored path.
platform::db::DbResult<std::optional<std::string>> find_file_id_by_path(platform::db::Executor ex,
                                                                        const std::string& path);

// The stored row, else the first source that has lyrics (stored), else null
// and a "none" row. Errors: "DB error : {}", "Fichier introuvable en base :
// {}", "Track introuvable pour ce fichier : {}", "DB upsert error : {}", and
// the LRCLIB lookup's own texts (nothing stored then). A track whose lookup
// found the service unreachable gets that failure again, without a request,
// until the connection comes back (core/audio_lyrics/unreachable_memo.hpp).
Result<std::optional<entity::audio_lyrics::Lyrics>> get_lyrics(const state::AppState& state,
                                                               const std::string& path);
// Forgets the stored row (and a remembered failure) and looks again. Also
// "DB delete error : {}".
Result<std::optional<entity::audio_lyrics::Lyrics>> refresh_lyrics(const state::AppState& state,
                                                                   const std::string& path);

}  // namespace kal::commands::tags
