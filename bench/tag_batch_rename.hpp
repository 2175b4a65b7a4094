#pragma once
// The rename phases of tag_batch_bench: a restructure of the batch's files
// by "{albumartist|artist}/{album}/{track:02} {title}.{ext}" (preview, order,
// apply) beside a python3 os.makedirs/os.rename loop, a preview of 10,000
// files; the undo of the restructure and of the tag batch, and the recovery
// of an interrupted batch.
#include <filesystem>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::bench {

struct RenameFigures {
  double preview_ms = 0;
  double order_ms = 0;
  double apply_ms = 0;
  double preview_10k_ms = 0;
  std::size_t moved = 0;
  std::string batch_id;
};

// Restructures `names` inside `folder` (made a folder of library 1).
RenameFigures rename_phase(state::AppState& state, const std::filesystem::path& folder,
                           const std::vector<std::string>& names);

// The same moves by python3, with one fsync per touched folder at the end.
double peer_rename_ms(const std::filesystem::path& folder, const std::vector<std::string>& names);

struct UndoFigures {
  double undo_rename_ms = 0;
  std::size_t undone = 0;
  double undo_tags_ms = 0;
  double recover_ms = 0;
  std::size_t recovered = 0;
};

// The undo of the restructure, then of the newest tag batch, then the
// recovery of a batch of as many items left 'pending' (half of them moved).
UndoFigures undo_phase(state::AppState& state, platform::shell::App& app, const std::filesystem::path& folder,
                       const std::vector<std::string>& names, const std::string& rename_batch);

void print_undo(const RenameFigures& rename, const UndoFigures& undo);

void print_rename(const RenameFigures& ours, double peer_ms, double ours_tag_ms, double peer_tag_ms);

}  // namespace kal::bench
