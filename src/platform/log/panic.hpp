#pragma once
// Panics: a stop of the process on a broken invariant. An uncaught exception on
// the main thread or a raw thread ends the process with the panic report and
// status 101; task wrappers catch exceptions before they get there.
#include <exception>
#include <source_location>
#include <string>

namespace kal {

class Panic : public std::exception {
 public:
  Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

// Throws a Panic carrying the caller's place.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

}  // namespace kal

namespace kal::log {

// The default report: "thread '<name>' panicked at <place>:" and the message
// on standard error, then exit status 101. Installed at process entry.
void install_default_panic_report();

// Puts the log's panic line ("PANIQUE à <place> — <message>") in front of the
// previous report. Called by init_logger once the log file is open.
void install_panic_hook();

}  // namespace kal::log
