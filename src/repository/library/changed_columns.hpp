#pragma once
// An UPDATE that names only the columns whose value changes: a column set to
// its own value still rewrites every index holding it and fires its
// triggers. The values are bound by reference: they must outlive query().
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/query.hpp"

namespace kal::repository::library {

class ChangedColumns {
 public:
  // Adds `column = value` unless the stored value `now` equals it.
  template <class Now, class Value>
  void set(std::string_view column, const Now& now, const Value& value) {
    if (now == value) return;
    sql_ += column;
    sql_ += " = ?, ";
    binds_.emplace_back([&value](platform::db::Query& q) { q.bind(value); });
  }
  // "UPDATE {table} SET {changed columns}{rest}", the changed values bound
  // first; `rest` sets what always changes and says which row.
  platform::db::Query query(std::string_view table, std::string_view rest) const {
    platform::db::Query q("UPDATE " + std::string(table) + " SET " + sql_ + std::string(rest));
    for (const auto& bind : binds_) bind(q);
    return q;
  }

 private:
  std::string sql_;
  std::vector<std::function<void(platform::db::Query&)>> binds_;
};

}  // namespace kal::repository::library
