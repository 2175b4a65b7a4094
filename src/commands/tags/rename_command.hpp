#pragma once
// The rename side of the tag editor: the pattern check while it is typed,
// the journal's listing, and the undo of a journaled batch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/command.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::tags {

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
