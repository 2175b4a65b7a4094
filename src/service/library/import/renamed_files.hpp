#pragma once
// Follows files renamed or moved on disk since the last scan: a vanished
// file row and a new listed file of the same size and modification time,
// whose analysis agrees with the stored title, artist and duration, become
// one file row under the new path (track, plays, likes and queue kept).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "entity/audio/audio_file.hpp"
#include "entity/library/library_file.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library::import {

struct RelinkPair {
  entity::library::FileFingerprint vanished;
  std::string new_path;
};

// Whether the stored fingerprint and the analysed file are the same track.
bool same_track(const entity::library::FileFingerprint& vanished, const entity::audio::AudioFile& analysed);

// The accepted pairs: keys unique on both sides, each new file analysed
// once. Blocking (file metadata and decoding).
std::vector<RelinkPair> find_relinks(std::vector<std::string> new_paths,
                                     std::vector<entity::library::FileFingerprint> vanished);

// Rewrites each pair's path in its own write transaction, then the folder
// of albums whose tracks now lie in one album folder; the files followed are
// told (moved_paths); the count followed.
std::size_t apply_relinks(platform::db::Pool& pool, const std::vector<RelinkPair>& pairs);

// Errors: "Fichiers connus : {}", "Rapprochement : {}". Blocking.
Result<void> relink_renamed(platform::db::Pool& pool, std::int64_t library_id,
                            const std::vector<std::string>& roots, const std::vector<std::filesystem::path>& files,
                            const std::vector<std::filesystem::path>& unreadable_dirs);

}  // namespace kal::service::library::import
