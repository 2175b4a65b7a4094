// A receiver unplugged without a word: the session in one network namespace,
// the simulated receiver in another across a veth pair whose far end goes
// down. The connection's user timeout ends the period through an error,
// and the receiver is reached again once it is back.
#include <gtest/gtest.h>

#include <string>

#include "core/amp_remote/session.hpp"
#include "platform/json/json.hpp"
#include "support/amp_simulator.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::core::amp_remote {
namespace {

using platform::json::Json;
using namespace std::chrono_literals;

struct States {
  std::mutex mutex;
  std::vector<bool> connected;
};

class AmpSessionNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new test::NetnsPair;
    if (net_->ready()) entered_ = net_->enter_for_program();
    session::APP.set([](std::string_view name, std::string payload) {
      const Json view = Json::parse(payload);
      if (name != "amp-remote-state" || view.is_null()) return;
      std::lock_guard lock(states_.mutex);
      states_.connected.push_back(view["state"]["connected"].get<bool>());
    });
  }
  static void TearDownTestSuite() {
    session::select(std::nullopt);
    delete net_;
  }
  void SetUp() override {
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!entered_.empty()) GTEST_SKIP() << entered_;
  }
  static std::size_t count(bool connected) {
    std::lock_guard lock(states_.mutex);
    return static_cast<std::size_t>(std::count(states_.connected.begin(), states_.connected.end(), connected));
  }

  static test::NetnsPair* net_;
  static std::string entered_;
  static States states_;
};

test::NetnsPair* AmpSessionNetns::net_ = nullptr;
std::string AmpSessionNetns::entered_;
States AmpSessionNetns::states_;

TEST_F(AmpSessionNetns, AnUnpluggedReceiverEndsItsPeriodByAnError) {
  test::TempDir dir;
  test::LogLines logs;
  test::AmpSimulator sim(dir.path(), "denon", 0, test::NetnsPair::second_ip, net_->in_second({}));
  session::Timings timings;
  timings.retry = 200ms;
  timings.keepalive = 200ms;  // keeps data in flight once the far end is gone
  session::set_timings(timings);
  session::select(Amp{"denon:far", "Salon", Brand::Denon, "AVR", test::NetnsPair::second_ip,
                      static_cast<std::uint16_t>(sim.port())});
  ASSERT_TRUE(sim.wait_for("NSE"));
  ASSERT_TRUE(test::wait_until([] { return count(true) >= 1; }));

  ASSERT_EQ(net_->run_in_second({"/usr/sbin/ip", "link", "set", "kt1", "down"}).status, 0);
  ASSERT_TRUE(test::wait_until([] { return count(false) >= 1; }));
  EXPECT_TRUE(logs.contains("🎛️  Salon : connexion perdue ("));
  EXPECT_FALSE(logs.contains("fermée par l'ampli"));

  ASSERT_EQ(net_->run_in_second({"/usr/sbin/ip", "link", "set", "kt1", "up"}).status, 0);
  ASSERT_TRUE(test::wait_until([] { return count(true) >= 2; }));
}

}  // namespace
}  // namespace kal::core::amp_remote
