/*
 * Moves files and records tag batches under a database journal, so that a run killed midway can be
 * settled afterwards. A track's move takes three steps: its item is committed as pending or
 * undoing, the file is moved, then the library path and the item change in one transaction.
 * Whatever stays unsettled is resolved later by looking at which end of the move the file is
 * found. Applying, undoing and recovering hold one process-wide mutex for the whole run, so none
 * of them meets another's half-done items. Tag batches touch only the journal here.
 */
#include "service/library/move_service.hpp"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/audio_metadata/injector/injector.hpp"
#include "core/tag_pattern/planner.hpp"
#include "helper/event/moved_paths.hpp"
#include "helper/files/atomic_write.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/track_path_repository.hpp"

namespace kal::service::library::move_service {
namespace db = platform::db;
namespace fs = std::filesystem;
using repository::batch::BatchJournalRepository;
using repository::library::TrackPathRepository;

namespace {

std::string journal_error(const db::DbError& error) {
  return fmt::format("Lecture du journal : {}", error.text());
}

// The connection at synchronous=FULL for the life of the guard, then back
// at its own level.
class SynchronousFull {
 public:
  // previous_ stays -1 when the level cannot be read or is outside 0 to 3, and the destructor then
  // leaves the connection as it is.
  explicit SynchronousFull(db::Connection& conn) : conn_(conn) {
    auto level = db::Query("PRAGMA synchronous").fetch_one<std::int64_t>(conn_);
    if (level && *level >= 0 && *level < 4) previous_ = static_cast<int>(*level);
  }
  db::DbResult<void> raise() { return conn_.execute_script(levels[2]); }
  // SQLite refuses to change this level inside a transaction. Users of the guard must therefore
  // declare it before their transaction, so that the transaction is destroyed first.
  ~SynchronousFull() {
    if (previous_ >= 0) (void)conn_.execute_script(levels[previous_]);
  }
  SynchronousFull(const SynchronousFull&) = delete;
  SynchronousFull& operator=(const SynchronousFull&) = delete;

 private:
  // The index is the number SQLite reports for the level: a connection read at 1 gets levels[1],
  // NORMAL, back. The order must not change.
  static constexpr std::string_view levels[] = {"PRAGMA synchronous = OFF", "PRAGMA synchronous = NORMAL",
                                                "PRAGMA synchronous = FULL", "PRAGMA synchronous = EXTRA"};
  db::Connection& conn_;
  int previous_ = -1;
};

// Not recursive: code that already holds it must call recover_locked, since recover would lock it
// a second time.
std::mutex move_runs;
std::function<void(const std::string&, const std::string&)> move_observer;

// One file move planned: the track's (or companion's) journal item.
struct Intent {
  std::string from;
  std::string to;
  // Row id in the journal, 0 until journal_intents fills it in; a refused move keeps 0.
  std::int64_t item = 0;
};

// With a refusal set, companions stays empty and the move is journaled directly as failed.
struct TrackIntent {
  Intent move;
  std::optional<std::string> refusal;  // why the move may not run
  std::vector<Intent> companions;
};

// The writers' locks on both ends of a move.
core::audio_metadata::injector::PathWriteLocks lock_ends(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (const auto* p : {&from, &to}) {
    // The target usually does not exist yet; weakly_canonical resolves the part that does, so
    // links and ".." in its folder still lead to one spelling. If that fails, the path is locked
    // as written.
    auto canonical = fs::weakly_canonical(fs::path(*p), ec);
    paths.push_back(ec ? *p : canonical.native());
  }
  return core::audio_metadata::injector::PathWriteLocks(std::move(paths));
}

// move_file, with anything thrown made the run's stop.
struct MoveStopped {
  std::string text;
};
Result<void> guarded_move(const std::string& from, const std::string& to) {
  try {
    // Held until the return, so it covers the move and the observer. The database update comes
    // after it in the callers.
    auto lock = lock_ends(from, to);
    auto moved = move_file(from, to);
    if (move_observer) move_observer(from, to);
    return moved;
  } catch (const std::exception& e) {
    throw MoveStopped{fmt::format("Déplacement : {}", e.what())};
  }
}

// Repoints the library and settles the item in one transaction: 'done'
// with the time taken after the move, or 'undone' (no time).
db::DbResult<void> repoint_and_settle(const std::shared_ptr<db::Pool>& pool, const std::string& from,
                                      const std::string& to, std::int64_t item, bool undone,
                                      std::optional<std::int64_t> modified = std::nullopt) {
  // Both changes commit or neither does. After a kill or a rollback the item still reads pending
  // or undoing with the library on the old path, which is the state recover_locked knows how to
  // finish.
  auto tx = db::Transaction::begin_write(*pool);
  if (!tx) return db::fail(std::move(tx.error()));
  auto settled = TrackPathRepository::repoint(*tx, from, to);
  if (settled)
    settled = undone ? BatchJournalRepository::mark_item_undone(*tx, item)
                     : BatchJournalRepository::mark_item_done(*tx, item, modified);
  if (!settled) {
    (void)tx->rollback();
    return settled;
  }
  return tx->commit();
}

// Every intent of the run journaled 'pending' (refused pairs 'failed') in
// one commit at synchronous=FULL.
db::DbResult<void> journal_intents(const std::shared_ptr<db::Pool>& pool, const std::string& batch_id,
                                   std::vector<TrackIntent>& tracks, std::vector<Intent>& folder_files) {
  // The synchronous level belongs to a connection, so the guard and the transaction must share
  // this one rather than each take their own from the pool.
  auto conn = pool->acquire();
  if (!conn) return db::fail(std::move(conn.error()));
  SynchronousFull durable(**conn);
  if (auto raised = durable.raise(); !raised) return raised;
  auto tx = db::Transaction::begin_write(**conn);
  if (!tx) return db::fail(std::move(tx.error()));
  // Writes the new row id back into the intent; the later steps settle or drop the item by that
  // id.
  auto pending = [&](Intent& intent) -> db::DbResult<void> {
    auto id = BatchJournalRepository::record_pending(*tx, batch_id, intent.from, intent.to);
    if (!id) return db::fail(std::move(id.error()));
    intent.item = *id;
    return {};
  };
  for (auto& track : tracks) {
    if (track.refusal) {
      if (auto r = BatchJournalRepository::record_failure(*tx, batch_id, track.move.from, track.move.to,
                                                          *track.refusal);
          !r)
        return r;
      continue;
    }
    if (auto r = pending(track.move); !r) return r;
    for (auto& c : track.companions)
      if (auto r = pending(c); !r) return r;
  }
  for (auto& f : folder_files)
    if (auto r = pending(f); !r) return r;
  return tx->commit();
}

// A companion moved and its item settled, or its item dropped and the
// companion listed as left where it was.
void move_companion(const std::shared_ptr<db::Pool>& pool, const Intent& c, std::vector<LeftCompanion>& left) {
  // Errors are not returned, since the track has already moved and stays so. An exception still
  // passes through and stops the run.
  auto moved = guarded_move(c.from, c.to);
  if (moved) {
    (void)BatchJournalRepository::mark_item_done(pool, c.item, modified_at(c.to));
    return;
  }
  (void)BatchJournalRepository::drop_item(pool, c.item);
  // Looked up after the failure, to tell a taken name from another error. lstat also sees a
  // dangling link, which occupies the name just the same.
  struct stat st {};
  left.push_back({c.from, c.to, ::lstat(c.to.c_str(), &st) == 0, std::move(moved.error())});
}

constexpr std::string_view interrupted_text = "Déplacement interrompu.";

// Looks at the link itself, so a dangling link counts as present. st is meaningful only when the
// answer is true.
bool present(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0;
}

// Any doubt answers false, because recover_locked deletes a file on a true answer.
bool same_bytes(const std::string& a, const std::string& b) {
  std::error_code ec;
  const auto size = fs::file_size(a, ec);
  if (ec || fs::file_size(b, ec) != size || ec) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> p(1 << 16), q(1 << 16);
  // A short read sets eof and ends the loop. Two files of 100000 bytes are compared in blocks of
  // 65536 and 34464 bytes; two empty ones go through once with nothing to compare.
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  // A stream that failed to open or hit a read error is not at eof, so an unread remainder never
  // passes for equal.
  return x.eof() && y.eof();
}

// The caller must hold the move-run lock, otherwise the pending items of a live run would be taken
// for those of a dead one. An unreadable journal settles nothing and answers 0.
std::size_t recover_locked(const std::shared_ptr<db::Pool>& pool) {
  auto items = BatchJournalRepository::unsettled(pool);
  if (!items) return 0;
  std::set<std::string> folders;
  std::size_t settled = 0;
  helper::event::moved_paths::PathPairs moved;
  for (const auto& item : *items) {
    // Start and end follow the direction of the interrupted move. For a rename of a.flac to
    // b.flac, a pending item starts at a.flac, an undoing one at b.flac.
    const std::string& start = item.undoing ? item.after_path : item.before_path;
    const std::string& end = item.undoing ? item.before_path : item.after_path;
    folders.insert(parent_of(start));
    folders.insert(parent_of(end));
    struct stat s {
    }, e{};
    bool at_start = present(start, s);
    const bool at_end = present(end, e);
    if (at_start && at_end) {
      const bool one_file = s.st_dev == e.st_dev && s.st_ino == e.st_ino;
      // When a case-insensitive file system finds one file under both spellings, unlinking start
      // would delete the file itself, so it is taken as moved. Otherwise the unlink stands last in
      // the condition: it runs only for regular files shown to be the same. If it fails, both ends
      // stay present and the item is not counted as moved.
      if (one_file && platform::text::ascii_lower(start) == platform::text::ascii_lower(end)) {
        at_start = false;  // one name in two letter cases
      } else if (S_ISREG(s.st_mode) && S_ISREG(e.st_mode) && (one_file || same_bytes(start, end)) &&
                 ::unlink(start.c_str()) == 0) {
        at_start = false;  // a finished copy whose source was still there
      }
    }
    db::DbResult<void> r;
    // Only "at the end and no longer at the start" counts as moved. Start alone, neither end, or
    // two different files leave the library path unchanged: a pending item becomes failed, an
    // undoing one goes back to done.
    if (at_end && !at_start) {
      r = repoint_and_settle(pool, start, end, item.id, item.undoing, modified_at(end));
      // Listeners hear of the move only once the library points to the new path.
      if (r) moved.emplace_back(start, end);
    } else if (item.undoing) {
      r = BatchJournalRepository::mark_item_redone(pool, item.id);
    } else {
      r = BatchJournalRepository::mark_item_failed(pool, item.id, std::string(interrupted_text));
    }
    // An item whose update failed keeps its state and is met again by the next recovery.
    if (r) ++settled;
  }
  // Runs after the items are settled; the set visits a folder shared by many items once. A bare
  // name has an empty parent, which is skipped.
  for (const auto& folder : folders)
    if (!folder.empty()) (void)helper::files::remove_stale_temporaries(folder);
  helper::event::moved_paths::tell_files(std::move(moved));
  return settled;
}

}  // namespace

std::size_t recover(const std::shared_ptr<db::Pool>& pool) {
  // The lock needs a name: an unnamed temporary would be released at the end of the statement.
  const auto run = lock_move_runs();
  return recover_locked(pool);
}

Result<MoveOutcome> undo_batch(const std::shared_ptr<db::Pool>& pool, const std::string& batch_id) {
  // Taken before the batch is read, and recovery runs under it first. The undone flag and the
  // records below thus already reflect what a killed run left on the disk.
  const auto run = lock_move_runs();
  (void)recover_locked(pool);
  auto kind = batch_kind(pool, batch_id);
  if (!kind) return fail(std::move(kind.error()));
  if (kind->second) return fail("Ce lot a déjà été annulé.");
  auto records = BatchJournalRepository::moves_to_undo(pool, batch_id);
  if (!records) return fail(journal_error(records.error()));
  MoveOutcome outcome;
  outcome.batch_id = batch_id;
  try {
    for (const auto& record : *records) {
      // Source and target swap roles: the file now sits at after_path and goes back to
      // before_path.
      const auto& from = record.after_path;
      const auto& to = record.before_path;
      const auto now = modified_at(from);
      if (!now) {
        outcome.failed.push_back({from, "Le fichier n'est plus là."});
        continue;
      }
      // A record without a stored time skips this test and is moved back on the file's presence
      // alone.
      if (record.modified_at && *record.modified_at != *now) {
        outcome.failed.push_back({from, "Le fichier a été modifié depuis l'opération."});
        continue;
      }
      // Committed before the file moves, so a kill in between leaves an item that tells recovery
      // which way the move was going. If the mark fails, the file has not been touched.
      if (auto marked = BatchJournalRepository::mark_item_undoing(pool, record.id); !marked) {
        outcome.failed.push_back({from, fmt::format("Base de données : {}", marked.error().text())});
        continue;
      }
      if (auto moved = guarded_move(from, to); !moved) {
        (void)BatchJournalRepository::mark_item_redone(pool, record.id);
        outcome.failed.push_back({from, moved.error()});
        continue;
      }
      if (auto settled = repoint_and_settle(pool, from, to, record.id, true); !settled) {
        std::string text = fmt::format("Base de données : {}", settled.error().text());
        // The library still points to the old path, so the file has to return there. If that fails
        // too, the item stays undoing; recovery later finds the file at its end and completes the
        // undo.
        if (guarded_move(to, from))
          (void)BatchJournalRepository::mark_item_redone(pool, record.id);
        else
          text = fmt::format("Base de données : {} (fichier resté à {})", settled.error().text(), to);
        outcome.failed.push_back({from, std::move(text)});
        continue;
      }
      ++outcome.succeeded;
      outcome.moved.emplace_back(from, to);
    }
  } catch (const MoveStopped& stop) {
    // The batch is not marked undone on this way out, so it can be undone again. The item that
    // threw stays undoing, and the next call's recovery settles it first.
    helper::event::moved_paths::tell_files(outcome.moved);
    return fail(stop.text);
  }
  (void)BatchJournalRepository::mark_undone(pool, batch_id);
  helper::event::moved_paths::tell_files(outcome.moved);
  return outcome;
}

void set_move_observer(std::function<void(const std::string&, const std::string&)> observer) {
  move_observer = std::move(observer);
}

std::unique_lock<std::mutex> lock_move_runs() {
  return std::unique_lock(move_runs);
}

Result<std::vector<std::string>> library_folders(const std::shared_ptr<db::Pool>& pool,
                                                 std::optional<std::int64_t> library_id) {
  using repository::library::LibraryDirRepository;
  auto paths = library_id ? LibraryDirRepository::find_active_paths(pool, *library_id)
                          : LibraryDirRepository::all_active_paths(pool);
  // An empty list is no error: it leaves no root for a move to lie in.
  if (!paths) return fail(fmt::format("Lecture des dossiers : {}", paths.error().text()));
  return std::move(*paths);
}

Result<MoveOutcome> apply_moves(const std::shared_ptr<db::Pool>& pool, std::optional<std::int64_t> library_id,
                                const std::string& kind, const std::string& pattern,
                                const std::vector<std::pair<std::string, std::string>>& moves,
                                const MoveOptions& given) {
  const auto run = lock_move_runs();
  const bool restructure = kind == "restructure";
  MoveOptions options = given;
  auto folders = library_folders(pool, library_id);
  if (!folders) return fail(std::move(folders.error()));
  // Roots supplied by the caller are replaced. Without a library the list is empty, and the
  // clean-up at the end is then skipped.
  if (options.cleanup_empty) options.roots = library_id ? *folders : std::vector<std::string>{};
  std::vector<fs::path> folder_paths(folders->begin(), folders->end());
  const auto roots = platform::shell::canonical_roots(folder_paths);

  // The plan: each pair checked, the companions looked up before any move.
  // A rename keeps a track's lyrics and cue sheet beside it whatever the
  // options say; a restructure takes them with `satellites`.
  const bool track_companions = options.satellites || !restructure;
  std::vector<TrackIntent> tracks;
  tracks.reserve(moves.size());
  // Each source folder with the one folder all its accepted tracks go to, or none once they
  // differ. If a/1 goes to x and a/2 to y, folder a has no target and its own files stay. The
  // vector keeps first-seen order; folder_index finds the entry.
  std::vector<std::pair<std::string, std::optional<std::string>>> folder_map;
  std::unordered_map<std::string, std::size_t> folder_index;
  std::unordered_set<std::string> claimed;
  for (const auto& [from, to] : moves) {
    TrackIntent track{{from, to, 0}, move_refusal(from, to, restructure, roots), {}};
    if (!track.refusal) {
      const auto source_folder = parent_of(from);
      const auto target_folder = parent_of(to);
      // The size before the append is the index the new entry will get. Once reset, a target stays
      // empty, because the test on value fails for later tracks.
      if (auto [it, fresh] = folder_index.try_emplace(source_folder, folder_map.size()); fresh)
        folder_map.emplace_back(source_folder, target_folder);
      else if (auto& value = folder_map[it->second].second; value && !same_path(*value, target_folder))
        value.reset();
      if (track_companions) {
        for (auto& [c_from, c_to] : companions_of(source_folder, stem_of(core::tag_pattern::file_name(from)),
                                                  target_folder, stem_of(core::tag_pattern::file_name(to)))) {
          // Must come before the push_back, which moves c_from away.
          claimed.insert(c_from);
          track.companions.push_back({std::move(c_from), std::move(c_to), 0});
        }
      }
    }
    tracks.push_back(std::move(track));
  }
  std::vector<Intent> folder_files;
  if (options.satellites) {
    for (const auto& [source, target] : folder_map) {
      // Without one target there is nowhere to send the folder's files, and with an unchanged
      // folder they would be moved onto themselves.
      if (!target || same_path(source, *target)) continue;
      for (const auto& name : folder_companions(source)) {
        std::string from = source + "/" + name;
        // A cue sheet can be both a track's companion and a folder file; it must be journaled and
        // moved once, with its track.
        if (claimed.contains(from)) continue;
        folder_files.push_back({std::move(from), *target + "/" + name, 0});
      }
    }
  }

  // The total counts the pairs asked for, refused ones included, but no companions or folder
  // files.
  auto batch =
      BatchJournalRepository::open(pool, library_id, kind, pattern, static_cast<std::int64_t>(moves.size()));
  if (!batch) return fail(fmt::format("Ouverture du journal : {}", batch.error().text()));
  if (auto journaled = journal_intents(pool, *batch, tracks, folder_files); !journaled)
    return fail(fmt::format("Ouverture du journal : {}", journaled.error().text()));

  MoveOutcome outcome;
  outcome.batch_id = *batch;
  try {
    for (const auto& track : tracks) {
      const auto& [from, to, item] = track.move;
      if (track.refusal) {
        // Already journaled as failed by journal_intents, so it is only reported here.
        outcome.failed.push_back({from, *track.refusal});
        continue;
      }
      // Companions do not move without their track. Their items are already pending and would
      // otherwise be left for recovery to judge.
      auto drop_companions = [&] {
        for (const auto& c : track.companions) (void)BatchJournalRepository::drop_item(pool, c.item);
      };
      if (auto moved = guarded_move(from, to); !moved) {
        outcome.failed.push_back({from, moved.error()});
        (void)BatchJournalRepository::mark_item_failed(pool, item, moved.error());
        drop_companions();
        continue;
      }
      // The time is read at the target after the move; undo_batch compares it with the file's time
      // then, to notice later edits.
      if (auto settled = repoint_and_settle(pool, from, to, item, false, modified_at(to)); !settled) {
        std::string text = fmt::format("Base de données : {}", settled.error().text());
        // Moving back keeps the disk in line with the library, which still holds the old path
        // after the failed transaction.
        if (guarded_move(to, from)) {
          (void)BatchJournalRepository::mark_item_failed(pool, item, text);
        } else {
          // The file stays at the target; the recovery settles the item.
          text = fmt::format("Base de données : {} (fichier resté à {})", settled.error().text(), to);
        }
        outcome.failed.push_back({from, std::move(text)});
        drop_companions();
        continue;
      }
      ++outcome.succeeded;
      outcome.moved.emplace_back(from, to);
      // Started only once the track is settled, so a companion's failure cannot undo the track's
      // success.
      for (const auto& c : track.companions) move_companion(pool, c, outcome.left);
    }
    for (const auto& f : folder_files) move_companion(pool, f, outcome.left);
  } catch (const MoveStopped& stop) {
    // Tracks settled before the stop stay moved and are still announced. Items not reached remain
    // pending for the next recovery.
    helper::event::moved_paths::tell_files(outcome.moved);
    return fail(stop.text);
  }
  helper::event::moved_paths::tell_files(outcome.moved);

  // Comes after the folder files have left, since a folder still holding them would not be empty.
  if (options.cleanup_empty && !options.roots.empty()) {
    std::vector<std::string> candidates;
    candidates.reserve(folder_map.size());
    for (const auto& [source, target] : folder_map) candidates.push_back(source);
    prune_emptied_dirs(candidates, options.roots);
  }
  (void)BatchJournalRepository::finish(pool, *batch, static_cast<std::int64_t>(outcome.succeeded),
                                       static_cast<std::int64_t>(outcome.failed.size()));
  (void)BatchJournalRepository::prune(pool, repository::batch::kept_batches);
  return outcome;
}

Result<JournalOutcome> journal_tags(const std::shared_ptr<db::Pool>& pool,
                                    const std::vector<TagSnapshotItem>& items) {
  auto conn = pool->acquire();
  if (!conn) return fail(conn.error().text());
  JournalOutcome outcome;
  {
    // The inner block ends both the transaction and this guard, in that order, so the prune after
    // it runs at the connection's former level.
    SynchronousFull durable(**conn);
    if (auto raised = durable.raise(); !raised) return fail(raised.error().text());
    auto tx = db::Transaction::begin_write(**conn);
    if (!tx) return fail(tx.error().text());
    auto id = BatchJournalRepository::open(*tx, std::nullopt, "tags", std::nullopt,
                                           static_cast<std::int64_t>(items.size()));
    if (!id) return fail(id.error().text());
    std::int64_t snapshots = 0;
    for (const auto& [path, json] : items) {
      // A file without a snapshot counts in the batch's total but gets no item: of 5 paths with 1
      // unreadable, the total is 5 and snapshots reaches 4. It is not added to skipped.
      if (!json) continue;
      ++snapshots;
      // A failed insert does not end the batch; the others are still committed.
      if (!BatchJournalRepository::record_tags(*tx, *id, path, *json)) ++outcome.skipped;
    }
    (void)BatchJournalRepository::finish(*tx, *id, snapshots, 0);
    if (auto committed = tx->commit(); !committed) return fail(committed.error().text());
    outcome.batch_id = std::move(*id);
  }
  (void)BatchJournalRepository::prune(**conn, repository::batch::kept_batches);
  return outcome;
}

Result<std::vector<repository::batch::JournalEntry>> list_batches(const std::shared_ptr<db::Pool>& pool,
                                                                  std::int64_t limit) {
  auto rows = BatchJournalRepository::list(pool, limit);
  if (!rows) return fail(journal_error(rows.error()));
  return std::move(*rows);
}

Result<std::pair<std::string, bool>> batch_kind(const std::shared_ptr<db::Pool>& pool,
                                                const std::string& batch_id) {
  auto row = BatchJournalRepository::kind_of(pool, batch_id);
  if (!row) return fail(journal_error(row.error()));
  // The result wraps an optional: an outer failure is a read error, an empty inner value an
  // unknown batch.
  if (!*row) return fail("Lot introuvable.");
  return std::move(**row);
}

Result<std::vector<repository::batch::TagSnapshot>> tags_to_restore(const std::shared_ptr<db::Pool>& pool,
                                                                    const std::string& batch_id) {
  auto rows = BatchJournalRepository::tags_to_restore(pool, batch_id);
  if (!rows) return fail(journal_error(rows.error()));
  return std::move(*rows);
}

void mark_tags_undone(const std::shared_ptr<db::Pool>& pool, const std::string& batch_id,
                      const std::vector<std::int64_t>& item_ids) {
  // The batch is marked after the loop even when item_ids is empty.
  for (const auto id : item_ids) (void)BatchJournalRepository::mark_item_undone(pool, id);
  (void)BatchJournalRepository::mark_undone(pool, batch_id);
}

}  // namespace kal::service::library::move_service
