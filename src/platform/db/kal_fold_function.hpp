#pragma once
// The SQL function kal_fold(x): the search fold of a text (platform/icu/fold);
// NULL stays NULL. Include it after <sqlite3.h> or after <sqlite3ext.h>, as
// kal_lower_function.hpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/icu/fold.hpp"

namespace kal::platform::db {

static void kal_fold_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int bytes = sqlite3_value_bytes(argv[0]);
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  // No exception may unwind through SQLite's C frames.
  try {
    const std::string folded = icu::fold(std::string_view(text, static_cast<std::size_t>(bytes)));
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace kal::platform::db
