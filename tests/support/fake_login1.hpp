#pragma once
// A stand-in of login1's manager on a private bus (the test's system bus):
// Inhibit hands out the write end of a new pipe and keeps the read end, so
// a lock is released when that end sees EOF; PrepareForSleep is sent on
// demand. Link kal_test_window.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_dbus_service.hpp"

namespace kal::test {

class FakeLogin1 {
 public:
  explicit FakeLogin1(const std::string& bus_address);
  ~FakeLogin1();
  FakeLogin1(const FakeLogin1&) = delete;
  FakeLogin1& operator=(const FakeLogin1&) = delete;

  FakeDbusService& service() { return service_; }
  std::size_t inhibits() const { return service_.calls("Inhibit").size(); }
  // The texts of Inhibit call `i`: what, who, why, mode.
  std::vector<std::string> texts(std::size_t i) const;
  // Waits until the lock of call `i` is released (EOF), at most the event deadline.
  bool released(std::size_t i);
  // The lock of call `i` is still held now.
  bool held(std::size_t i);
  void prepare_for_sleep(bool sleeping);

 private:
  // The read end of call `i`, once its reply's pipe is made; -1 after the deadline.
  int read_end(std::size_t i);

  FakeDbusService service_;
  mutable std::mutex mutex_;
  std::vector<int> read_ends_;
};

}  // namespace kal::test
