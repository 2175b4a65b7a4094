#pragma once
// The paths the user chose in the shell's save dialog, so a command that
// writes where the page says can check that the user picked the place. No
// GTK; any thread.
#include <string>
#include <string_view>

namespace kal::platform::shell {

// Records a path the save dialog answered. The oldest choices are forgotten
// past a few dozen.
void record_save_choice(std::string path);

// True when `path` was recorded and not yet taken; the choice is used up.
bool take_save_choice(std::string_view path);

}  // namespace kal::platform::shell
