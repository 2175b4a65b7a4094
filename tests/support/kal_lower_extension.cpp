// kal_lower and kal_fold as a loadable extension of the sqlite3 tool, so the
// tool runs the program's statements as the program does (".load" it first).
#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT1

#include "platform/db/kal_lower_function.hpp"

extern "C" int sqlite3_kallower_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  const int rc = sqlite3_create_function_v2(db, "kal_lower", 1, flags, nullptr, kal::platform::db::kal_lower_function,
                                            nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "kal_fold", 1, flags, nullptr, kal::platform::db::kal_fold_function, nullptr,
                                    nullptr, nullptr);
}
