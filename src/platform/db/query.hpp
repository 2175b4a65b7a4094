#pragma once
// One statement with its bound values, run on an Executor.
//
//   constexpr std::string_view get_sql = "SELECT value FROM settings WHERE key = ? LIMIT 1";
//   auto v = Query(get_sql).bind(key).fetch_optional<std::string>(ex);
//
// The number of bound values must equal the statement's parameter count, or
// the run fails before it starts. Statements come from the connection's cache.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/db/row.hpp"
#include "platform/db/value.hpp"

namespace kal::platform::db {

struct ExecResult {
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_rowid = 0;
};

// A non-owning callable reference, valid for the call it is passed to.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
  noexcept  // NOLINT(google-explicit-constructor)
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// What a row callback answers: go on with the next row or stop.
enum class Step { Next, Stop };

class Query {
 public:
  explicit Query(std::string_view sql) : sql_(sql) {}

  template <class T>
  Query& bind(T&& value) & {
    add(to_value(std::forward<T>(value)));
    return *this;
  }
  template <class T>
  Query&& bind(T&& value) && {
    add(to_value(std::forward<T>(value)));
    return std::move(*this);
  }

  // Runs to completion, ignoring rows.
  DbResult<ExecResult> execute(Executor ex) const;
  // The same when only a failure matters.
  DbResult<void> run(Executor ex) const;

  // Calls `on_row` for each row until it answers Step::Stop or fails.
  DbResult<void> for_each(Executor ex, FunctionRef<DbResult<Step>(const Row&)> on_row) const;

  // Rows mapped by `map(const Row&) -> DbResult<T>`.
  template <class T, class M>
  DbResult<std::vector<T>> fetch_all(Executor ex, M&& map) const {
    std::vector<T> out;
    auto r = for_each(ex, [&](const Row& row) -> DbResult<Step> {
      auto v = map(row);
      if (!v) return fail(std::move(v.error()));
      out.push_back(std::move(*v));
      return Step::Next;
    });
    if (!r) return fail(std::move(r.error()));
    return out;
  }
  template <class T, class M>
  DbResult<std::optional<T>> fetch_optional(Executor ex, M&& map) const {
    std::optional<T> out;
    auto r = for_each(ex, [&](const Row& row) -> DbResult<Step> {
      auto v = map(row);
      if (!v) return fail(std::move(v.error()));
      out = std::move(*v);
      return Step::Stop;
    });
    if (!r) return fail(std::move(r.error()));
    return out;
  }
  // The first row; RowNotFound when there is none.
  template <class T, class M>
  DbResult<T> fetch_one(Executor ex, M&& map) const {
    auto v = fetch_optional<T>(ex, std::forward<M>(map));
    if (!v) return fail(std::move(v.error()));
    if (!*v) return fail(DbError::row_not_found());
    return std::move(**v);
  }

  // The same, reading the first column of each row as T.
  template <class T>
  DbResult<std::vector<T>> fetch_all(Executor ex) const {
    return fetch_all<T>(ex, [](const Row& row) { return row.get<T>(0); });
  }
  template <class T>
  DbResult<std::optional<T>> fetch_optional(Executor ex) const {
    return fetch_optional<T>(ex, [](const Row& row) { return row.get<T>(0); });
  }
  template <class T>
  DbResult<T> fetch_one(Executor ex) const {
    return fetch_one<T>(ex, [](const Row& row) { return row.get<T>(0); });
  }

  const std::string& sql() const noexcept { return sql_; }
  const std::vector<Value>& values() const noexcept { return values_; }

  // Runs on `conn` directly; what the Executor forms above call.
  DbResult<ExecResult> execute_on(Connection& conn) const;
  DbResult<void> for_each_on(Connection& conn, FunctionRef<DbResult<Step>(const Row&)> on_row) const;

 private:
  void add(Value v) {
    // Room for most statements' values at once, not one growth after another.
    if (values_.empty()) values_.reserve(16);
    values_.push_back(std::move(v));
  }

  std::string sql_;
  std::vector<Value> values_;
};

}  // namespace kal::platform::db
