#pragma once
// Starting the program again in place of this process: the same executable
// with the same arguments, after the caller has run its exit steps.
#include <string>
#include <vector>

namespace kal::platform::process {

// The running program's file (/proc/self/exe; a " (deleted)" mark of a
// replaced file dropped, so an updated program is the one started). Empty
// when unknown.
std::string own_executable();

// The process's arguments, program name first (/proc/self/cmdline).
std::vector<std::string> own_arguments();

// The processes whose parent is this one, from /proc. At the start of a
// program started again by exec_self, these are the previous start's
// children (WebKit's helpers), which only this process can reap.
std::vector<int> own_children();

// Marks every descriptor from `first` up close-on-exec.
void close_on_exec_from(int first);

// Flushes stdio, marks descriptors 3 and up close-on-exec and executes
// own_executable() with own_arguments() and the current environment. Only
// returns when the exec fails: the caller then ends the process.
void exec_self();

}  // namespace kal::platform::process
