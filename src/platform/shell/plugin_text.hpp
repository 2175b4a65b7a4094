#pragma once
// Text rules of the shell's plug-ins that need no GTK.
#include <string>
#include <string_view>

namespace kal::platform::shell {

// "&", "<" and ">" as entities, for a notification body when the server reads
// body markup.
std::string escape_markup(std::string_view text);

// A file-chooser pattern for one extension ("mp3" or ".mp3") that matches
// without regard to case: "*.[mM][pP]3". "*" and the empty extension give "*".
// Pattern characters of the extension are escaped.
std::string extension_pattern(std::string_view extension);

// True when `text` holds an ASCII control character (NUL included).
bool has_control_character(std::string_view text);

}  // namespace kal::platform::shell
