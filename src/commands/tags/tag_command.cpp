/*
 * Reads and writes the tags and pictures of audio files and brings the library's rows back in line
 * after a write. A single write runs on the calling thread and answers the refreshed track view. A
 * batch first converts its edits, then journals a snapshot of every file, and only then starts a
 * background job whose id is returned while it runs. That job calls write_and_resync for each
 * file, which changes the file before the library. The journaled snapshots are what restore_tags
 * later writes back, so the steps that make and read them have to agree.
 */
#include "commands/tags/tag_command.hpp"

#include <fmt/core.h>
#include <oneapi/tbb/parallel_for.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "commands/tags/batch_command.hpp"
#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/injector/image_prep.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "core/batch/runner.hpp"
#include "core/tag_edit/convert.hpp"
#include "core/tag_edit/editable_tags.hpp"
#include "core/tag_edit/image_views.hpp"
#include "helper/files/read_bounded.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/record.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/random/uuid.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_files_repository.hpp"
#include "service/library/import/context.hpp"
#include "service/library/import/single_file.hpp"
#include "service/library/move_service.hpp"

namespace kal::commands::tags {
namespace fs = std::filesystem;
namespace inj = core::audio_metadata::injector;
namespace imp = service::library::import;
using core::audio_analyser::AudioAnalyser;
using entity::audio::AttachedImage;
using mapper::tags::EmbeddedImage;
using mapper::tags::WorkshopTrack;

namespace {

inline constexpr std::uint32_t thumbnail_side = 96;

// The `false` asks for the full analysis, in which pictures also get their data URLs;
// get_file_tags relies on these for its cover. snapshot_of passes true there for the light one.
Result<entity::audio::AudioFile> analyse(const std::string& path, bool folder_cover) {
  return AudioAnalyser::analyse_inner(path, false, folder_cover);
}

// File names on disk may hold arbitrary bytes. Text that is absent or not valid UTF-8 becomes an
// empty string instead of failing the whole read.
std::string utf8_or_empty(std::optional<std::string_view> text) {
  if (!text || !platform::text::is_valid_utf8(*text)) return {};
  return std::string(*text);
}

// The front cover, else the first picture.
const AttachedImage* thumbnail_source(const std::vector<AttachedImage>& images) {
  for (const auto& image : images)
    if (image.image_type == entity::audio::ImageType::CoverFront) return &image;
  return images.empty() ? nullptr : &images.front();
}

// Does not report errors: a file that cannot be analysed gives a row with its path and the default
// values, so the page still gets one row per path.
WorkshopTrack workshop_row(const std::string& path) {
  WorkshopTrack row;
  row.path = path;
  // Only a thumbnail is shown: the pictures' bytes, no data URL of each.
  auto file = AudioAnalyser::analyse_without_data_urls(path, true);
  if (!file) return row;
  row.readable = true;
  row.writable = inj::detect_writable(path).has_value();
  // `image` points into file->tags, so the thumbnail has to be made before the tags are moved out
  // below. A picture that cannot be decoded leaves the row without a cover.
  if (const AttachedImage* image = thumbnail_source(file->tags.attached_images)) {
    if (auto jpeg = inj::image_prep::thumbnail(image->bytes, thumbnail_side))
      row.cover = "data:image/jpeg;base64," + core::audio_metadata::base64_encode(*jpeg);
  }
  row.tags = core::tag_edit::to_editable(std::move(file->tags));
  return row;
}

// The library that holds the file's row, found by its exact path.
Result<std::int64_t> library_of(platform::db::Executor ex, const std::string& path) {
  auto row = repository::library::LibraryFilesRepository::find_by_path_any(ex, path);
  // Two cases are kept apart: the query itself failed, or it worked and found no row for this
  // path.
  if (!row) return fail(fmt::format("Lecture du fichier en base : {}", row.error().text()));
  if (!*row) return fail(fmt::format("Fichier absent de la bibliothèque : {}", path));
  return (**row).library_id;
}

// By the time this text is used the tags are already in the file; only the library's copy is
// behind.
std::string resync_error(std::string_view error) {
  return fmt::format("Resynchronisation de la bibliothèque : {}", error);
}

// The snapshot of one file: its twelve fields as JSON, none when unreadable.
// Light analysis: the pictures are not turned into data URLs.
std::optional<std::string> snapshot_of(const std::string& path) {
  auto file = AudioAnalyser::analyse_inner(path, true, false);
  if (!file) return std::nullopt;
  // The conversion goes through EditableTags' own JSON form. Its keys are those editable_from_json
  // reads, and they are stored in the journal.
  platform::json::Json json = core::tag_edit::to_editable(std::move(file->tags));
  auto text = platform::json::dump(json);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Reads back what snapshot_of wrote. The key names must stay as they are, because snapshots
// already in the journal are read with them when a batch is undone.
Result<mapper::tags::EditableTags> editable_from_json(const std::string& text) {
  auto json = platform::json::parse(text);
  if (!json) return fail(std::move(json.error()));
  mapper::tags::EditableTags t;
  platform::json::RecordReader r(*json, "struct EditableTags");
  r.field("title", t.title)
      .field("artist", t.artist)
      .field("album", t.album)
      .field("album_artist", t.album_artist)
      .field("year", t.year)
      .field("genre", t.genre)
      .field("comment", t.comment)
      .field("composer", t.composer)
      .field("track_number", t.track_number)
      .field("total_tracks", t.total_tracks)
      .field("disc_number", t.disc_number)
      .field("total_discs", t.total_discs);
  return r.finish(std::move(t));
}

// Turns an absent value into a removal, not into "leave as it is". If a file had no genre and the
// batch set "Jazz", the snapshot's genre is empty and the undo clears "Jazz" again.
template <class T>
inj::FieldEdit<T> put_back(const std::optional<T>& value) {
  if (value) return inj::Set<T>{*value};
  return inj::Clear{};
}

// Every field set to the snapshot's value or removed; pictures kept.
inj::TagEdit restoring_edit(const mapper::tags::EditableTags& t) {
  // Each field of the snapshot needs its line here; one added to EditableTags but not to this list
  // would be left out of the undo. `images` is deliberately not assigned.
  inj::TagEdit edit;
  edit.title = put_back(t.title);
  edit.artist = put_back(t.artist);
  edit.album = put_back(t.album);
  edit.album_artist = put_back(t.album_artist);
  edit.year = put_back(t.year);
  edit.genre = put_back(t.genre);
  edit.comment = put_back(t.comment);
  edit.composer = put_back(t.composer);
  edit.track_number = put_back(t.track_number);
  edit.total_tracks = put_back(t.total_tracks);
  edit.disc_number = put_back(t.disc_number);
  edit.total_discs = put_back(t.total_discs);
  return edit;
}

// An id refers to a picture already embedded in one particular file, so it means nothing for the
// others. One slot with an id among several new pictures is enough to answer true.
bool names_existing_picture(const core::tag_edit::TagEditPayload& edit) {
  if (edit.cover && edit.cover->id) return true;
  if (!edit.images) return false;
  for (const auto& slot : *edit.images)
    if (slot.id) return true;
  return false;
}

std::string preparation_error(std::string_view reason) {
  return fmt::format("Préparation du lot interrompue : {}", reason);
}

// Journals, registers and starts the background run; answers the job id.
Result<std::string> start_batch(state::AppState& state, platform::shell::App& app,
                                std::vector<std::string> paths, core::batch::FileOperation operation,
                                std::string_view label) {
  // The snapshots must be complete before the job starts, because the old values are gone once a
  // file is rewritten. If journaling fails, no file is touched. The journal's own batch id is not
  // the id returned: the one made below names the running job only.
  if (auto journal = snapshot_tags(state.pool, paths); !journal) return fail(std::move(journal.error()));
  auto job_id = platform::random::uuid_v4();
  auto registry = state.batch_registry;
  // Registered before the job is spawned, so the flag can already be found under this id when the
  // job begins.
  auto flag = registry->add(job_id);
  // Everything is captured by value, since this function returns while the job is still running.
  // `label` is only a view, so it is copied into a string.
  platform::runtime::spawn_blocking([emit = batch_emitter(app), registry, job_id, flag,
                                     paths = std::move(paths), operation = std::move(operation),
                                     label = std::string(label)] {
    auto report = core::batch::run(emit, job_id, paths, flag, 3, operation);
    log::info("🏷  {} terminé : {}/{} réussis, {} échecs{}", label, report.succeeded, report.total,
              report.failures.size(), report.cancelled ? ", annulé" : "");
    // The final event goes out even for a cancelled run, with the report of what was done until
    // then; the id leaves the registry afterwards.
    helper::event::send_event(emit, "batch-done", core::batch::report_json(report));
    registry->remove(job_id);
  });
  return job_id;
}

}  // namespace

Result<mapper::tags::EditableTags> read_track_tags(const std::string& path) {
  auto file = analyse(path, true);
  if (!file) return fail(std::move(file.error()));
  return core::tag_edit::to_editable(std::move(file->tags));
}

Result<mapper::tags::FileTagsInfo> get_file_tags(const std::string& path) {
  struct stat st {};
  // The size is taken before the analysis, so a missing file is reported with the system's own
  // message.
  if (::stat(path.c_str(), &st) != 0)
    return fail(fmt::format("Failed to read metadata: {}", std::system_category().message(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto file = analyse(path, true);
  if (!file) return fail(std::move(file.error()));
  mapper::tags::FileTagsInfo info;
  info.path = path;
  const fs::path file_path(path);
  info.filename = utf8_or_empty(core::audio_metadata::path_file_name(file_path));
  info.extension = platform::icu::to_lower(utf8_or_empty(core::audio_metadata::path_extension(file_path)));
  info.size = size;
  // The fields are moved out of the analysis, so `tags` must not be read for them after this
  // block.
  auto& tags = file->tags;
  info.title = std::move(tags.title);
  info.artist = std::move(tags.artist);
  info.album = std::move(tags.album);
  info.album_artist = std::move(tags.album_artist);
  info.year = std::move(tags.year);
  info.genre = std::move(tags.genre);
  info.track_number = tags.track_number;
  info.disc_number = tags.disc_number;
  info.duration = file->duration;
  info.bitrate = file->bitrate;
  info.sample_rate = file->sample_rate;
  info.bits_per_sample = file->bits_per_sample;
  info.channels = file->channels;
  info.audio_format = std::string(entity::audio::audio_format_name(file->audio_format));
  // The cover is the first picture whatever its type, unlike the workshop's thumbnail, which
  // prefers a front cover. An empty data URL leaves the cover unset.
  if (!tags.attached_images.empty() && !tags.attached_images.front().image_src.empty())
    info.cover = std::move(tags.attached_images.front().image_src);
  return info;
}

Result<std::vector<EmbeddedImage>> read_track_images(const std::string& path) {
  // The folder's cover is left out of the analysis, so that each picture in the list is really
  // embedded. It is looked for separately below and marked as not embedded.
  auto file = analyse(path, false);
  if (!file) return fail(std::move(file.error()));
  std::vector<EmbeddedImage> images;
  const auto& pictures = file->tags.attached_images;
  for (std::size_t i = 0; i < pictures.size(); ++i)
    images.push_back(core::tag_edit::embedded_image(pictures[i], i, true));
  // The folder is searched only when the file has no picture of its own. A path without a parent,
  // such as song.flac, is not searched, and a cover that cannot be read leaves the list empty
  // without an error.
  if (images.empty() && fs::path(path).has_parent_path()) {
    if (auto cover = AudioAnalyser::find_folder_cover(fs::path(path).parent_path())) {
      if (auto image = AudioAnalyser::visual_file_reader(*cover, true))
        images.push_back(core::tag_edit::embedded_image(*image, 0, false));
    }
  }
  return images;
}

Result<std::vector<WorkshopTrack>> read_workshop_tracks(const std::vector<std::string>& paths) {
  try {
    // The call waits on the future, which is why `paths` can be captured by reference. An
    // exception thrown by a task comes out of get() and becomes the error text.
    return platform::runtime::run_blocking([&paths] {
             std::vector<WorkshopTrack> rows(paths.size());
             // The rows are allocated up front and each task writes only its own index, so no lock
             // is needed and the rows keep the order of the paths.
             tbb::parallel_for(std::size_t{0}, paths.size(),
                               [&](std::size_t i) { rows[i] = workshop_row(paths[i]); });
             return rows;
           })
        .get();
  } catch (const std::exception& e) {
    return fail(fmt::format("Lecture de l'atelier interrompue : {}", e.what()));
  }
}

Result<mapper::tags::PreparedImageView> prepare_image(const std::string& path) {
  auto bytes = helper::files::read_file_bounded(path, core::tag_edit::max_picture_file);
  if (!bytes) return fail(fmt::format("Lecture de l'image : {}", bytes.error()));
  auto prepared = inj::image_prep::prepare(*bytes);
  if (!prepared) return fail(prepared.error().display());
  return core::tag_edit::prepared_image_view(std::move(*prepared));
}

std::vector<core::tag_clean::TagValue> clean_tags(const std::vector<core::tag_clean::TagValue>& values,
                                                  const std::vector<std::string>& rules) {
  return core::tag_clean::clean_tags(values, rules);
}

Result<void> write_tags_blocking(const std::string& path, core::tag_edit::TagEditPayload payload) {
  // The payload is converted in full before the file is opened for writing, so a bad value or
  // picture leaves the file as it was.
  auto edit = core::tag_edit::to_tag_edit(std::move(payload));
  if (!edit) return fail(std::move(edit.error()));
  if (auto written = inj::apply(path, *edit); !written) return fail(written.error().display());
  return {};
}

Result<mapper::library::TrackListView> write_track_tags(state::AppState& state, platform::shell::App& /*app*/,
                                                        const std::string& path,
                                                        core::tag_edit::TagEditPayload edit) {
  // The command's body already runs on the blocking pool.
  try {
    if (auto written = write_tags_blocking(path, std::move(edit)); !written)
      return fail(std::move(written.error()));
  } catch (const std::exception& e) {
    return fail(fmt::format("Tâche d'écriture interrompue : {}", e.what()));
  }
  // From here on the file has its new tags. An error from the look-up or the save therefore does
  // not mean that nothing was written: a file outside the library is changed and still answers an
  // error.
  auto library = library_of(state.pool, path);
  if (!library) return fail(std::move(library.error()));
  const auto context = imp::create_context(state.pool);
  auto view = imp::save_track_to_library(path, std::nullopt, context, *library, true);
  if (!view) return fail(resync_error(view.error()));
  log::info("🏷  Tags écrits et bibliothèque resynchronisée : {}", path);
  return view;
}

Result<void> write_and_resync(const std::shared_ptr<platform::db::Pool>& pool, const std::string& path,
                              const inj::TagEdit& edit) {
  // The file as the library may know it, for a resync that re-reads the tags only.
  auto before = imp::read_file_facts(path);
  try {
    // Waiting on the job right away keeps the captured references valid and brings its exceptions
    // into this try block.
    auto job = platform::runtime::run_blocking([&path, &edit] { return inj::apply(path, edit); });
    if (auto written = job.get(); !written) return fail(written.error().display());
  } catch (const std::exception& e) {
    return fail(fmt::format("Tâche d'écriture interrompue : {}", e.what()));
  }
  // One connection for the reads and the save: a connection's first read
  // after another one's write drops its whole page cache.
  auto conn = pool->acquire();
  if (!conn) return fail(fmt::format("Lecture du fichier en base : {}", conn.error().text()));
  auto library = library_of(*conn, path);
  if (!library) return fail(std::move(library.error()));
  const auto context = imp::create_context(pool);
  // Without facts from before the write, empty ones are passed. The last argument says whether the
  // pictures were left alone: true for an edit of the title only, false for one that replaces the
  // cover.
  auto view = imp::save_tag_rewrite_tx(*conn->get(), path, context, *library,
                                       before ? *before : imp::FileFacts{}, edit.images.is_keep());
  if (!view) return fail(resync_error(view.error()));
  return {};
}

Result<std::string> snapshot_tags(const std::shared_ptr<platform::db::Pool>& pool,
                                  const std::vector<std::string>& paths) {
  // One item per path, sized beforehand so that the parallel tasks each fill their own place. A
  // file that cannot be read keeps an item without a snapshot and does not stop the others.
  std::vector<service::library::move_service::TagSnapshotItem> items(paths.size());
  try {
    platform::runtime::run_blocking([&] {
      tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
        items[i] = {paths[i], snapshot_of(paths[i])};
      });
    }).get();
  } catch (const std::exception& e) {
    return fail(fmt::format("Journal : {}", e.what()));
  }
  // Written in a single call once all files are read, so the whole batch gets one journal id.
  auto journal = service::library::move_service::journal_tags(pool, items);
  if (!journal) return fail(fmt::format("Journal : {}", journal.error()));
  return std::move(journal->batch_id);
}

Result<std::string> write_tags_batch(state::AppState& state, platform::shell::App& app,
                                     const std::vector<std::string>& paths,
                                     core::tag_edit::TagEditPayload edit) {
  if (names_existing_picture(edit))
    return fail(
        "Sur plusieurs fichiers, seules de nouvelles images peuvent être appliquées : une image déjà "
        "présente "
        "appartient à un seul fichier.");
  // One converted edit serves all the files. It is const because the operation is called again for
  // each path, and shared because the job outlives this function.
  std::shared_ptr<const inj::TagEdit> shared;
  try {
    // The pictures are read and prepared once for the whole batch.
    auto converted = core::tag_edit::to_tag_edit(std::move(edit));
    if (!converted) return fail(std::move(converted.error()));
    shared = std::make_shared<const inj::TagEdit>(std::move(*converted));
  } catch (const std::exception& e) {
    return fail(preparation_error(e.what()));
  }
  auto pool = state.pool;
  // The operation holds its own reference to the pool, so it does not depend on `state` while it
  // runs.
  return start_batch(
      state, app, paths,
      [pool, shared](const std::string& path) { return write_and_resync(pool, path, *shared); }, "Lot");
}

Result<std::string> write_tags_each(state::AppState& state, platform::shell::App& app,
                                    const std::vector<core::tag_edit::TagEditItem>& items) {
  std::vector<std::string> paths;
  paths.reserve(items.size());
  // Edits are kept by path. If a path occurs twice, the later edit replaces the earlier one while
  // the path stays listed twice, so the file is written twice with the same last edit.
  auto table = std::make_shared<std::unordered_map<std::string, inj::TagEdit>>();
  try {
    for (const auto& item : items) {
      paths.push_back(item.path);
      // All items are converted before the batch starts, so one invalid item rejects the request
      // before any snapshot or write.
      auto converted = core::tag_edit::to_tag_edit(item.edit);
      if (!converted) return fail(std::move(converted.error()));
      (*table)[item.path] = std::move(*converted);
    }
  } catch (const std::exception& e) {
    return fail(preparation_error(e.what()));
  }
  auto pool = state.pool;
  // From here the table is only read; the job's operation looks up each file's edit in it.
  std::shared_ptr<const std::unordered_map<std::string, inj::TagEdit>> edits = std::move(table);
  return start_batch(
      state, app, std::move(paths),
      [pool, edits](const std::string& path) -> Result<void> {
        const auto it = edits->find(path);
        if (it == edits->end()) return fail("Aucune modification pour ce fichier");
        return write_and_resync(pool, path, it->second);
      },
      "Lot individualisé");
}

Result<void> restore_tags(const std::shared_ptr<platform::db::Pool>& pool, const std::string& path,
                          const std::string& tags_json) {
  // The snapshot is parsed before anything else, so an unreadable journal entry leaves the file
  // untouched.
  auto tags = editable_from_json(tags_json);
  if (!tags) return fail(fmt::format("Journal illisible : {}", tags.error()));
  const inj::TagEdit edit = restoring_edit(*tags);
  // Taken before the write, which changes the file; the library save below compares against this
  // earlier state.
  auto before = imp::read_file_facts(path);
  try {
    auto written = platform::runtime::run_blocking([&path, &edit] { return inj::apply(path, edit); }).get();
    if (!written) return fail(written.error().display());
  } catch (const std::exception& e) {
    return fail(fmt::format("Restauration interrompue : {}", e.what()));
  }
  // Updating the library is an extra here: a file it does not hold, a failed query or a failed
  // save does not turn the restoration into an error. Success means that the file itself has its
  // old tags again.
  auto row = repository::library::LibraryFilesRepository::find_by_path_any(pool, path);
  if (row && *row) {
    const auto context = imp::create_context(pool);
    // The pictures are left as they are.
    if (auto conn = pool->acquire())
      (void)imp::save_tag_rewrite_tx(**conn, path, context, (**row).library_id,
                                     before ? *before : imp::FileFacts{}, true);
  }
  return {};
}

}  // namespace kal::commands::tags
