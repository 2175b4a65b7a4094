#pragma once
// Library command tests whose commands send events: a stand-in for the window
// (never dereferenced) and the events the import commands' emitter sends,
// recorded in order with their payloads.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/library/catalogue_command_fixture.hpp"
#include "commands/library/import_command.hpp"

namespace kal::test {

class EventCommandTest : public CatalogueCommandTest {
 protected:
  EventCommandTest()
      : CatalogueCommandTest(std::chrono::seconds(60), reinterpret_cast<platform::shell::App*>(app_storage_)) {}
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    CatalogueCommandTest::SetUp();
    commands::library::set_import_emitter_factory(
        [this](platform::shell::App&) -> kal::helper::event::Emitter {
          return [this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), std::move(payload));
          };
        });
  }
  void TearDown() override {
    commands::library::set_import_emitter_factory({});
    CatalogueCommandTest::TearDown();
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;

 private:
  alignas(64) static inline unsigned char app_storage_[64];
};

}  // namespace kal::test
