#pragma once
// Paths of media-server tracks: "remote://<server id>/<item id>".
#include <cstdint>
#include <string_view>

namespace kal::core::remote {

// The server id of a "remote://" path; 0 for any other path and for an id
// that is empty or not a signed 64-bit decimal number.
std::int64_t source_of(std::string_view path) noexcept;

}  // namespace kal::core::remote
