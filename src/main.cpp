/*
 * Tunes the allocator and installs the panic report before the application runs.
 */
#include "app/startup.hpp"
#include "platform/log/panic.hpp"
#include "platform/runtime/allocator.hpp"

int main(int argc, char** argv) {
  kal::platform::runtime::tune_allocator();
  kal::log::install_default_panic_report();
  kal::app::run(argc, argv);
}
