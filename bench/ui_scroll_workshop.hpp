#pragma once
// The tag editor's grid in the real window over 5,000 files: scrolling beside
// the same rows as static markup, the time to the first rows, the DOM size,
// and a panel commit and an undo over every file.

namespace kal::bench {

// Runs the section "workshop" of ui_scroll_bench; throws on a failed step.
void run_workshop_grid(int rounds);

}  // namespace kal::bench
