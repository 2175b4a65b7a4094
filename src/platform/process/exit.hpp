#pragma once
// Ending the process: the log is written unbuffered, stdio is flushed, then
// _exit, so no static destructor runs under other threads' feet.
#include <string_view>

namespace kal::platform::process {

[[noreturn]] void exit_process(int status);

// One unbuffered write to standard error.
void write_stderr(std::string_view text);

}  // namespace kal::platform::process
