#pragma once
// The start-up sequence, on the main thread. Does not return: the process
// ends from inside the window's event loop or on the fatal path.

namespace kal::app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace kal::app
