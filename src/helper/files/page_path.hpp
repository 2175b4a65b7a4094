#pragma once
// Paths that arrive from the page, checked before they reach the file system
// or the database. normal_absolute_path is pure text work; disk_path reads
// folders and changes nothing.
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

// The path on disk that `shown` stands for. The program sends the page every
// path as text, its bytes that are not UTF-8 each as U+FFFD (to_utf8_lossy),
// and the page sends that text back: each component that holds a U+FFFD and
// names nothing is taken as the one entry of its folder whose name shows as
// that text. `shown` as it is when it names an entry, when it holds no
// U+FFFD, or when a component matches no entry or more than one (the
// caller's own "not found" then applies). Blocking: one lstat, and one folder
// listing per replaced component.
std::string disk_path(std::string_view shown);

}  // namespace kal::helper::files
