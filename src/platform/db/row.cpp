/*
 * Reads columns of the statement's current row, by index or by name, and converts them to C++
 * types. Each decode overload checks the index and the storage class before it touches the value,
 * so SQLite's silent conversions do not take place; a mismatch becomes an error naming the column.
 * NULL decodes to the type's empty or zero value, except for Timestamp, which refuses it. Name
 * lookup keeps a list of column names that is rebuilt when SQLite has prepared the statement
 * again.
 */
#include "platform/db/row.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace kal::platform::db {
namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// Names the column for error messages; one without a name at index 2 becomes "#2".
std::string column_label(const Row& row, int index) {
  const std::string_view name = row.column_name(index);
  return name.empty() ? "#" + std::to_string(index) : std::string(name);
}

DbError mismatch(const Row& row, int index, std::string_view field, int stored) {
  return DbError::column_decode(
      column_label(row, index),
      "mismatched types; a field of " + std::string(field) + " cannot take a stored " + storage_name(stored));
}

// The storage class of the column, or a failure for an index out of range.
DbResult<int> column_type(const Row& row, int index) {
  if (index < 0 || index >= row.column_count()) {
    return fail(DbError::column_decode("#" + std::to_string(index), "column index out of range"));
  }
  return sqlite3_column_type(row.statement(), index);
}

// Reads through the 64-bit overload, so NULL gives 0 and type errors are the same, then checks the
// range. For an unsigned 32-bit field 4294967295 passes and 4294967296 fails. On failure `out` is
// left as it was.
template <class I>
DbResult<void> decode_narrow(const Row& row, int index, I& out, std::string_view field) {
  std::int64_t wide = 0;
  if (auto r = decode(row, index, wide); !r) return r;
  if (wide < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
      wide > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
    return fail(
        DbError::column_decode(column_label(row, index),
                               "value " + std::to_string(wide) + " out of range for " + std::string(field)));
  }
  out = static_cast<I>(wide);
  return {};
}

// A TEXT value's bytes in place. The program's databases are UTF-8, where
// they are the blob's bytes: sqlite3_column_text would copy a text read from
// an index or a record to end it with a NUL first.
std::string_view text_bytes(const Row& row, int index) {
  // The pointer is fetched before the size, the order SQLite advises. It stays valid only until
  // the statement is stepped, reset or finalized.
  const void* bytes = sqlite3_column_blob(row.statement(), index);
  const int size = sqlite3_column_bytes(row.statement(), index);
  // SQLite may give a null pointer for a zero-length value; that becomes an empty view.
  return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string_view();
}

}  // namespace

int Row::column_count() const noexcept {
  return sqlite3_column_count(stmt_);
}

std::string_view Row::column_name(int index) const noexcept {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

// Returns the column names, from the shared list when the Row was given one, else from its own.
// The re-prepare counter tells whether the list is current: a schema change can make SQLite
// prepare the statement again, and a `SELECT *` may then have other columns.
const ColumnNames& Row::read_names() const {
  ColumnNames& names = names_ != nullptr ? *names_ : own_;
  const int prepared = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (names.prepared == prepared) return names;
  // Marks the list as stale while it is rebuilt, since the counter is never negative. If an
  // allocation throws halfway, a partial list cannot pass for a current one.
  names.prepared = -1;
  names.names.clear();
  const int count = column_count();
  names.names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.names.emplace_back(column_name(i));
  names.unique = true;
  for (std::size_t i = 0; i < names.names.size() && names.unique; ++i)
    for (std::size_t j = i + 1; j < names.names.size(); ++j)
      if (names.names[i] == names.names[j]) {
        names.unique = false;
        break;
      }
  // Set last, once names and `unique` are both complete.
  names.prepared = prepared;
  return names;
}

// Gives the index of the named column, the last one when several share the name. Names are read at
// the first lookup rather than on construction, because the first step may still prepare the
// statement again.
std::optional<int> Row::find(std::string_view name) const noexcept {
  if (read_ == nullptr && !unread_) {
    try {
      read_ = &read_names();
    } catch (...) {
      // Reading the names can throw for lack of memory, but this method is noexcept. The flag
      // stops further attempts by this Row, and the lookup below asks SQLite directly.
      unread_ = true;
      if (names_ != nullptr) names_->prepared = -1;
    }
  }
  const ColumnNames* names = read_;
  if (names == nullptr) {
    for (int i = column_count() - 1; i >= 0; --i) {
      if (column_name(i) == name) return i;
    }
    return std::nullopt;
  }
  const auto& all = names->names;
  // Guesses that columns are read in result order: after finding column 0, column 1 is tried
  // first. The guess needs unique names: with id, name, id it could return 0 for "id", where the
  // backward scan returns 2.
  if (names->unique && next_ < all.size() && all[next_] == name) return static_cast<int>(next_++);
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and an
  // empty list is skipped.
  for (std::size_t i = all.size(); i-- > 0;) {
    if (all[i] == name) {
      next_ = i + 1;
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// The index must be in range here and in storage() and text(); only the decode functions check it.
bool Row::is_null(int index) const noexcept {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

Row::Storage Row::storage(int index) const noexcept {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return Storage::integer;
    case SQLITE_FLOAT:
      return Storage::real;
    case SQLITE_TEXT:
      return Storage::text;
    case SQLITE_BLOB:
      return Storage::blob;
    default:
      return Storage::null;
  }
}

// Empty for NULL and for any other non-text value, so a number is never turned into text. An empty
// text gives a present but empty view.
std::optional<std::string_view> Row::text(int index) const noexcept {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::nullopt;
  return text_bytes(*this, index);
}

DbError Row::missing_column(std::string_view name) {
  return DbError::column_decode(name, "no such column in the result");
}

// NULL and the empty text both give an empty string; a caller that must tell them apart asks
// is_null().
DbResult<void> decode(const Row& row, int index, std::string& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out.clear();
    return {};
  }
  if (*type != SQLITE_TEXT) return fail(mismatch(row, index, "TEXT", *type));
  out.assign(text_bytes(row, index));
  return {};
}

// The view points into SQLite's memory and must not be kept past the current row; the std::string
// overload makes a copy.
DbResult<void> decode(const Row& row, int index, std::string_view& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out = {};
    return {};
  }
  if (*type != SQLITE_TEXT) return fail(mismatch(row, index, "TEXT", *type));
  out = text_bytes(row, index);
  return {};
}

DbResult<void> decode(const Row& row, int index, std::int64_t& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out = 0;
    return {};
  }
  // A stored REAL is refused even when it is whole, such as 3.0.
  if (*type != SQLITE_INTEGER) return fail(mismatch(row, index, "INTEGER", *type));
  out = sqlite3_column_int64(row.statement(), index);
  return {};
}

DbResult<void> decode(const Row& row, int index, std::int32_t& out) {
  return decode_narrow(row, index, out, "a 32-bit integer");
}

DbResult<void> decode(const Row& row, int index, std::uint32_t& out) {
  return decode_narrow(row, index, out, "an unsigned 32-bit integer");
}

DbResult<void> decode(const Row& row, int index, bool& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out = false;
    return {};
  }
  if (*type != SQLITE_INTEGER) return fail(mismatch(row, index, "BOOLEAN", *type));
  // Any non-zero integer counts as true, so a stored 2 does too.
  out = sqlite3_column_int64(row.statement(), index) != 0;
  return {};
}

DbResult<void> decode(const Row& row, int index, double& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out = 0.0;
    return {};
  }
  // Integers are accepted as well, so a stored 3 reads as 3.0; beyond 2^53 they may be rounded.
  if (*type != SQLITE_FLOAT && *type != SQLITE_INTEGER) return fail(mismatch(row, index, "REAL", *type));
  out = sqlite3_column_double(row.statement(), index);
  return {};
}

DbResult<void> decode(const Row& row, int index, float& out) {
  double wide = 0.0;
  if (auto r = decode(row, index, wide); !r) return r;
  // Rounds to float precision without reporting it.
  out = static_cast<float>(wide);
  return {};
}

DbResult<void> decode(const Row& row, int index, Blob& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  if (*type == SQLITE_NULL) {
    out.clear();
    return {};
  }
  // TEXT is taken as its raw bytes.
  if (*type != SQLITE_BLOB && *type != SQLITE_TEXT) return fail(mismatch(row, index, "BLOB", *type));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row.statement(), index));
  const int bytes = sqlite3_column_bytes(row.statement(), index);
  // An empty value may come with a null pointer; adding 0 then gives an empty range.
  out.assign(data, data + (data ? bytes : 0));
  return {};
}

DbResult<void> decode(const Row& row, int index, Timestamp& out) {
  auto type = column_type(row, index);
  if (!type) return fail(std::move(type.error()));
  // NULL fails here too, with "stored NULL" in the message, as no date-time could stand for it.
  if (*type != SQLITE_TEXT) return fail(mismatch(row, index, "DATETIME", *type));
  const std::string_view s = text_bytes(row, index);
  const auto t = parse_timestamp(s);
  if (!t)
    return fail(
        DbError::column_decode(column_label(row, index), "not a date-time: \"" + std::string(s) + "\""));
  out = *t;
  return {};
}

}  // namespace kal::platform::db
