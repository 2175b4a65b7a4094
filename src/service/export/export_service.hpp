#pragma once
// The settings export: every setting, every profile with its playlists (the
// rules of smart ones included) and its liked tracks, collected from the
// database and written as one JSON file. Blocking (database and file); any
// thread of the blocking pool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/export/export_bundle.hpp"

namespace kal::service::export_::export_service {

// The application's version, as the shell's identity gives it.
std::string app_version();

// RFC 3339 in UTC with the offset "+00:00" and a fraction of 3, 6 or 9
// digits when the time has one.
std::string exported_at(std::chrono::sys_time<std::chrono::nanoseconds> now);

// The profile's playlists by position, then id, each with its track
// references.
platform::db::DbResult<std::vector<BundlePlaylist>> collect_playlists(platform::db::Pool& pool,
                                                                      std::int64_t profil_id);
// The profile's liked tracks, oldest first.
platform::db::DbResult<std::vector<ExportTrackRef>> collect_liked(platform::db::Pool& pool,
                                                                  std::int64_t profil_id);

// The whole bundle, one statement at a time on the pool (no transaction), so
// a change made meanwhile may show in some records only.
platform::db::DbResult<ExportBundle> collect(platform::db::Pool& pool);

// The file's text: two spaces per level, UTF-8 kept, no final newline.
// Error: "Sérialisation : {error}" (a text that is not UTF-8).
Result<std::string> render(const ExportBundle& bundle);

// Collects, renders and writes the file at `path`, replacing an earlier one
// only once the new one is complete and synced. Errors: "Lecture des
// données : {error}", "Sérialisation : {error}", "Écriture de {path} :
// {system text}"; nothing is written after the first two.
Result<ExportSummary> export_to(platform::db::Pool& pool, const std::filesystem::path& path);

}  // namespace kal::service::export_::export_service
