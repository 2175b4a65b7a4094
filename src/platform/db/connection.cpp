#include "platform/db/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/db/checkpointer.hpp"
#include "platform/db/index_hints.hpp"
#include "platform/db/kal_lower_function.hpp"
#include "platform/sqlite/error.hpp"

namespace kal::platform::db {
namespace {

// SQLite would create a missing file 0644, and its -wal and -shm files copy
// the mode of the database file: make it 0600 first.
void create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

std::atomic<unsigned> memory_serial{0};

// After each commit: the checkpointer learns the log's length. A log past
// the backstop (the thread fell behind a busy writer) is checkpointed here
// with a restart, so that the next transaction starts the log again.
int on_commit(void* arg, sqlite3* db, const char* name, int frames) {
  auto* checkpointer = static_cast<Checkpointer*>(arg);
  if (frames >= checkpointer->options().backstop_frames)
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  checkpointer->committed(frames);
  return SQLITE_OK;
}

}  // namespace

DbResult<std::unique_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string filename = options.filename;
  if (options.in_memory()) {
    // Every connection of one pool must see the same in-memory database.
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_URI;
    if (filename.empty() || filename == ":memory:") {
      filename =
          "file:kal-memory-" + std::to_string(memory_serial.fetch_add(1)) + "?mode=memory&cache=shared";
    } else {
      filename = "file:" + filename + "?mode=memory&cache=shared";
    }
  } else {
    switch (options.mode) {
      case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
      case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
      case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        create_private_file(filename);
        break;
      case OpenMode::Memory:
        break;
    }
    if (options.shared_cache) flags |= SQLITE_OPEN_SHAREDCACHE;
    if (options.immutable) {
      flags |= SQLITE_OPEN_URI;
      filename = "file:" + filename + "?immutable=1";
    }
  }

  auto db = sqlite::Database::open(filename, flags, options.vfs.empty() ? nullptr : options.vfs.c_str());
  if (!db) return fail(std::move(db.error()));

  std::unique_ptr<Connection> conn(new Connection());
  conn->db_ = std::move(*db);
  conn->capacity_ = options.statement_cache_capacity;
  conn->created_at_ = std::chrono::steady_clock::now();
  sqlite3* h = conn->db_.get();

  sqlite3_busy_timeout(h, static_cast<int>(options.busy_timeout.count()));
  sqlite3_limit(h, SQLITE_LIMIT_VARIABLE_NUMBER, options.variable_limit);

  for (const auto& [name, value] : options.pragmas) {
    if (auto r = conn->db_.exec("PRAGMA " + name + " = " + value + ";"); !r)
      return fail(std::move(r.error()));
  }

  if (options.checkpointer) {
    conn->checkpointer_ = options.checkpointer;
    sqlite3_wal_hook(h, on_commit, conn->checkpointer_.get());
  }

  constexpr int flags_of_text_functions = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(h, "kal_lower", 1, flags_of_text_functions, nullptr, kal_lower_function,
                                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(h, "kal_fold", 1, flags_of_text_functions, nullptr, kal_fold_function,
                                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite::make_error(h, rc));
  return conn;
}

Connection::~Connection() = default;

DbResult<StatementLease> Connection::prepare(std::string_view sql) {
  StatementLease lease;
  // Looked up by the text as given: no scan of it on the way.
  if (auto it = index_.find(sql); it != index_.end()) {
    auto entry = it->second;
    const bool stale = entry->hinted && entry->hints_generation != index_hints_generation();
    if (!entry->busy && !stale) {
      cache_.splice(cache_.begin(), cache_, entry);
      entry->busy = true;
      lease.entry_ = &*entry;
      return lease;
    }
    if (!entry->busy) {
      // The absent indexes changed since it was prepared: prepared again below.
      index_.erase(it);
      cache_.erase(entry);
    } else {
      // Already running (a nested use of one text): a one-off statement.
      const auto without = without_absent_index_hints(sql);
      auto own = sqlite::Statement::prepare(handle(), without ? std::string_view(*without) : sql, false);
      if (!own) return fail(std::move(own.error()));
      lease.own_ = std::move(*own);
      return lease;
    }
  }

  // A hint naming an index absent for now would fail the statement: the
  // text is prepared without it, and again once the indexes change.
  const bool hinted = names_index_hint(sql);
  const std::uint64_t generation = index_hints_generation();
  const auto without = hinted ? without_absent_index_hints(sql) : std::nullopt;
  auto prepared =
      sqlite::Statement::prepare(handle(), without ? std::string_view(*without) : sql, capacity_ > 0);
  if (!prepared) return fail(std::move(prepared.error()));
  if (capacity_ == 0) {
    lease.own_ = std::move(*prepared);
    return lease;
  }
  // Make room: finalise the least recently used statements that are not lent.
  for (auto it = cache_.end(); cache_.size() >= capacity_ && it != cache_.begin();) {
    --it;
    if (it->busy) continue;
    index_.erase(std::string_view(it->sql));
    it = cache_.erase(it);
  }
  cache_.push_front(StatementLease::Entry{std::string(sql), std::move(*prepared), true, hinted, generation, {}});
  index_.emplace(std::string_view(cache_.front().sql), cache_.begin());
  lease.entry_ = &cache_.front();
  return lease;
}

DbResult<void> Connection::execute_script(std::string_view sql) {
  return db_.exec(sql);
}

bool Connection::ping() {
  if (!db_) return false;
  // Through the statement cache: parsing the text again cost more than the check.
  auto lease = prepare("SELECT 1");
  return lease && sqlite3_step(lease->get()) == SQLITE_ROW;
}

StatementLease::~StatementLease() {
  release();
}

StatementLease::StatementLease(StatementLease&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)), own_(std::move(other.own_)) {}

StatementLease& StatementLease::operator=(StatementLease&& other) noexcept {
  if (this != &other) {
    release();
    entry_ = std::exchange(other.entry_, nullptr);
    own_ = std::move(other.own_);
  }
  return *this;
}

sqlite3_stmt* StatementLease::get() const noexcept {
  return entry_ ? entry_->statement.get() : own_.get();
}

ColumnNames* StatementLease::columns() const noexcept {
  return entry_ ? &entry_->columns : nullptr;
}

void StatementLease::release() noexcept {
  if (entry_ != nullptr) {
    entry_->statement.reset();
    entry_->busy = false;
    entry_ = nullptr;
  }
  own_ = sqlite::Statement();
}

}  // namespace kal::platform::db
