#pragma once
// A private X server for one test program: Xvfb on a free display, found
// with -displayfd, a 1600 × 1000 × 24 screen, no TCP.
#include <filesystem>
#include <string>

#include "support/service.hpp"

namespace kal::test {

class Xvfb {
 public:
  // Starts the server, logging to `log`; throws when it gives no display
  // within the event deadline.
  explicit Xvfb(const std::filesystem::path& log);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"

 private:
  Service server_;
  std::string display_;
};

}  // namespace kal::test
