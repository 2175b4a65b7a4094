#include "app/startup.hpp"
#include "platform/log/panic.hpp"

int main(int argc, char** argv) {
  kal::log::install_default_panic_report();
  kal::app::run(argc, argv);
}
