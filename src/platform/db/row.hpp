#pragma once
// Reading result rows by column name.
//
// Rules: a NULL read into a non-optional text, integer, floating or boolean
// field gives "", 0 or false; booleans come from integers (0 is false); a
// stored type that does not fit the field fails with the column-decode
// error; when two columns share a name, the later one is read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/datetime.hpp"
#include "platform/db/error.hpp"
#include "platform/db/value.hpp"

struct sqlite3_stmt;

namespace kal::platform::db {

class Row;

// One decoder per field type, reading column `index` of the current row.
DbResult<void> decode(const Row& row, int index, std::string& out);
// The text in place, valid until the statement steps again (NULL gives "").
DbResult<void> decode(const Row& row, int index, std::string_view& out);
DbResult<void> decode(const Row& row, int index, std::int64_t& out);
DbResult<void> decode(const Row& row, int index, std::int32_t& out);   // range-checked
DbResult<void> decode(const Row& row, int index, std::uint32_t& out);  // range-checked
DbResult<void> decode(const Row& row, int index, bool& out);
DbResult<void> decode(const Row& row, int index, double& out);
DbResult<void> decode(const Row& row, int index, float& out);
DbResult<void> decode(const Row& row, int index, Blob& out);
DbResult<void> decode(const Row& row, int index, Timestamp& out);  // a NULL fails

// NULL gives nothing; anything else decodes as T.
template <class T>
DbResult<void> decode(const Row& row, int index, std::optional<T>& out);

// The column names of a prepared statement, kept from one run to the next
// while the statement is not prepared again.
struct ColumnNames {
  std::vector<std::string> names;
  bool unique = true;   // no two columns share a name
  int prepared = -1;    // the statement's re-prepare count when read
};

// The current row of a running statement; valid until the statement steps again.
class Row {
 public:
  // `names`, when given, keeps the column names for the statement's next runs.
  explicit Row(sqlite3_stmt* stmt, ColumnNames* names = nullptr) noexcept : stmt_(stmt), names_(names) {}

  int column_count() const noexcept;
  std::string_view column_name(int index) const noexcept;
  // The last column of that name, or nothing.
  std::optional<int> find(std::string_view name) const noexcept;
  bool is_null(int index) const noexcept;
  // The storage class of the column's value in this row.
  enum class Storage { null, integer, real, text, blob };
  Storage storage(int index) const noexcept;
  // The column's text in place (valid until the statement steps again), or
  // nothing when its value is not a TEXT.
  std::optional<std::string_view> text(int index) const noexcept;

  template <class T>
  DbResult<T> get(int index) const {
    T out{};
    if (auto r = decode(*this, index, out); !r) return fail(std::move(r.error()));
    return out;
  }
  template <class T>
  DbResult<T> get(std::string_view name) const {
    const auto index = find(name);
    if (!index) return fail(missing_column(name));
    return get<T>(*index);
  }
  // For a column that some statements do not select: nothing when absent.
  template <class T>
  DbResult<std::optional<T>> get_if_present(std::string_view name) const {
    const auto index = find(name);
    if (!index) return std::optional<T>();
    auto v = get<T>(*index);
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }

  static DbError missing_column(std::string_view name);

  sqlite3_stmt* statement() const noexcept { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  // The column names, read at the first find (after the run's first step,
  // which may prepare the statement again): each sqlite3_column_name call
  // takes the connection's lock, and records read every field by name, most
  // often in the order of the columns, which the next find tries first.
  ColumnNames* names_;
  mutable ColumnNames own_;
  mutable const ColumnNames* read_ = nullptr;
  mutable bool unread_ = false;  // out of memory: read from the statement
  mutable std::size_t next_ = 0;
  const ColumnNames& read_names() const;
};

// Fills a record field by field and keeps the first failure:
//   RowReader r(row);
//   r("id", rec.id)("name", rec.name).if_present("note", rec.note);
//   if (!r) return fail(r.error());
class RowReader {
 public:
  explicit RowReader(const Row& row) noexcept : row_(row) {}

  template <class T>
  RowReader& operator()(std::string_view name, T& field) {
    if (error_) return *this;
    const auto index = row_.find(name);
    if (!index) {
      error_ = Row::missing_column(name);
      return *this;
    }
    if (auto r = decode(row_, *index, field); !r) error_ = std::move(r.error());
    return *this;
  }
  // Leaves the field as it is when the column is absent.
  template <class T>
  RowReader& if_present(std::string_view name, T& field) {
    if (error_) return *this;
    const auto index = row_.find(name);
    if (!index) return *this;
    if (auto r = decode(row_, *index, field); !r) error_ = std::move(r.error());
    return *this;
  }

  explicit operator bool() const noexcept { return !error_; }
  const DbError& error() const { return *error_; }
  DbResult<void> status() const {
    if (error_) return fail(*error_);
    return {};
  }

 private:
  const Row& row_;
  std::optional<DbError> error_;
};

template <class T>
DbResult<void> decode(const Row& row, int index, std::optional<T>& out) {
  if (row.is_null(index)) {
    out.reset();
    return {};
  }
  if (out) return decode(row, index, *out);  // into what it holds: a text keeps its room
  T value{};
  if (auto r = decode(row, index, value); !r) return r;
  out = std::move(value);
  return {};
}

}  // namespace kal::platform::db
