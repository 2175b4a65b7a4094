#pragma once
// The SQL functions kal_lower(x) (ICU full lower case) and kal_fold(x) (the
// search fold, platform/icu/fold); NULL stays NULL. Shared by the program's
// connections and the sqlite3 tool's loadable extension: include it after
// <sqlite3.h> or after <sqlite3ext.h>, whose macros then route the calls
// through the extension's API table.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/icu/fold.hpp"
#include "platform/icu/lower.hpp"

namespace kal::platform::db {

// One text in, the transformed text out.
template <std::string (*Transform)(std::string_view)>
static void text_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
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
    const std::string out = Transform(std::string_view(text, static_cast<std::size_t>(bytes)));
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

inline constexpr auto kal_lower_function = text_function<icu::to_lower>;
inline constexpr auto kal_fold_function = text_function<icu::fold>;

}  // namespace kal::platform::db
