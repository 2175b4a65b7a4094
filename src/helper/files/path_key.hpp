#pragma once
// One text for the written forms of one path, compared component by
// component: repeated "/", "." components and a trailing "/" are ignored
// ("a//./b/" and "a/b" are one key). ".." stays: nothing is resolved, no
// file is looked at.
#include <string>
#include <string_view>

namespace kal::helper::files {

std::string path_key(std::string_view path);

}  // namespace kal::helper::files
