/*
 * Moves stored file rows whose path the walk no longer lists onto listed files that have no row
 * yet. relink_renamed compares the walk with the stored paths, find_relinks narrows the candidates
 * by size and modification time before it analyses a file, and apply_relinks writes the accepted
 * pairs. A row has to be repointed before its new path is saved and before vanished rows are
 * deleted: once the new path has a row of its own, the pair is skipped.
 */
#include "service/library/import/renamed_files.hpp"

#include <fmt/core.h>

#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/audio_analyser/audio_analyser.hpp"
#include "helper/event/moved_paths.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/library/track_path_repository.hpp"
#include "service/library/album_folder.hpp"
#include "service/library/import/analysis.hpp"
#include "service/library/import/missing_files.hpp"

namespace kal::service::library::import {

namespace fs = std::filesystem;
namespace db = platform::db;
namespace repo = repository::library;
using entity::library::FileFingerprint;

namespace {

using Key = std::pair<std::int64_t, std::string>;

// A side that is absent, or empty after trimming, counts as agreement, so a file without a title
// is not refused for it. Otherwise case and outer spaces are ignored: " Abbey Road" agrees with
// "abbey road".
bool agree(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return true;
  const auto ta = platform::text::trim(*a);
  const auto tb = platform::text::trim(*b);
  if (ta.empty() || tb.empty()) return true;
  return platform::icu::to_lower(ta) == platform::icu::to_lower(tb);
}

bool under_any(std::string_view path, const std::vector<fs::path>& folders) {
  for (const auto& f : folders)
    if (path_under(path, f.native())) return true;
  return false;
}

}  // namespace

bool same_track(const FileFingerprint& vanished, const entity::audio::AudioFile& analysed) {
  const double now = analysed.duration;
  // Durations are compared only when both are above zero; an unknown one refuses nothing. A stored
  // 200.4 against 201 passes (0.6 apart), against 202 it does not (1.6).
  const bool duration_ok = !vanished.duration || !(*vanished.duration > 0) || !(now > 0) ||
                           std::fabs(*vanished.duration - now) <= 1.0;
  return duration_ok && agree(vanished.title, analysed.tags.title) && agree(vanished.artist, analysed.tags.artist);
}

std::vector<RelinkPair> find_relinks(std::vector<std::string> new_paths, std::vector<FileFingerprint> vanished) {
  std::map<Key, std::vector<std::string>> fresh;
  for (auto& p : new_paths) {
    auto facts = read_file_facts(p);
    if (!facts || !facts->modified_at) continue;
    fresh[{facts->size, *facts->modified_at}].push_back(std::move(p));
  }
  std::map<Key, std::vector<FileFingerprint>> gone;
  for (auto& v : vanished) {
    if (!v.modified_at) continue;
    // The key is copied out first, because the next line moves `v` away.
    Key key{v.size, *v.modified_at};
    gone[std::move(key)].push_back(std::move(v));
  }
  std::vector<RelinkPair> accepted;
  for (auto& [key, olds] : gone) {
    const auto it = fresh.find(key);
    // One entry on each side, or no pair: with two vanished rows of the same size and time nothing
    // tells which one became the new file, and a wrong pick would hand one track's plays to
    // another.
    if (olds.size() != 1 || it == fresh.end() || it->second.size() != 1) continue;
    const auto& path = it->second.front();
    auto audio = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, false);
    if (!audio || !same_track(olds.front(), *audio)) continue;
    accepted.push_back({std::move(olds.front()), path});
  }
  return accepted;
}

std::size_t apply_relinks(db::Pool& pool, const std::vector<RelinkPair>& pairs) {
  std::size_t count = 0;
  std::set<std::string> albums;
  helper::event::moved_paths::PathPairs followed;
  for (const auto& pair : pairs) {
    auto known = repo::TrackPathRepository::known(pool, {pair.new_path});
    if (!known || !known->empty()) continue;
    // One transaction per pair: a failed repoint returns before the commit, so only this pair is
    // given up and those already committed stay.
    auto done = [&]() -> db::DbResult<void> {
      auto tx = db::Transaction::begin_write(pool);
      if (!tx) return fail(std::move(tx.error()));
      if (auto r = repo::TrackPathRepository::repoint(*tx, pair.vanished.path, pair.new_path); !r) return r;
      return tx->commit();
    }();
    if (!done) {
      log::warn("📁 {} → {} non suivi : {}", pair.vanished.path, pair.new_path, done.error().text());
      continue;
    }
    ++count;
    followed.emplace_back(pair.vanished.path, pair.new_path);
    if (album_folder::album_root(pair.vanished.path) != album_folder::album_root(pair.new_path) && pair.vanished.library_album_id)
      albums.insert(*pair.vanished.library_album_id);
  }
  // Runs after all the pairs, so that track_paths sees every move: judged after the first of ten
  // moved tracks, the album would still span two folders.
  for (const auto& id : albums) {
    std::set<std::string> roots;
    if (auto paths = repo::LibraryAlbumRepository::track_paths(pool, id))
      for (const auto& p : *paths) roots.insert(album_folder::album_root(p));
    // Tracks spread over two roots, or paths that could not be read (`roots` stays empty), leave
    // the album's folder as it is.
    if (roots.size() != 1) continue;
    if (auto r = repo::LibraryAlbumRepository::set_album_dir(pool, id, *roots.begin()); !r)
      log::warn("📁 Dossier de l'album {} non mis à jour : {}", id, r.error().text());
  }
  helper::event::moved_paths::tell_files(std::move(followed));
  return count;
}

Result<void> relink_renamed(db::Pool& pool, std::int64_t library_id, const std::vector<std::string>& roots,
                            const std::vector<fs::path>& files, const std::vector<fs::path>& unreadable_dirs) {
  const auto listed = listed_paths(files);
  const auto rooted = [&](std::string_view path) {
    for (const auto& r : roots)
      if (path_under(path, r)) return true;
    return false;
  };
  // One pass over the stored paths, copying none: the listed files not
  // stored yet, and whether a stored file under the roots is no longer listed.
  std::unordered_set<std::string_view> unknown = listed;
  bool gone = false;
  auto rows = repo::LibraryFilesRepository::for_each_path(pool, library_id, [&](std::string_view path) {
    // The erase comes first and runs for each row, even once `gone` is set: skipping it would
    // leave stored files in `unknown` and pass them off as new.
    if (unknown.erase(path) > 0 || gone) return;
    // A path outside the walked roots or under an unreadable folder proves nothing by its absence
    // from the list, so it does not count as vanished.
    gone = rooted(path) && !under_any(path, unreadable_dirs);
  });
  if (!rows) return fail(fmt::format("Fichiers connus : {}", rows.error().text()));

  std::vector<std::string> fresh;
  for (const auto& f : files)
    if (unknown.contains(f.native())) fresh.push_back(f.native());
  // Without a new file, or without a vanished one, nothing can be followed:
  // the fingerprints are not read.
  if (fresh.empty() || !gone) return {};
  auto prints = repo::LibraryFilesRepository::find_fingerprints(pool, library_id);
  if (!prints) return fail(fmt::format("Fichiers connus : {}", prints.error().text()));
  std::vector<FileFingerprint> vanished;
  for (auto& p : *prints) {
    if (rooted(p.path) && !listed.contains(p.path) && !under_any(p.path, unreadable_dirs)) vanished.push_back(std::move(p));
  }
  if (vanished.empty()) return {};

  std::vector<RelinkPair> pairs;
  // Nothing has been written yet, so an exception from the analysis becomes an error with the rows
  // untouched.
  try {
    pairs = find_relinks(std::move(fresh), std::move(vanished));
  } catch (const std::exception& e) {
    return fail(fmt::format("Rapprochement : {}", e.what()));
  } catch (...) {
    return fail(std::string("Rapprochement : unknown failure"));
  }
  const auto count = apply_relinks(pool, pairs);
  if (count > 0)
    log::info("📁 {} fichier(s) renommé(s) ou déplacé(s) suivi(s) : notes, écoutes et playlists gardées", count);
  return {};
}

}  // namespace kal::service::library::import
