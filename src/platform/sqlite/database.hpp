#pragma once
// Move-only owner of one sqlite3 handle.
#include <string>
#include <string_view>

#include "platform/db/error.hpp"

struct sqlite3;

namespace kal::platform::sqlite {

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // sqlite3_open_v2 with `flags` (SQLITE_OPEN_*); extended result codes are
  // switched on. Blocking (file system).
  static db::DbResult<Database> open(const std::string& filename, int flags, const char* vfs = nullptr);

  // Runs every statement of `sql` in turn, ignoring their rows.
  db::DbResult<void> exec(std::string_view sql);

  sqlite3* get() const noexcept { return db_; }
  explicit operator bool() const noexcept { return db_ != nullptr; }

  // Closes now; statements of this handle must already be finalised.
  void close() noexcept;

 private:
  explicit Database(sqlite3* db) noexcept : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace kal::platform::sqlite
