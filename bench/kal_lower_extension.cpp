// kal_lower as a loadable extension of the sqlite3 tool, so the tool runs the
// smart-playlist statements as the program does (".load" it first).
#include <sqlite3ext.h>

#include <string>
#include <string_view>

#include "platform/icu/lower.hpp"

SQLITE_EXTENSION_INIT1

namespace {

void kal_lower(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  try {
    const std::string lower = kal::platform::icu::to_lower(
        std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

extern "C" int sqlite3_kallower_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_function_v2(db, "kal_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, kal_lower, nullptr, nullptr, nullptr);
}
