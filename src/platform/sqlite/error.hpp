#pragma once
// The one maker of database errors out of SQLite result codes.
#include "platform/db/error.hpp"

struct sqlite3;

namespace kal::platform::sqlite {

// The error of a failed call that returned `rc` on `db` (may be null): the
// extended code and SQLite's message for it.
db::DbError make_error(sqlite3* db, int rc);

}  // namespace kal::platform::sqlite
