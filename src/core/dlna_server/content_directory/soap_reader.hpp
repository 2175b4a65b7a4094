#pragma once
// The arguments of a SOAP action, read by expat. No document type is read,
// so no entity is declared, expanded or fetched; depth and sizes bounded.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kal::core::dlna_server {

// The children of the SOAP Body's first element by local name (prefix and
// attributes ignored), text decoded and trimmed; the first of a name wins.
// A body that is not well-formed, holds a DOCTYPE, nests deeper than 16 or
// has more than 64 children or one over 64 KiB gives no arguments.
std::map<std::string, std::string, std::less<>> soap_arguments(std::string_view body);

// An unsigned 32-bit decimal, one leading "+" allowed; none otherwise.
std::optional<std::uint32_t> parse_u32_argument(std::string_view text);

}  // namespace kal::core::dlna_server
