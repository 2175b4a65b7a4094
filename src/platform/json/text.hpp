#pragma once
// JSON text in and out.
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace kal::platform::json {

// Parses one JSON value filling the whole text. An object holding the same key
// twice, at any depth, is refused with "duplicate field `{}`". Other failures
// carry the parser's description with line and column.
Result<Json> parse(std::string_view text);

// The same, but only a repeat of one of `outer_keys` in the outermost object
// is refused; any other repeated key keeps its later value.
Result<Json> parse(std::string_view text, std::span<const std::string_view> outer_keys);

// Compact text of `value`. A string that is not UTF-8 fails with the
// serialiser's description.
Result<std::string> dump(const Json& value);

// The message of a nlohmann exception without its "[json.exception.…] "
// prefix; any other exception's what().
std::string exception_text(const std::exception& error);

}  // namespace kal::platform::json
