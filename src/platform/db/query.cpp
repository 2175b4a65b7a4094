/*
 * Runs a Query's SQL on a connection: prepares the statement, binds the stored values, then steps
 * it to the end or until a callback stops it. The Executor forms only choose the connection and
 * forward to the `_on` methods, where the work is done. A failure at any stage returns at once as
 * a DbError.
 */
#include "platform/db/query.hpp"

#include <sqlite3.h>

#include "platform/sqlite/error.hpp"

namespace kal::platform::db {
namespace {

// Binds values[0] to parameter 1 and so on, as SQLite counts parameters from 1. SQLITE_STATIC
// means SQLite keeps the pointers without copying, so the values, and the text a TextRef views,
// must stay alive and unchanged until the statement has finished.
DbResult<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Value>& values) {
  const int expected = sqlite3_bind_parameter_count(stmt);
  // Checked first because SQLite treats an unbound parameter as NULL: two placeholders with one
  // value would otherwise run and give a wrong result.
  if (expected != static_cast<int>(values.size())) {
    return fail(DbError::usage(std::to_string(values.size()) + " values bound to a statement of " +
                               std::to_string(expected) + " parameters: " + sqlite3_sql(stmt)));
  }
  for (int i = 0; i < expected; ++i) {
    const Value& v = values[static_cast<std::size_t>(i)];
    const int at = i + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, at);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, at, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, at, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text64(stmt, at, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* r = std::get_if<TextRef>(&v)) {
      // A null pointer would bind NULL: an empty view is the empty text.
      const char* text = r->text.data() != nullptr ? r->text.data() : "";
      rc = sqlite3_bind_text64(stmt, at, text, r->text.size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      // An empty vector's data() may be null, which SQLite would bind as NULL.
      rc = b->empty() ? sqlite3_bind_zeroblob(stmt, at, 0)
                      : sqlite3_bind_blob64(stmt, at, b->data(), b->size(), SQLITE_STATIC);
    }
    if (rc != SQLITE_OK) return fail(sqlite::make_error(db, rc));
  }
  return {};
}

}  // namespace

DbResult<ExecResult> Query::execute_on(Connection& conn) const {
  // The lease must outlive the stepping, as `stmt` is borrowed from it.
  auto lease = conn.prepare(sql_);
  if (!lease) return fail(std::move(lease.error()));
  sqlite3_stmt* stmt = lease->get();
  if (auto r = bind_all(conn.handle(), stmt, values_); !r) return fail(std::move(r.error()));
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) break;
    return fail(sqlite::make_error(conn.handle(), rc));
  }
  // Both figures belong to the connection, not the statement. After a SELECT they still describe
  // an earlier write, so they mean something only after a matching INSERT, UPDATE or DELETE.
  return ExecResult{static_cast<std::uint64_t>(sqlite3_changes64(conn.handle())),
                    sqlite3_last_insert_rowid(conn.handle())};
}

DbResult<void> Query::for_each_on(Connection& conn, FunctionRef<DbResult<Step>(const Row&)> on_row) const {
  auto lease = conn.prepare(sql_);
  if (!lease) return fail(std::move(lease.error()));
  sqlite3_stmt* stmt = lease->get();
  if (auto r = bind_all(conn.handle(), stmt, values_); !r) return fail(std::move(r.error()));
  // One Row serves the whole result, so column names looked up for the first row are reused. It
  // shows whatever row the statement is on; views taken from it end with the next step.
  const Row row(stmt, lease->columns());
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return fail(sqlite::make_error(conn.handle(), rc));
    auto step = on_row(row);
    if (!step) return fail(std::move(step.error()));
    // Leaves without stepping further, so later rows are not fetched; fetch_optional relies on
    // this to read one row.
    if (*step == Step::Stop) return {};
  }
}

DbResult<ExecResult> Query::execute(Executor ex) const {
  return ex.run([&](Connection& conn) { return execute_on(conn); });
}

DbResult<void> Query::run(Executor ex) const {
  auto r = execute(ex);
  if (!r) return fail(std::move(r.error()));
  return {};
}

DbResult<void> Query::for_each(Executor ex, FunctionRef<DbResult<Step>(const Row&)> on_row) const {
  // Capturing by reference is enough, since the result of the run is returned directly from this
  // call.
  return ex.run([&](Connection& conn) { return for_each_on(conn, on_row); });
}

}  // namespace kal::platform::db
