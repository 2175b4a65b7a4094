#pragma once
// JSON values appended to a text without building a value first, in the
// exact bytes nlohmann's compact dump() writes for the same value (strings
// not ASCII-escaped, doubles in its shortest form), for answers of many rows.
// Pure functions; no exceptions.
#include <cstdint>
#include <string>
#include <string_view>

namespace kal::platform::json {

// Appends `utf8` quoted and escaped. Returns false when the text is not
// well-formed UTF-8; `out` then holds a partial string the caller discards.
bool append_string(std::string& out, std::string_view utf8);

void append_integer(std::string& out, std::int64_t value);

// A number that is not finite is null, as dump() writes it.
void append_double(std::string& out, double value);

inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append_null(std::string& out) { out += "null"; }

}  // namespace kal::platform::json
