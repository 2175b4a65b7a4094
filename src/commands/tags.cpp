/*
 * Ties the names the page calls to the tag functions behind them and hands the whole table out as
 * one span. A row pairs a function with the way it is run and with markers telling where its
 * parameters come from: the shared state, the application handle or a named argument. Lyrics, tag
 * editing, batches, renaming, pictures and online catalogues all meet here. The table is a
 * compile-time constant, so building it runs no code at startup and leaves no state to guard.
 */
#include <string>
#include <vector>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/tags/batch_command.hpp"
#include "commands/tags/image_download_command.hpp"
#include "commands/tags/lyrics_command.hpp"
#include "commands/tags/metadata_command.hpp"
#include "commands/tags/rename_command.hpp"
#include "commands/tags/tag_command.hpp"
#include "commands/tags/tag_write_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;

// The markers after a function follow its parameter order: metadata_search_albums takes state,
// source, query and limit, and its row lists State, two Arg and one Opt. Opt goes with a
// std::optional parameter, so the function itself picks the default. The quoted names belong to
// the caller, not to C++: jobId fills job_id and albumId fills album_id, so changing a string
// breaks callers while renaming a parameter does not. cancel_batch, which sets a flag, is sync;
// the blocking lyrics and download functions are async.
constexpr Command rows[] = {
    // Lyrics of library tracks.
    async<&tags::get_lyrics, State, Arg<"path", std::string>>("get_lyrics"),
    async<&tags::refresh_lyrics, State, Arg<"path", std::string>>("refresh_lyrics"),
    // Tag writing.
    sync<&tags::can_write_tags, Arg<"path", std::string>>("can_write_tags"),
    // The tag editor.
    sync_on_pool<&tags::read_track_tags, Arg<"path", std::string>>("read_track_tags"),
    sync_on_pool<&tags::get_file_tags, Arg<"path", std::string>>("get_file_tags"),
    sync_on_pool<&tags::read_track_images, Arg<"path", std::string>>("read_track_images"),
    async<&tags::read_workshop_tracks, Arg<"paths", std::vector<std::string>>>("read_workshop_tracks"),
    async<&tags::write_track_tags, State, AppHandle, Arg<"path", std::string>,
          Arg<"edit", core::tag_edit::TagEditPayload>>("write_track_tags"),
    // Batches of files, their journal and their undo; rename patterns.
    async<&tags::write_tags_batch, State, AppHandle, Arg<"paths", std::vector<std::string>>,
          Arg<"edit", core::tag_edit::TagEditPayload>>("write_tags_batch"),
    async<&tags::write_tags_each, State, AppHandle, Arg<"items", std::vector<core::tag_edit::TagEditItem>>>(
        "write_tags_each"),
    sync<&tags::cancel_batch, State, Arg<"jobId", std::string>>("cancel_batch"),
    async<&tags::list_batch_journal, State, Opt<"limit", std::int64_t>>("list_batch_journal"),
    async<&tags::undo_batch, State, AppHandle, Arg<"batchId", std::string>>("undo_batch"),
    sync<&tags::check_pattern, Arg<"pattern", std::string>>("check_pattern"),
    async<&tags::preview_rename, State, Arg<"files", std::vector<tags::RenameInput>>,
          Arg<"pattern", std::string>, Arg<"restructure", bool>, Opt<"libraryRoot", std::string>>(
        "preview_rename"),
    sync<&tags::order_moves, Arg<"moves", std::vector<tags::MovePairArg>>>("order_moves"),
    async<&tags::apply_rename, State, Opt<"libraryId", std::int64_t>, Arg<"pattern", std::string>,
          Arg<"restructure", bool>, Arg<"moves", std::vector<tags::MovePairArg>>,
          Opt<"options", tags::MoveOptionsArg>>("apply_rename"),
    sync_on_pool<&tags::prepare_image, Arg<"path", std::string>>("prepare_image"),
    async<&tags::prepare_image_from_url, Arg<"url", std::string>>("prepare_image_from_url"),
    sync<&tags::clean_tags, Arg<"values", std::vector<core::tag_clean::TagValue>>,
         Arg<"rules", std::vector<std::string>>>("clean_tags"),
    // The online catalogues of the tag editor.
    async<&tags::metadata_search_albums, State, Arg<"source", core::metadata_source::Source>,
          Arg<"query", std::string>, Opt<"limit", std::uint32_t>>("metadata_search_albums"),
    async<&tags::metadata_search_tracks, State, Arg<"source", core::metadata_source::Source>,
          Arg<"query", std::string>, Opt<"limit", std::uint32_t>>("metadata_search_tracks"),
    async<&tags::metadata_match_album, State, Arg<"source", core::metadata_source::Source>,
          Arg<"albumId", std::string>, Arg<"tracks", std::vector<tags::LocalTrackPayload>>>(
        "metadata_match_album"),
    async<&tags::metadata_track_values, State, Arg<"source", core::metadata_source::Source>,
          Arg<"trackId", std::string>>("metadata_track_values"),
};

}  // namespace

// The span views the table without copying it and stays valid for the whole run, because a
// constexpr array at namespace scope has static storage.
std::span<const handler::Command> tags_commands() {
  return rows;
}

}  // namespace kal::commands
