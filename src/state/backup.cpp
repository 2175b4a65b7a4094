/*
 * Keeps a copy of the database as it was before a schema upgrade. The applied version decides
 * whether a copy is due and also names it, so a second attempt from the same version targets the
 * same file. Each step must succeed before the next one, which leaves the deletion of older copies
 * for the very end; failures are logged, not returned.
 */
#include "state/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "helper/files/temporary.hpp"
#include "platform/db/migrate.hpp"
#include "platform/db/query.hpp"
#include "platform/log/log.hpp"
#include "state/database_url.hpp"

namespace kal::state {
namespace fs = std::filesystem;
namespace db = platform::db;

namespace {

// Best effort: a failed open or fsync is ignored. On a file it flushes the contents, on a
// directory the entries, such as a rename.
void sync_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// "<db_name>.avant-<digits>.bak"
bool is_backup_name(std::string_view name, std::string_view db_name) {
  const std::string prefix = std::string(db_name) + ".avant-";
  constexpr std::string_view suffix = ".bak";
  // The strict length test leaves at least one character for the number and keeps prefix and
  // suffix from overlapping: for "music.db", "music.db.avant-12.bak" passes and
  // "music.db.avant-.bak" does not.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Deletes "<db_name>.avant-<digits>.bak" files other than `keep`, ignoring failures.
void delete_earlier_backups(const fs::path& dir, std::string_view db_name, const fs::path& keep) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    // The new copy matches the pattern too, so it has to be skipped by name.
    if (name == keep.filename().string()) continue;
    // Earlier copies, and temporaries an interrupted copy left under the
    // name older versions gave them.
    const bool stale_temp = name.starts_with("." + std::string(db_name) + ".avant-");
    if (!stale_temp && !is_backup_name(name, db_name)) continue;
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

void log_failure(std::string_view reason) {
  log::error(
      "⚠️ Sauvegarde impossible avant migration ({}) — on continue, la migration reste "
      "transactionnelle",
      reason);
}

}  // namespace

void backup_before_migration(db::Pool& pool, std::string_view database_url, std::int64_t newest_version) {
  const std::string max_sql = "SELECT MAX(version) FROM " + std::string(db::migration_table);
  auto highest = db::Query(max_sql).fetch_one<std::optional<std::int64_t>>(pool);
  // A failed query, as when the table does not exist, and the NULL of an empty table both end here
  // without a log line.
  if (!highest || !*highest) return;
  const std::int64_t version = **highest;
  // With 12 applied and 14 the newest, the copy is named ".avant-12.bak"; with 14 or 15 applied
  // there is none.
  if (version >= newest_version) return;

  const auto path = base_path(database_url);
  if (!path) return;
  // A bare file name has an empty parent path, which could be neither listed nor opened for the
  // sync.
  const fs::path dir = path->has_parent_path() ? path->parent_path() : fs::path(".");
  const std::string db_name = path->filename().string();
  const fs::path target = fs::path(path->string() + ".avant-" + std::to_string(version) + ".bak");

  // An empty private file to copy into: VACUUM INTO accepts an empty target.
  // Named as every temporary file of the program, so that the start's sweep
  // takes away the one of a killed copy.
  helper::files::remove_stale_temporaries_of(target);
  const std::string temp = helper::files::temporary_name_for(target).string();
  // O_EXCL refuses a name that already exists, and mode 0600 keeps the copy, which holds all the
  // user's data, readable by its owner only.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_failure(db::DbError::io(std::string(temp) + ": " + std::strerror(errno)).text());
    return;
  }
  ::close(fd);

  auto copied = db::Query("VACUUM INTO ?").bind(temp).execute(pool);
  if (!copied) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    log_failure(copied.error().text());
    return;
  }
  // The contents must be on disk before the final name points to them; otherwise a power cut could
  // leave an incomplete file under that name.
  sync_path(temp, O_RDONLY);
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    log_failure(db::DbError::io(target.string() + ": " + ec.message()).text());
    return;
  }
  // Makes the rename itself durable before the older copies go.
  sync_path(dir, O_RDONLY | O_DIRECTORY);
  log::info("💾 Base sauvegardée avant migration : {}", target.string());
  delete_earlier_backups(dir, db_name, target);
}

}  // namespace kal::state
