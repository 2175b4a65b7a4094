/*
 * Times moving the tagged files into a folder tree, then undoing that move and the tag edits, and
 * prints the figures beside a Python script that does the same renames. Both phases work on one
 * AppState and one folder. rename_phase has to run first: the batch id in its figures is what
 * undo_phase takes back, and undo_phase needs the files under their first names again before it
 * stages an interrupted run. When a main step fails, its message goes to stderr and the phase
 * returns the figures gathered so far.
 */
#include "tag_batch_rename.hpp"

#include <chrono>
#include <cstdio>

#include "commands/tags/rename_command.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/shell.hpp"
#include "service/library/move_service.hpp"
#include "support/process.hpp"

namespace kal::bench {
namespace fs = std::filesystem;
namespace tags = commands::tags;
using Clock = std::chrono::steady_clock;
using platform::json::Json;

namespace {

// The peer script spells out the same layout by hand, Lune/Vagues/08 Titre 7.mp3 for index 7, so a
// change here has to be made there as well.
constexpr const char* pattern = "{albumartist|artist}/{album}/{track:02} {title}.{ext}";

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Track numbers repeat after 99 files, so the title carries the index to keep the targets apart: 0
// and 99 both get track 1, but "Titre 0" and "Titre 99".
Json tags_of(std::size_t i) {
  return {{"album_artist", "Lune"},
          {"artist", "Lune"},
          {"album", "Vagues"},
          {"track_number", std::to_string(i % 99 + 1)},
          {"title", "Titre " + std::to_string(i)}};
}

// Syncs each touched directory once at the end, not after each move; the set keeps just the root
// and the one target folder. The file's place in the argument list supplies the index, so names
// must come in the same order as for tags_of.
const char* const peer_script = R"(
import os, sys, time
root = sys.argv[1]
names = sys.argv[2:]
start = time.monotonic()
touched = set()
for i, name in enumerate(names):
    ext = name.rsplit('.', 1)[1]
    folder = os.path.join(root, 'Lune', 'Vagues')
    os.makedirs(folder, exist_ok=True)
    os.rename(os.path.join(root, name), os.path.join(folder, '%02d Titre %d.%s' % (i % 99 + 1, i, ext)))
    touched.add(root); touched.add(folder)
for d in touched:
    fd = os.open(d, os.O_RDONLY); os.fsync(fd); os.close(fd)
print('%.1f' % ((time.monotonic() - start) * 1000))
)";

}  // namespace

RenameFigures rename_phase(state::AppState& state, const fs::path& folder,
                           const std::vector<std::string>& names) {
  RenameFigures figures;
  // Registers the folder as a directory of library 1 before the rename calls use it. OR IGNORE
  // makes a repeated call harmless when the row is already there.
  test::exec(*state.pool,
             "INSERT OR IGNORE INTO library_dirs (id, library_id, path, name) VALUES ('bench', 1, '" +
                 folder.string() + "', 'bench')");
  std::vector<tags::RenameInput> files;
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back({(folder / names[i]).string(), tags_of(i)});

  auto t0 = Clock::now();
  auto preview = tags::preview_rename(state, files, pattern, true, folder.string());
  figures.preview_ms = ms(t0, Clock::now());
  if (!preview) {
    std::fprintf(stderr, "preview_rename: %s\n", preview.error().c_str());
    return figures;
  }
  std::vector<tags::MovePairArg> pairs;
  const auto planned = Json::parse(preview->text);
  // Only moves that the preview didn't mark as blocked go on to be ordered and applied.
  for (const auto& m : planned["moves"])
    if (!m["blocked"].get<bool>()) pairs.push_back({m["from"], m["to"]});

  t0 = Clock::now();
  auto ordered = tags::order_moves(pairs);
  figures.order_ms = ms(t0, Clock::now());
  std::vector<tags::MovePairArg> moves;
  if (ordered) {
    const auto list = Json::parse(ordered->text);
    // order_moves answers with two-element arrays, source first, whereas the preview uses objects
    // with named fields.
    for (const auto& p : list) moves.push_back({p[0], p[1]});
  }

  const tags::MoveOptionsArg options{true, true, {}};
  t0 = Clock::now();
  auto applied = tags::apply_rename(state, 1, pattern, true, moves, options);
  figures.apply_ms = ms(t0, Clock::now());
  if (!applied) {
    std::fprintf(stderr, "apply_rename: %s\n", applied.error().c_str());
    return figures;
  }
  const auto outcome = Json::parse(applied->text);
  figures.moved = outcome["succeeded"].get<std::size_t>();
  figures.batch_id = outcome["batch_id"];

  // 10,000 files that are not on disk: the planner, the status queries and
  // the library look-up.
  std::vector<tags::RenameInput> many;
  // Indices start at 100,000, so these titles don't meet those of the real files as long as there
  // are no more than 100,000 of them.
  for (std::size_t i = 0; i < 10'000; ++i)
    many.push_back({(folder / "incoming" / (std::to_string(i) + ".flac")).string(), tags_of(i + 100'000)});
  t0 = Clock::now();
  auto big = tags::preview_rename(state, many, pattern, true, folder.string());
  figures.preview_10k_ms = ms(t0, Clock::now());
  // Only reported, since the figures of the real rename above still stand.
  if (!big) std::fprintf(stderr, "preview_rename (10,000): %s\n", big.error().c_str());
  return figures;
}

UndoFigures undo_phase(state::AppState& state, platform::shell::App& app, const fs::path& folder,
                       const std::vector<std::string>& names, const std::string& rename_batch) {
  UndoFigures figures;
  auto t0 = Clock::now();
  // The rename is undone before the tags, which puts the files back at the paths where the tag
  // batch wrote them.
  auto undone = tags::undo_batch(state, app, rename_batch);
  figures.undo_rename_ms = ms(t0, Clock::now());
  if (!undone) {
    std::fprintf(stderr, "undo_batch (restructure): %s\n", undone.error().c_str());
    return figures;
  }
  figures.undone = Json::parse(undone->text)["succeeded"].get<std::size_t>();

  // Picks the newest tag batch that hasn't been undone, with rowid deciding between equal
  // timestamps. coalesce turns "no such batch" into an empty string, so the query still yields one
  // row.
  const std::string tag_batch =
      test::text_of(*state.pool,
                    "SELECT coalesce((SELECT id FROM batch_journal WHERE kind = 'tags' AND undone_at IS NULL "
                    "ORDER BY created_at DESC, rowid DESC LIMIT 1), '')");
  t0 = Clock::now();
  auto restored = tags::undo_batch(state, app, tag_batch);
  figures.undo_tags_ms = ms(t0, Clock::now());
  if (!restored) std::fprintf(stderr, "undo_batch (tags): %s\n", restored.error().c_str());

  // A run cut before it settled anything: every item 'pending', half of the
  // files already at their target.
  std::string script = "INSERT INTO batch_journal (id, kind, total) VALUES ('cut', 'restructure', " +
                       std::to_string(names.size()) + ");";
  // Files with an even index are really moved to "cut" and the odd ones stay, yet the journal
  // lists all of them as pending. With 1,000 names, 500 are at their target and 500 at their
  // source, so recover meets both situations.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path from = folder / names[i];
    const fs::path to = folder / "cut" / names[i];
    if (i % 2 == 0) {
      fs::create_directories(to.parent_path());
      fs::rename(from, to);
    }
    script += "INSERT INTO batch_journal_items (batch_id, before_path, after_path, status) VALUES ('cut', '" +
              from.string() + "', '" + to.string() + "', 'pending');";
  }
  // The journal rows are written only after the moves on disk, all in one script, and none of this
  // preparation is inside the timed part.
  test::exec(*state.pool, script);
  t0 = Clock::now();
  figures.recovered = service::library::move_service::recover(state.pool);
  figures.recover_ms = ms(t0, Clock::now());
  return figures;
}

void print_undo(const RenameFigures& rename, const UndoFigures& undo) {
  // Compared with the apply step alone, without preview and ordering: an undo of 300 ms against an
  // apply of 200 ms gives 1.5, which still meets the goal.
  const double ratio = undo.undo_rename_ms / rename.apply_ms;
  std::printf(
      "  undo restructure    %9.1f ms (%zu files back)   ratio undo/apply %.2f  goal: at most 1.5 %s\n",
      undo.undo_rename_ms, undo.undone, ratio, ratio <= 1.5 ? "met" : "missed");
  std::printf("  undo tag batch      %9.1f ms (tags written back, library resynced)\n", undo.undo_tags_ms);
  std::printf("  recover             %9.1f ms (%zu items left pending, half moved)\n", undo.recover_ms,
              undo.recovered);
}

// Passes the folder once and the bare names after it, which the script joins itself. Returns the
// time the script measured, or -1 if it failed.
double peer_rename_ms(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", peer_script, folder.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  auto r = test::run_process(argv, test::isolated_env(folder), std::chrono::minutes(10));
  if (r.status != 0) {
    std::fprintf(stderr, "peer rename failed: %s\n", r.err.c_str());
    return -1;
  }
  return std::stod(r.out);
}

void print_rename(const RenameFigures& ours, double peer_ms, double ours_tag_ms, double peer_tag_ms) {
  // The peer plans and moves in one go, so preview, ordering and apply are added up to set against
  // it. The preview of 10,000 files is a separate figure and stays out of the sum.
  const double rename = ours.preview_ms + ours.order_ms + ours.apply_ms;
  std::printf("  restructure         %zu files moved by \"%s\"\n", ours.moved, pattern);
  std::printf("    preview           %9.1f ms\n", ours.preview_ms);
  std::printf("    order_moves       %9.1f ms\n", ours.order_ms);
  std::printf("    apply_rename      %9.1f ms (journal, repoint, companions, pruning)\n", ours.apply_ms);
  std::printf(
      "    python rename     %9.1f ms   ratio ours/peer %.2f (the peer keeps no library, no journal)\n",
      peer_ms, rename / peer_ms);
  std::printf("  preview of 10,000   %9.1f ms   goal: below 1000 %s\n", ours.preview_10k_ms,
              ours.preview_10k_ms < 1000 ? "met" : "missed");
  // The goal is judged on tags and rename together: 900 + 200 ms against 1,000 + 150 ms gives a
  // ratio of 0.96 and is met, although the rename alone is slower.
  const double ours_total = ours_tag_ms + rename;
  const double peer_total = peer_tag_ms + peer_ms;
  std::printf("  tag write + rename  %9.1f ms ours, %.1f ms peer   ratio %.2f  goal: below 1 %s\n",
              ours_total, peer_total, ours_total / peer_total, ours_total < peer_total ? "met" : "missed");
}

}  // namespace kal::bench
