#pragma once
// The tag editor's commands on one file or a list of files: the fields and
// pictures read, the workshop rows, and one file written with its library
// rows rebuilt from it. Blocking: run on the blocking pool.
#include <memory>
#include <string>
#include <vector>

#include "core/audio_metadata/injector/tag_edit.hpp"
#include "core/tag_clean/rules.hpp"
#include "core/tag_edit/payload.hpp"
#include "mapper/library/track_list_view.hpp"
#include "mapper/tags/tag_views.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::tags {

// The twelve fields; errors: the analyser's text.
Result<mapper::tags::EditableTags> read_track_tags(const std::string& path);

// Errors: "Failed to read metadata: {}", the analyser's text.
Result<mapper::tags::FileTagsInfo> get_file_tags(const std::string& path);

// The file's pictures in file order; without one, its folder's cover file
// as one front cover with `embedded` false. Errors: the analyser's text.
Result<std::vector<mapper::tags::EmbeddedImage>> read_track_images(const std::string& path);

// One row per path, in order; a file that cannot be read gives a row with
// `readable` false. Error: "Lecture de l'atelier interrompue : {}".
Result<std::vector<mapper::tags::WorkshopTrack>> read_workshop_tracks(const std::vector<std::string>& paths);

// A local picture read (at most 256 MiB) and prepared for embedding. Errors:
// "Lecture de l'image : {}", the preparation's text.
Result<mapper::tags::PreparedImageView> prepare_image(const std::string& path);

// The suggestions of the named cleaning rules: only the changed values.
std::vector<core::tag_clean::TagValue> clean_tags(const std::vector<core::tag_clean::TagValue>& values,
                                                  const std::vector<std::string>& rules);

// Converts and writes. Errors: the conversion's or the writer's text.
Result<void> write_tags_blocking(const std::string& path, core::tag_edit::TagEditPayload payload);

// Writes, then rebuilds the file's library rows from the file and answers
// its track row. Errors: see write_and_resync, and the conversion's text.
Result<mapper::library::TrackListView> write_track_tags(state::AppState& state, platform::shell::App& app,
                                                        const std::string& path,
                                                        core::tag_edit::TagEditPayload edit);

// The same for an edit already converted; may run for several files at once.
// Errors: the writer's text, "Tâche d'écriture interrompue : {}", "Lecture du
// fichier en base : {}", "Fichier absent de la bibliothèque : {path}",
// "Resynchronisation de la bibliothèque : {}".
Result<void> write_and_resync(const std::shared_ptr<platform::db::Pool>& pool, const std::string& path,
                              const core::audio_metadata::injector::TagEdit& edit);

// Journals the current tags of `paths` as one "tags" batch, committed to
// disk before it returns, and gives the journal's batch id. A file that
// cannot be read gets no item. Error: "Journal : {}" (the snapshot job, the
// database); no batch is left then.
Result<std::string> snapshot_tags(const std::shared_ptr<platform::db::Pool>& pool,
                                  const std::vector<std::string>& paths);

// One shared change for every path, in the background three files at a time
// with "batch-progress" and "batch-done"; answers the job id once the journal
// is on disk. Errors, before anything is journaled or written: the refusal
// of an existing picture, the conversion's text, "Préparation du lot
// interrompue : {}"; then "Journal : {}".
Result<std::string> write_tags_batch(state::AppState& state, platform::shell::App& app,
                                     const std::vector<std::string>& paths,
                                     core::tag_edit::TagEditPayload edit);

// The same with a change per file (the later item wins for a repeated path).
Result<std::string> write_tags_each(state::AppState& state, platform::shell::App& app,
                                    const std::vector<core::tag_edit::TagEditItem>& items);

// Puts one journaled snapshot (EditableTags as JSON) back into the file,
// every one of the twelve fields set or removed, pictures left, then
// refreshes the file's library row when it has one (its errors ignored).
// Errors: "Journal illisible : {}", the writer's text, "Restauration
// interrompue : {}".
Result<void> restore_tags(const std::shared_ptr<platform::db::Pool>& pool, const std::string& path,
                          const std::string& tags_json);

}  // namespace kal::commands::tags
