// kal_lower as a loadable extension of the sqlite3 tool, so the tool runs the
// smart-playlist statements as the program does (".load" it first).
#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT1

#include "platform/db/kal_lower_function.hpp"

extern "C" int sqlite3_kallower_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_function_v2(db, "kal_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, kal::platform::db::kal_lower_function, nullptr, nullptr,
                                    nullptr);
}
