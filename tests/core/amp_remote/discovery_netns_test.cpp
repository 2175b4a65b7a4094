// Amplifier discovery across a network namespace pair: in the second, an
// Onkyo responder answering every eISCP query, and UPnP descriptions of a
// Marantz and a Yamaha receiver and of a plain renderer
// (tests/support/ssdp_fake.py).
#include "core/amp_remote/discovery.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <fstream>
#include <string>

#include "platform/json/json.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/renderer_description.hpp"
#include "support/service.hpp"

namespace kal::core::amp_remote {
namespace {

namespace fs = std::filesystem;
using test::NetnsPair;

using Json = platform::json::Json;

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Starts both fakes once for all tests of the suite. Setup only records why it could not go on, in
// skip_ or failure_, and SetUp() turns that into a skip or a failure for each test.
class AmpDiscoveryNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // Returning early leaves the remaining pointers null, which TearDownTestSuite() allows for.
    if (!net_->ready()) return;
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    dir_ = new test::TempDir;
    const std::string env = "PATH=/usr/bin:/bin";
    responder_log_ = new fs::path(dir_->path() / "eiscp.log");
    // The name and the identifier are padded with spaces on purpose; the expected Amp has them
    // trimmed.
    responder_ = new test::Service(
        net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/eiscp_responder.py", " TX-SIM ",
                         "60200", " 0009B0AABBCC "}),
        {env}, *responder_log_);
    const fs::path config = dir_->path() / "fake.json";
    const char* st = "urn:schemas-upnp-org:device:MediaRenderer:1";
    // Two descriptions name makers that discovery knows. The third must be left out of the result
    // although it answers the same search.
    Json documents = Json::object();
    documents["/marantz.xml"] = {{"type", "text/xml"},
                                 {"body", test::renderer_description("uuid:m-1", "amp B", "Marantz", "SR6015")}};
    documents["/yamaha.xml"] = {
        {"type", "text/xml"},
        {"body", test::renderer_description("uuid:y-1", "Amp a", "Yamaha Corporation", "RX-V6A")}};
    documents["/plain.xml"] = {{"type", "text/xml"},
                               {"body", test::renderer_description("uuid:p-1", "Plain", "Kal Test", "Fake")}};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the fake that reads it is started.
    std::ofstream(config) << Json{{"answers",
                                   {{{"st", st}, {"location", "{http}/marantz.xml"}, {"usn", "uuid:m-1"}},
                                    {{"st", st}, {"location", "{http}/yamaha.xml"}, {"usn", "uuid:y-1"}},
                                    {{"st", st}, {"location", "{http}/plain.xml"}, {"usn", "uuid:p-1"}}}},
                                  {"documents", documents}}
                                 .dump();
    fake_log_ = new fs::path(dir_->path() / "fake.log");
    fake_ = new test::Service(net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/ssdp_fake.py",
                                               "--address", NetnsPair::second_ip, "--config", config.string()}),
                              {env}, *fake_log_);
    // The first full line in a log shows that its process is running. Python runs with -u so that
    // this line is not held in a buffer. Without the wait, a search could be sent before anyone
    // listens.
    for (const auto* log : {responder_log_, fake_log_})
      if (!test::wait_until([&] { return test::read_file(*log).find('\n') != std::string::npos; }))
        failure_ = "a fake did not start: " + test::read_file(*log);
  }
  // Services are stopped before the directory holding their logs and config is deleted, and the
  // network pair goes last because the services run inside it. Only the stop() calls need a check,
  // as deleting null does nothing.
  static void TearDownTestSuite() {
    if (fake_) fake_->stop();
    if (responder_) responder_->stop();
    delete fake_;
    delete responder_;
    delete fake_log_;
    delete responder_log_;
    delete dir_;
    delete net_;
  }
  // A missing namespace or permission to enter it skips the test, while a fake that did not start
  // fails it. net_ is read first because the other two are only filled once it is ready.
  void SetUp() override {
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  // Static, since the suite functions have no fixture object, and pointers, so that setup decides
  // when each one is built and teardown in which order they go.
  static inline NetnsPair* net_ = nullptr;
  static inline std::string skip_, failure_;
  static inline test::TempDir* dir_ = nullptr;
  static inline test::Service* responder_ = nullptr;
  static inline test::Service* fake_ = nullptr;
  static inline fs::path* responder_log_ = nullptr;
  static inline fs::path* fake_log_ = nullptr;
};

TEST_F(AmpDiscoveryNetns, OneEntryPerIdSortedByName) {
  const auto found = discovery::discover_amps(std::chrono::seconds(2));
  // The port 60200 is the one given to the responder on its command line, so it must come from the
  // answer and not from a default.
  const Amp onkyo{"onkyo:0009B0AABBCC", "TX-SIM", Brand::Onkyo, "TX-SIM", NetnsPair::second_ip, 60200};
  const Amp yamaha{"yamaha:y-1", "Amp a", Brand::Yamaha, "RX-V6A", NetnsPair::second_ip, 80};
  const Amp marantz{"denon:m-1", "amp B", Brand::Denon, "SR6015", NetnsPair::second_ip, 23};
  // The order ignores letter case. By byte value "TX-SIM" would come before "amp B", as capitals
  // sort before small letters. The responder answers several queries, yet its id appears once.
  EXPECT_EQ(found, (std::vector<Amp>{yamaha, marantz, onkyo}));
  // The sweep reached the receiver's own address with both units.
  const std::string log = test::read_file(*responder_log_);
  // At least one, not exactly one, because a query may be repeated during the search.
  EXPECT_GE(count_of(log, fmt::format("query x {}", NetnsPair::second_ip)), 1U) << log;
  EXPECT_GE(count_of(log, fmt::format("query p {}", NetnsPair::second_ip)), 1U) << log;
}

// The raw search does not merge answers: the single responder gives four or more entries with the
// same id. Reducing them to one per id is left to discover_amps(), as the test above shows.
TEST_F(AmpDiscoveryNetns, TheEiscpSearchKeepsEveryAnswer) {
  const auto found = discovery::onkyo_search(std::chrono::milliseconds(500));
  ASSERT_GE(found.size(), 4U);
  for (const auto& amp : found) EXPECT_EQ(amp.id, "onkyo:0009B0AABBCC");
}

}  // namespace
}  // namespace kal::core::amp_remote
