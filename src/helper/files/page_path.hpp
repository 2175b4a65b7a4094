#pragma once
// Paths that arrive from the page, checked before they reach the file system
// or the database. Pure text work: nothing is resolved or touched.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::helper::files {

inline constexpr std::string_view nul_path_text = "Invalid path: a path cannot hold a NUL byte";

// `path` in its lexically normal form: absolute, no "." or ".." components, no
// doubled or trailing "/" ("/a/../a/music/" → "/a/music"). Symbolic links are
// not resolved. Errors, each "Invalid path: …": an empty path, a relative
// path, a path holding a NUL byte.
Result<std::string> normal_absolute_path(std::string_view path);

}  // namespace kal::helper::files
