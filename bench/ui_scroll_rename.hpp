#pragma once
// The rename dialog's preview in the real window over 5,000 files: from the
// last keystroke of a pattern to the painted preview, beside preview_rename's
// own time for the same files.

namespace kal::bench {

// Runs the section "rename" of ui_scroll_bench; throws on a failed step.
void run_rename_preview(int rounds);

}  // namespace kal::bench
