#include "platform/sqlite/database.hpp"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/sqlite/error.hpp"
#include "platform/sqlite/wal_write_buffer.hpp"

namespace kal::platform::sqlite {

namespace {

// Before SQLite starts: no allocation statistics, whose one global mutex
// every allocation of every connection would take (readers running side by
// side then wait on each other). A misuse answer only means SQLite had
// already started; it keeps its defaults.
void configure_once() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Database::~Database() {
  close();
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Database::close() noexcept {
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

db::DbResult<Database> Database::open(const std::string& filename, int flags, const char* vfs) {
  configure_once();
  // The log's write buffer is registered when first asked for; without it, the default VFS.
  if (vfs != nullptr && std::strcmp(vfs, wal_write_buffer_vfs) == 0 && !register_wal_write_buffer()) vfs = nullptr;
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(filename.c_str(), &handle, flags | SQLITE_OPEN_EXRESCODE, vfs);
  Database owner(handle);
  if (rc != SQLITE_OK) {
    if (handle == nullptr) return db::fail(make_error(nullptr, rc));
    return db::fail(make_error(handle, rc));
  }
  sqlite3_extended_result_codes(handle, 1);
  return owner;
}

db::DbResult<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db::fail(make_error(db_, rc));
  return {};
}

}  // namespace kal::platform::sqlite
