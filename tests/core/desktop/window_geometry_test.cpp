// When the window state is written: the debounce, compact mode, the close
// request and the snapshot put back at exit. The shell's plug-in is stood in
// for by a saver that counts its calls.
#include "core/window_geometry/window_geometry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/gpu_sentinel/gpu_sentinel.hpp"
#include "platform/shell/shell.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {

namespace geometry = core::window_geometry;
using platform::shell::App;
using platform::shell::WindowEvent;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    geometry::COMPACT.store(false);
    {
      std::lock_guard lock(geometry::NORMAL_SNAPSHOT.mutex);
      geometry::NORMAL_SNAPSHOT.bytes.reset();
    }
    geometry::set_saver([this](App&) -> Result<void> {
      auto written = geometry::write_state_file(*geometry::state_file_path(),
                                                "state " + std::to_string(saves_.load() + 1));
      ++saves_;
      return written;
    });
  }
  void TearDown() override { geometry::set_saver({}); }

  TempDir dir_;
  App app_ = App::detached(nullptr, {});
  std::atomic<int> saves_{0};
};

TEST_F(WindowGeometry, ABurstOfMovesIsWrittenOnce) {
  const auto before = geometry::GENERATION.load();
  for (int i = 0; i < 10; ++i)
    geometry::on_window_event(app_, i % 2 ? WindowEvent::Moved : WindowEvent::Resized);
  EXPECT_EQ(geometry::GENERATION.load(), before + 10);
  // Earlier tickets wake first and find a newer one: once the last has
  // saved, no other save can follow.
  ASSERT_TRUE(wait_until([&] { return saves_.load() >= 1; }));
  EXPECT_EQ(saves_.load(), 1);
  EXPECT_EQ(read_text(*geometry::state_file_path()), "state 1");
}

TEST_F(WindowGeometry, CompactModeTakesNoTicketAndSavesNothing) {
  geometry::COMPACT.store(true);
  const auto before = geometry::GENERATION.load();
  geometry::on_window_event(app_, WindowEvent::Moved);
  geometry::on_window_event(app_, WindowEvent::CloseRequested);
  geometry::save_now(app_);
  EXPECT_EQ(geometry::GENERATION.load(), before);
  EXPECT_EQ(saves_.load(), 0);
  geometry::COMPACT.store(false);
}

TEST_F(WindowGeometry, ACloseRequestRemovesTheGpuMarkerAndSavesAtOnce) {
  core::gpu_sentinel::arm();
  ASSERT_TRUE(core::gpu_sentinel::is_armed());
  geometry::on_window_event(app_, WindowEvent::CloseRequested);
  EXPECT_FALSE(core::gpu_sentinel::is_armed());
  EXPECT_EQ(saves_.load(), 1);
}

TEST_F(WindowGeometry, AtExitTheSnapshotGoesBackOnlyInCompactMode) {
  const auto file = *geometry::state_file_path();
  ASSERT_TRUE(geometry::write_state_file(file, "compact state"));
  {
    std::lock_guard lock(geometry::NORMAL_SNAPSHOT.mutex);
    geometry::NORMAL_SNAPSHOT.bytes = std::string("{\n  \"main\": {}\n}\0bytes", 20);
  }
  geometry::on_exit(app_);  // compact mode off: nothing read or written
  EXPECT_EQ(read_text(file), "compact state");

  geometry::COMPACT.store(true);
  geometry::on_exit(app_);
  EXPECT_EQ(read_text(file), std::string("{\n  \"main\": {}\n}\0bytes", 20));
  // Taken: a second exit writes nothing.
  ASSERT_TRUE(geometry::write_state_file(file, "compact again"));
  geometry::on_exit(app_);
  EXPECT_EQ(read_text(file), "compact again");
  geometry::COMPACT.store(false);
}

}  // namespace
}  // namespace kal::test
