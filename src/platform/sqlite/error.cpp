#include "platform/sqlite/error.hpp"

#include <sqlite3.h>

namespace kal::platform::sqlite {

db::DbError make_error(sqlite3* db, int rc) {
  int code = rc;
  const char* message = nullptr;
  if (db != nullptr) {
    const int extended = sqlite3_extended_errcode(db);
    // The handle's last error is the one of this call when the primary codes agree.
    if ((extended & 0xff) == (rc & 0xff)) {
      code = extended;
      message = sqlite3_errmsg(db);
    }
  }
  if (message == nullptr) message = sqlite3_errstr(rc);
  return db::DbError::database(code, message ? message : "unknown error");
}

}  // namespace kal::platform::sqlite
