#pragma once
// The file batches: a tag batch journaled in one durable commit, the
// listing of recent batches and the look-up of one for its undo; renames
// and restructures moved file by file under a write-ahead journal, with
// their companion files and the removal of emptied folders. Blocking: run
// on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "repository/batch/batch_journal_repository.hpp"

namespace kal::service::library::move_service {

// One path of a tag batch and its snapshot (EditableTags as JSON), none
// when the file could not be read.
using TagSnapshotItem = std::pair<std::string, std::optional<std::string>>;

struct JournalOutcome {
  std::string batch_id;
  std::size_t skipped = 0;  // item inserts that failed and were left out
};

// Opens a "tags" batch (total: every path), one item per readable path in
// order, and its counts, in one write transaction committed with
// synchronous=FULL, so the journal is on disk when this returns; then the
// retention prune (its failure ignored). Errors: the database's text of the
// connection, the open, the transaction or its commit.
Result<JournalOutcome> journal_tags(const std::shared_ptr<platform::db::Pool>& pool,
                                    const std::vector<TagSnapshotItem>& items);

// The newest batches, at most `limit` (negative: all). Error: "Lecture du
// journal : {}".
Result<std::vector<repository::batch::JournalEntry>> list_batches(
    const std::shared_ptr<platform::db::Pool>& pool, std::int64_t limit);

// The batch's kind and whether it was undone. Errors: "Lot introuvable.",
// "Lecture du journal : {}".
Result<std::pair<std::string, bool>> batch_kind(const std::shared_ptr<platform::db::Pool>& pool,
                                                const std::string& batch_id);

// The answer of an undo (and of applying a rename): what was done and what
// failed, in processing order.
struct MoveFailure {
  std::string path;
  std::string message;
};
// A companion file that stayed where it was while its track moved: its new
// name was taken (`taken`; nothing is ever moved over a file), or the move
// failed with the system's text.
struct LeftCompanion {
  std::string path;
  std::string to;
  bool taken = false;
  std::string message;
};
struct MoveOutcome {
  std::string batch_id;
  std::uint64_t succeeded = 0;
  std::vector<MoveFailure> failed;
  std::vector<std::pair<std::string, std::string>> moved;
  std::vector<LeftCompanion> left;  // companions of moved tracks (apply only)
};

// What to do beside the moves of a restructure.
struct MoveOptions {
  bool satellites = false;         // lyrics, cue sheets and folder files go along
  bool cleanup_empty = false;      // emptied source folders are removed
  std::vector<std::string> roots;  // folders never removed, nor anything outside them
};

inline constexpr std::string_view refused_text = "Déplacement refusé : hors des dossiers de la bibliothèque.";

// Path texts: "/" and "\" both separate. The folder part ("" for a bare
// name and for "/x"); the name without its last extension; whether two paths
// are equal once "\" is "/" and trailing separators go. Pure.
std::string parent_of(std::string_view path);
std::string stem_of(std::string_view name);
bool same_path(std::string_view a, std::string_view b);

// The file's modification time in whole seconds (links followed); none when
// it cannot be read or lies before the epoch. Blocking.
std::optional<std::int64_t> modified_at(const std::string& path);

// The lyrics and cue sheet beside a track ("lrc" then "cue", lower then upper
// case), each with its path for the destination stem. Blocking.
std::vector<std::pair<std::string, std::string>> companions_of(const std::string& source_folder,
                                                               const std::string& source_stem,
                                                               const std::string& target_folder,
                                                               const std::string& target_stem);

// The names of a folder's own files that go with its tracks (playlists,
// notes, logs, cue sheets, cover pictures): regular files only, sorted. An
// unreadable folder has none. Blocking.
std::vector<std::string> folder_companions(const std::string& folder);

// Removes each candidate folder and then its parents while they are empty
// and lie strictly inside one of `roots` (at most 100 per candidate).
// Failures end one candidate's walk, unreported. Blocking.
void prune_emptied_dirs(const std::vector<std::string>& candidates, const std::vector<std::string>& roots);

// Moves one file, never over a present one: the missing folders of `to`
// made, then renameat2(RENAME_NOREPLACE) (a plain rename when `to` is `from`
// in another letter case on a case-insensitive file system). Across file
// systems (EXDEV only) a copy: a temporary file beside `to` with the mode and
// times of `from`, synced, moved in without replacing, the folder synced,
// then `from` removed (the copy is taken back when that fails). Error: the
// system's text. Blocking; takes no lock.
Result<void> move_file(const std::string& from, const std::string& to);

// Why a move may not run, none when it may, with the canonical `roots` it
// must stay in: both paths normal absolute, no component over 255 bytes, the
// source a regular file (not a link) strictly inside a root, the target in
// the source's folder (rename) or strictly inside a root (restructure). A
// refusal is refused_text, or the system's text for a source gone from
// inside a root (nothing to move). Blocking (lstat).
std::optional<std::string> move_refusal(const std::string& from, const std::string& to, bool restructure,
                                        std::span<const std::filesystem::path> roots);

// The active folders of the library, of every library without one. Error:
// "Lecture des dossiers : {}".
Result<std::vector<std::string>> library_folders(const std::shared_ptr<platform::db::Pool>& pool,
                                                 std::optional<std::int64_t> library_id);

// Called after each file move of a run, whatever its outcome, with the two
// paths (the kill tests print them). Set before any run starts.
void set_move_observer(std::function<void(const std::string& from, const std::string& to)> observer);

// Runs of file moves (an apply, an undo, the recovery) one at a time in the
// process: held for a whole run.
std::unique_lock<std::mutex> lock_move_runs();

// A journaled run of moves in order ("rename" or "restructure"): every
// intent, companions included, journaled 'pending' in one durable commit
// before the first move; each track moved, repointed and its item settled in
// one transaction (moved back on a database failure); companions after their
// track, folder files after the last track, then the folder removal and the
// counts. A track's lyrics and cue sheet follow it in a rename always, in a
// restructure with `satellites`; one that cannot (its new name taken) stays
// and is listed in `left`, its item dropped. The tracks moved are told
// (moved_paths) before this returns, also when the run stops. Refused pairs
// fail with move_refusal's text and touch nothing. Errors:
// "Lecture des dossiers : {}", "Ouverture du journal : {}", "Déplacement :
// {}" (the run stops; counts stay 0). Blocking; holds the move-run lock.
Result<MoveOutcome> apply_moves(const std::shared_ptr<platform::db::Pool>& pool,
                                std::optional<std::int64_t> library_id, const std::string& kind,
                                const std::string& pattern,
                                const std::vector<std::pair<std::string, std::string>>& moves,
                                const MoveOptions& options);

// Takes a move batch back, newest item first, after settling interrupted
// moves (recover). An item whose file is gone or was touched since stays
// 'done' with "Le fichier n'est plus là." or "Le fichier a été modifié
// depuis l'opération."; each other one is set 'undoing' (committed), moved
// back by move_file (a file now at its old place stops it with the system's
// text), then repointed and set 'undone' in one transaction (moved forward
// again and left 'done' on a database failure). The batch is marked undone
// at the end whatever failed. Errors: "Lot introuvable.", "Lecture du
// journal : {}", "Ce lot a déjà été annulé.", "Déplacement : {}" (the undo
// stops; the batch stays not undone). Every file moved back is told
// (moved_paths). Blocking; holds the move-run lock, so a second undo of the
// batch waits, then finds it undone.
Result<MoveOutcome> undo_batch(const std::shared_ptr<platform::db::Pool>& pool, const std::string& batch_id);

// Settles from the disk every move a killed run left 'pending' or
// 'undoing' (lstat of its start and end): moved ones repointed and 'done'
// (or 'undone'), unmoved ones 'failed' "Déplacement interrompu." (or back to
// 'done'); a finished copy's source removed when both ends hold the same
// bytes; nothing deleted otherwise. Dead writers' copy temporaries in the
// folders concerned go. Answers how many items were settled; database
// errors leave an item as it was. The files found moved are told
// (moved_paths). Blocking; takes the move-run lock.
std::size_t recover(const std::shared_ptr<platform::db::Pool>& pool);

// The tag snapshots of a batch still to restore, oldest first. Error:
// "Lecture du journal : {}".
Result<std::vector<repository::batch::TagSnapshot>> tags_to_restore(
    const std::shared_ptr<platform::db::Pool>& pool, const std::string& batch_id);

// Marks each restored item, then the batch; errors ignored.
void mark_tags_undone(const std::shared_ptr<platform::db::Pool>& pool, const std::string& batch_id,
                      const std::vector<std::int64_t>& item_ids);

}  // namespace kal::service::library::move_service
