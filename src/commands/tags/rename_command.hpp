#pragma once
// The rename side of the tag editor: the pattern check while it is typed,
// the preview, order and application of renames and restructures, the
// journal's listing, and the undo of a journaled batch.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/handler/command.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::tags {

// One file of a rename preview: its path and its tags (title, artist,
// album, album_artist, year, genre, composer, track_number, disc_number;
// other keys ignored).
struct RenameInput {
  std::string path;
  platform::json::Json tags;  // an object
};
Result<RenameInput> read_json(const platform::json::Json& value, std::type_identity<RenameInput>);

// One move as [current path, target path].
struct MovePairArg {
  std::string from;
  std::string to;
};
Result<MovePairArg> read_json(const platform::json::Json& value, std::type_identity<MovePairArg>);

// What to do beside the moves; every key required.
struct MoveOptionsArg {
  bool satellites = false;
  bool cleanup_empty = false;
  std::vector<std::string> roots;
};
Result<MoveOptionsArg> read_json(const platform::json::Json& value, std::type_identity<MoveOptionsArg>);

// The plan of a rename (in each file's folder) or a restructure (below
// `library_root`, which must be a library's active folder) as a
// RenamePreview. Errors: the pattern's message, "Aucun dossier de
// destination.", "Calcul du plan : {}", "Vérification des chemins : {}".
// Blocking (status queries and the library look-up).
Result<handler::JsonText> preview_rename(state::AppState& state, const std::vector<RenameInput>& files,
                                         const std::string& pattern, bool restructure,
                                         const std::optional<std::string>& library_root);

// The pairs in an order where no move lands on a file still to move. Error:
// the circular permutation's text. Synchronous, pure.
Result<handler::JsonText> order_moves(const std::vector<MovePairArg>& moves);

// Moves the files as given and answers the MoveOutcome (with `left`: the
// companions that stayed, {path, to, taken, message}); every pair checked
// against the library's folders first. Errors: "Aucun déplacement à
// appliquer.", those of move_service::apply_moves. Blocking.
Result<handler::JsonText> apply_rename(state::AppState& state, std::optional<std::int64_t> library_id,
                                       const std::string& pattern, bool restructure,
                                       const std::vector<MovePairArg>& moves,
                                       const std::optional<MoveOptionsArg>& options);

// The pattern's field names, sorted and distinct; error: the pattern's
// message. Synchronous, no input or output.
Result<std::vector<std::string>> check_pattern(const std::string& pattern);

// The newest batches as JournalEntry objects (20 without `limit`).
// Error: "Lecture du journal : {}". Blocking.
Result<handler::JsonText> list_batch_journal(state::AppState& state, std::optional<std::int64_t> limit);

// Takes a batch back and answers its MoveOutcome. A "tags" batch has every
// snapshot written back, one file after another. Errors: "Lecture du
// journal : {}", "Lot introuvable.", "Ce lot a déjà été annulé.". Blocking.
Result<handler::JsonText> undo_batch(state::AppState& state, platform::shell::App& app,
                                     const std::string& batch_id);

}  // namespace kal::commands::tags
