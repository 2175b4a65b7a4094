#pragma once
// A one-connection pool over the same database file whose connection keeps
// the text of every statement it runs, for tests that check what a step
// read or wrote.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/pool.hpp"

namespace kal::test {

class StatementLog {
 public:
  explicit StatementLog(const platform::db::ConnectOptions& options) {
    platform::db::PoolOptions one;
    one.max_connections = 1;
    one.test_before_acquire = false;
    pool_ = platform::db::Pool::open(options, one).value();
    auto conn = pool_->acquire().value();
    sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, &StatementLog::on_statement, this);
  }
  ~StatementLog() { pool_->close(); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  const std::shared_ptr<platform::db::Pool>& pool() const { return pool_; }
  // The statements run since the last call, oldest first.
  std::vector<std::string> take() { return std::exchange(statements_, {}); }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    static_cast<StatementLog*>(self)->statements_.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
  std::shared_ptr<platform::db::Pool> pool_;
  std::vector<std::string> statements_;
};

}  // namespace kal::test
