/*
 * Ends the process with a report when an exception is caught by nobody. panic() throws a Panic
 * carrying the caller's place, and the terminate handler recovers it, logs it if the hook is
 * installed, writes it to standard error and exits with 101.
 */
#include "platform/log/panic.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "platform/log/log.hpp"

namespace kal {

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

}  // namespace kal

namespace kal::log {
namespace {

std::atomic<bool> hook_installed{false};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

[[noreturn]] void on_terminate() {
  std::string place = "?:0";
  std::string message = "panique sans message";
  // Rethrowing is how the exception's type is recovered. Panic is caught before its base
  // std::exception, or its place would be lost. A type not listed keeps the default texts.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const Panic& p) {
      place = fmt::format("{}:{}", p.where().file_name(), p.where().line());
      message = p.what();
    } catch (const std::exception& e) {
      message = e.what();
    } catch (const std::string& s) {
      message = s;
    } catch (const char* s) {
      message = s ? s : message;
    } catch (...) {
    }
  }
  // Without the hook only the standard error report below is made.
  if (hook_installed.load()) {
    record(Level::Error, own_target, fmt::format("PANIQUE à {} — {}", place, message));
  }
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  write_all(2, fmt::format("\nthread '{}' panicked at {}:\n{}\n", name, place, message));
  ::_exit(101);
}

}  // namespace

void install_default_panic_report() { std::set_terminate(on_terminate); }

void install_panic_hook() {
  hook_installed.store(true);
  std::set_terminate(on_terminate);
}

}  // namespace kal::log
