#pragma once
// The settings import: a file written by the export is read, checked, and
// added to this installation's data. Settings are overwritten key by key,
// profiles found again by name or created, playlists created, skipped or
// replaced with their tracks found again by path or by tags, liked tracks
// added by path. Nothing is deleted but the items of a replaced playlist.
// Blocking (file and database); any thread of the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/pool.hpp"
#include "platform/result.hpp"
#include "service/export/export_bundle.hpp"

namespace kal::service::export_::import_service {

inline constexpr std::uint64_t max_file_bytes = 512ull << 20;

// The whole file as UTF-8 text. Error: "Lecture de {path} : {error}" (the
// system's text, a file over max_file_bytes, or text that is not UTF-8).
Result<std::string> read_text(const std::string& path);

// Parses and checks the file's text. Errors: "Fichier illisible : {error}"
// (not JSON, a member twice, a required member missing, a wrong type), "Ce
// fichier n'est pas un export Kalvestra (nature « {format} »).", and the
// newer-version message for a version above 1.
Result<ExportBundle> read_bundle(std::string_view text);

// Settings keys never imported: this machine's identity and what would open
// it to the network.
bool is_skipped_setting(std::string_view key) noexcept;

// Backslashes made slashes, then Unicode lower case; not trimmed.
std::string path_key(std::string_view path);
// Title, artist and album each trimmed of Unicode white space and lower-cased,
// joined by U+001F; none without a title or with a blank one.
std::optional<std::string> tags_key(const std::optional<std::string>& title,
                                    const std::optional<std::string>& artist,
                                    const std::optional<std::string>& album);

// Every track of every library by path key (the last row read wins) and by
// tags key (the first one wins).
struct Index {
  std::unordered_map<std::string, std::string> by_path;
  std::unordered_map<std::string, std::string> by_tags;
};
platform::db::DbResult<Index> build_index(platform::db::Executor ex);

// Applies the bundle on one write transaction, so a failure leaves nothing
// of it; with `dry_run` the same steps run in a read transaction and write
// nothing, giving the report an import would give. Error: the first database
// error.
platform::db::DbResult<ImportReport> apply(platform::db::Pool& pool, const ExportBundle& bundle,
                                           const ImportOptions& options, bool dry_run);

}  // namespace kal::service::export_::import_service
