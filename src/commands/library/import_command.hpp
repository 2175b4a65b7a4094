#pragma once
// Bodies of the import commands: a folder import under the import guard,
// single files beside it, and the cancel of an import or an artwork batch.
// The folder and file bodies block (run on the blocking pool).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "helper/event/emitter.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}
namespace kal::mapper::library {
struct TrackListView;
}

namespace kal::commands::library {

// How the import commands reach the page's events from the application
// handle: the shell's emit by default. Tests put a recording sink here.
using ImportEmitterFactory = std::function<kal::helper::event::Emitter(platform::shell::App&)>;
void set_import_emitter_factory(ImportEmitterFactory factory);
// The emitter the import commands use for `app`.
kal::helper::event::Emitter import_emitter(platform::shell::App& app);

// `rows` as the JSON array of track rows, or their number alone when the call
// wants only that (handler::answer_count_only). Error: the serialiser's.
Result<handler::JsonText> track_rows_json(const std::vector<mapper::library::TrackListView>& rows);

// The folder in its normal form (helper::files::normal_absolute_path), which
// must be a folder of the file system, of a library that exists; then the
// folder import while the import guard is held. Errors, before anything is
// written: "Invalid path: …", "Dossier introuvable : {path}", "Bibliothèque
// introuvable : {id}"; then "deja_en_cours", the import's.
Result<handler::JsonText> add_directory(state::AppState& state, platform::shell::App& app, std::int64_t library_id,
                                        const std::string& directory);

// Each path saved in turn, without the guard; a failing file (a relative path
// among them) is logged and left out. Fails only for a library that does not
// exist ("Bibliothèque introuvable : {id}") or cannot be read.
Result<handler::JsonText> add_files(state::AppState& state, platform::shell::App& app, std::int64_t library_id,
                                    const std::vector<std::string>& files);

// "import"/"rescan", "artist-images", "album-covers": whether such a job ran
// and was asked to stop.
Result<bool> cancel_task(const std::string& task_id);

// The files the last import of each of the library's folders left out:
// [{"directory","path","kind","message"}]. Never fails.
handler::JsonText get_import_skipped(std::int64_t library_id);

}  // namespace kal::commands::library
