// The media-server commands that ask the network, in the namespace pair:
// minidlna in the second namespace, the program's own DLNA server in the
// first. Discovery without our own server, browsing, a DLNA account probed
// and added, and the reachability check: a UDN stored, a server that moved
// to another address found again, and scripted SSDP answers
// (tests/support/ssdp_fake.py) claiming its UDN that move nothing.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/network/server_command_fixture.hpp"
#include "core/dlna_client/client.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "core/dlna_server/ssdp/tasks.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace client = core::dlna_client::client;
namespace server = commands::network::server_command;
using Json = nlohmann::json;

constexpr const char* minidlna_uuid = "4d696e69-444c-164e-9d41-0000000082b1";
// Handed to our own DLNA server as its identity and written to the dlna_uuid setting by the
// discovery test, so both have to be the same text for the server to be recognised as ours.
constexpr const char* own_uuid = "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d6a";
constexpr const char* moved_ip = "10.77.0.3";
constexpr std::uint16_t own_port = 8201;
constexpr int minidlna_port = 8211;
const std::vector<std::string> path_env = {"PATH=/usr/bin:/bin"};

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which any
// non-ASCII byte would be where char is signed.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Compared as a whole string with what discovery, a probe and the reachability check return, so
// scheme, port and path must match what minidlna announces, character for character.
std::string location_at(const std::string& ip) {
  return fmt::format("http://{}:{}/rootDesc.xml", ip, minidlna_port);
}

// One namespace pair, one minidlna and one server of our own serve the whole suite, since starting
// them is slow and entering the namespace concerns the whole program. The price is shared state: a
// test that stops minidlna or moves its address must put both back before it ends, or the next
// SetUp waits in vain at second_ip.
class ServerNetnsTest : public ServerCommandTest {
 protected:
  // Runs once and cannot skip tests itself, so it leaves a reason in skip_ or failure_ and returns
  // early; SetUp reads them for each test. After an early return the later statics are still null,
  // which the teardown has to bear. The namespace is entered before our own server starts, because
  // a socket belongs to the namespace it was created in.
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // No reason is stored here: SetUp asks ready() again and skips with the pair's own error.
    if (!net_->ready()) return;
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    if (!fs::exists("/usr/sbin/minidlnad")) {
      skip_ = "minidlna is not installed";
      return;
    }
    suite_dir_ = new TempDir;
    const fs::path music = suite_dir_->path() / "music" / "Alpha";
    fs::create_directories(music);
    // Two one-second 440 Hz tones, 01.flac and 02.flac, made from no input file (-n). They give
    // minidlna real tracks to index, so that a container can hold tracks and no folders.
    for (int i = 1; i <= 2; ++i) {
      const auto made = run_process({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2",
                                     (music / fmt::format("0{}.flac", i)).string(), "synth", "1", "sine", "440"},
                                    path_env);
      if (made.status != 0) {
        failure_ = "sox: " + made.err;
        return;
      }
    }
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before minidlna reads it. The interface kt1 is the one readdress() changes, and
    // the fixed uuid lets a restarted minidlna come back as the same server.
    std::ofstream(suite_dir_->path() / "minidlna.conf") << fmt::format(
        "port={}\nnetwork_interface=kt1\nmedia_dir=A,{}\ndb_dir={}\nlog_dir={}\nuuid={}\n"
        "friendly_name=kt-minidlna\ninotify=no\nnotify_interval=60\n",
        minidlna_port, (suite_dir_->path() / "music").string(), (suite_dir_->path() / "db").string(),
        (suite_dir_->path() / "log").string(), minidlna_uuid);
    start_minidlna();

    pool_ = open_program_database(suite_dir_->path() / "own.db");
    core::dlna_server::ssdp::install_ssdp_tasks();
    own_ = new core::dlna_server::DlnaServer(core::dlna_server::DlnaConfig{"kt-own", own_uuid, own_port},
                                             std::make_shared<core::dlna_server::SqliteLibraryProvider>(pool_));
    // Kept as text instead of asserted, so that each test fails in SetUp with the cause.
    if (auto started = own_->start(); !started) failure_ = "own server: " + started.error().display();
  }
  // The order follows who uses what: our own server goes before the pool its library provider
  // reads, minidlna before the directory that holds its database and log, and the namespaces last.
  // After a setup that ended early the pointers are null and deleting them does nothing.
  static void TearDownTestSuite() {
    delete own_;
    stop_minidlna();
    if (pool_) pool_->close();
    pool_.reset();
    delete suite_dir_;
    delete net_;
  }
  // Skips come before the failure check, and both before the wait: without a ready pair or an
  // installed minidlna there is nothing to connect to, and the wait could only run out.
  void SetUp() override {
    ServerCommandTest::SetUp();
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
    // minidlna answers once it has started.
    ASSERT_TRUE(wait_until([] { return client::connect(location_at(NetnsPair::second_ip)).has_value(); }))
        << read_file(suite_dir_->path() / "minidlna.out");
  }
  // Waits for background syncs to end before the base fixture is torn down, as a sync still
  // running could use what the teardown takes away.
  void TearDown() override {
    EXPECT_TRUE(wait_until([] { return server::background_syncs() == 0; }));
    ServerCommandTest::TearDown();
  }

  // Can be called again after stop_minidlna(), on the same configuration and directories. -S keeps
  // minidlna in the foreground, so the process that Service holds is the server itself and
  // stopping it really stops it; -R rebuilds its database at each start.
  static void start_minidlna() {
    minidlna_ = new Service(net_->in_second({"/usr/sbin/minidlnad", "-f", (suite_dir_->path() / "minidlna.conf").string(),
                                             "-P", (suite_dir_->path() / "minidlna.pid").string(), "-S", "-R"}),
                            path_env, suite_dir_->path() / "minidlna.out");
  }
  // Resetting the pointer makes a second call harmless, as when the suite teardown follows a test
  // that had already stopped it.
  static void stop_minidlna() {
    if (minidlna_) minidlna_->stop();
    delete minidlna_;
    minidlna_ = nullptr;
  }
  // Moves the second namespace's address on the first's subnet from `from` to `to`.
  static void readdress(const char* from, const char* to) {
    // The old address is removed before the new one is added, so the interface does not hold both.
    // A failed ASSERT leaves only this function: the caller goes on, with the test marked as
    // failed.
    for (const auto& argv : {std::vector<std::string>{"/usr/sbin/ip", "addr", "del", std::string(from) + "/24", "dev", "kt1"},
                             std::vector<std::string>{"/usr/sbin/ip", "addr", "add", std::string(to) + "/24", "dev", "kt1"}}) {
      const auto r = net_->run_in_second(argv);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // ssdp_fake.py answering from `address` with `location` for a media server claiming minidlna's UDN.
  Service fake(const std::string& address, const std::string& location, int& http_port, bool from_address) {
    const std::string description =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
        "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>Imposteur</friendlyName>"
        "<UDN>uuid:" + std::string(minidlna_uuid) + "</UDN><serviceList><service>"
        "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><controlURL>/cd</controlURL>"
        "</service></serviceList></device></root>";
    // Named after the address, so that two scripts running at once in one test keep separate
    // configurations and logs.
    const fs::path config = dir_.path() / ("fake-" + address + ".json");
    // The extra braces around the answer matter: they make "answers" an array holding one object,
    // where one pair fewer would make it the object itself. Here too the temporary stream closes
    // the file before the script starts.
    std::ofstream(config) << Json{{"answers", {{{"st", "urn:schemas-upnp-org:device:MediaServer:1"},
                                                {"location", location},
                                                {"usn", "uuid:" + std::string(minidlna_uuid)}}}},
                                  {"documents", {{"/desc.xml", {{"type", "text/xml"}, {"body", description}}}}}}
                                 .dump();
    const fs::path log = dir_.path() / ("fake-" + address + ".log");
    std::vector<std::string> argv = {"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/ssdp_fake.py",
                                     "--address", address, "--config", config.string()};
    if (from_address) argv.push_back("--reply-from-address");
    Service started(net_->in_second(argv), path_env, log);
    std::string text;
    // Waits for a whole line, not just some output, so that a half-written "ready" line is not
    // parsed. A script that has died ends the wait early, and its output then appears in the
    // failure below.
    wait_until([&] {
      text = read_file(log);
      return !started.running() || text.find('\n') != std::string::npos;
    });
    int stall = 0;
    // Both numbers must be there for the line to count. A function that returns a value cannot use
    // ASSERT, so a failure is recorded and the caller still gets its Service.
    if (std::sscanf(text.c_str(), "ready %d %d", &http_port, &stall) != 2) ADD_FAILURE() << "ssdp fake: " << text;
    return started;
  }

  static std::size_t count_lines(const LogLines& log, std::string_view part) {
    const auto lines = log.lines();
    return std::ranges::count_if(lines, [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // The command answers with [id, reachable] pairs; sorting them by id keeps the expectations free
  // of the order in which the checks finish.
  std::vector<std::pair<std::int64_t, bool>> check() {
    const std::string got = answer("servers_check", R"({"profilId": 1})");
    auto pairs = Json::parse(got).get<std::vector<std::pair<std::int64_t, bool>>>();
    std::ranges::sort(pairs);
    return pairs;
  }

  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* suite_dir_ = nullptr;
  static inline Service* minidlna_ = nullptr;
  static inline std::shared_ptr<platform::db::Pool> pool_;
  static inline core::dlna_server::DlnaServer* own_ = nullptr;
  // skip_ says what the machine lacks and skips the tests; failure_ says what should have worked
  // and did not, and fails them.
  static inline std::string skip_, failure_;
};

TEST_F(ServerNetnsTest, DiscoverLeavesOurOwnServerOut) {
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& f : Json::parse(answer("server_discover"))) out.push_back(f["name"]);
    return out;
  };
  const auto has = [](const std::vector<std::string>& list, const char* name) {
    return std::ranges::find(list, name) != list.end();
  };
  struct Case {
    std::string setting;  // "" for none
    bool own_listed;
  };
  // Without the setting nothing marks the server as ours, so it is listed: this shows that it can
  // be discovered, and that its absence in the next two cases comes from the filter. The
  // upper-case case requires the comparison to ignore letter case.
  for (const Case& c : {Case{"", true}, Case{own_uuid, false}, Case{upper(own_uuid), false}}) {
    sql("DELETE FROM settings WHERE key = 'dlna_uuid'");
    if (!c.setting.empty()) sql("INSERT INTO settings (key, value) VALUES ('dlna_uuid', '" + c.setting + "')");
    std::vector<std::string> found;
    // A single round may miss an answer, so discovery is repeated. Where our own server must be
    // absent, the wait ends on minidlna alone, and the absence is then read from that same list.
    wait_until([&] {
      found = names();
      return has(found, "kt-minidlna") && (!c.own_listed || has(found, "kt-own"));
    });
    EXPECT_TRUE(has(found, "kt-minidlna")) << c.setting;
    EXPECT_EQ(has(found, "kt-own"), c.own_listed) << c.setting;
  }
  const auto listed = Json::parse(answer("server_discover"));
  const auto minidlna = std::ranges::find_if(listed, [](const Json& f) { return f["name"] == "kt-minidlna"; });
  ASSERT_NE(minidlna, listed.end());
  EXPECT_EQ((*minidlna)["id"], std::string("uuid:") + minidlna_uuid);
  EXPECT_EQ((*minidlna)["location"], location_at(NetnsPair::second_ip));
  EXPECT_EQ(minidlna->size(), 4u) << "id, name, model, location; never the sender";
}

TEST_F(ServerNetnsTest, BrowseAProbeAndAnAdd) {
  const std::string url = location_at(NetnsPair::second_ip);
  const auto root = Json::parse(answer("server_browse", R"({"url": ")" + url + R"(", "objectId": "0"})"));
  ASSERT_TRUE(root.is_array() && !root.empty()) << root;
  const auto music = std::ranges::find_if(root, [](const Json& f) { return f["id"] == "1"; });
  ASSERT_NE(music, root.end()) << root;
  EXPECT_TRUE((*music)["children"].is_number());
  // "All Music" holds tracks only.
  const auto under = Json::parse(answer("server_browse", R"({"url": ")" + url + R"(", "objectId": "1"})"));
  const auto all = std::ranges::find_if(under, [](const Json& f) { return f["name"] == "All Music"; });
  ASSERT_NE(all, under.end()) << under;
  // The tracks made for the suite are in this container, so an empty array shows that browsing
  // returns folders and leaves tracks out.
  EXPECT_EQ(answer("server_browse", R"({"url": ")" + url + R"(", "objectId": ")" + (*all)["id"].get<std::string>() +
                                        R"("})"),
            "[]");

  // A DLNA server is named by itself, whatever its type; its UDN is stored.
  const std::string address = fmt::format("{}:{}", NetnsPair::second_ip, minidlna_port);
  // The address is given as host:port, without scheme or path; the probe must answer with the full
  // description URL.
  const auto probe = Json::parse(answer("server_probe", R"({"kind": "dlna", "url": ")" + address + R"(", "username": ""})"));
  EXPECT_EQ(probe["name"], "kt-minidlna") << probe;
  EXPECT_EQ(probe["url"], url);
  EXPECT_EQ(probe["folders"].size(), root.size());
  const auto added = Json::parse(answer(
      "server_add", R"({"profilId": 1, "kind": "DLNA", "url": ")" + address + R"(", "username": "", "folderIds": ["1"]})"));
  EXPECT_EQ(added["kind"], "dlna") << added;
  EXPECT_EQ(added["name"], "kt-minidlna");
  EXPECT_EQ(added["device_id"], std::string("uuid:") + minidlna_uuid);
  EXPECT_EQ(added["libraries"].size(), 1u);
}

TEST_F(ServerNetnsTest, ServersCheckFindsAMovedServerAndOnlyIt) {
  LogLines log;
  const std::string at_second = location_at(NetnsPair::second_ip);
  const std::string udn = std::string("uuid:") + minidlna_uuid;
  // Three cases in one call: account 1 answers and has no UDN yet, account 2 answers at the same
  // URL but has another UDN stored, and account 3 points to a port where nothing is expected to
  // answer.
  sql("INSERT INTO media_servers (id, profil_id, kind, name, url, username, device_id) VALUES "
      "(1, 1, 'dlna', 'A', '" + at_second + "', '', NULL), (2, 1, 'dlna', 'B', '" + at_second + "', 'b', 'uuid:autre'),"
      "(3, 1, 'dlna', 'C', 'http://10.77.0.2:1/x.xml', '', NULL)");
  using Pairs = std::vector<std::pair<std::int64_t, bool>>;
  EXPECT_EQ(check(), (Pairs{{1, true}, {2, true}, {3, false}}));
  EXPECT_EQ(value("SELECT group_concat(coalesce(device_id, '-'), ' ') FROM (SELECT device_id FROM media_servers "
                  "ORDER BY id)"),
            udn + " uuid:autre -") << "a UDN is stored where none was, never replaced";
  // Account 1 stays because it now holds minidlna's real UDN, the key by which a moved server is
  // looked for.
  sql("DELETE FROM media_servers WHERE id <> 1");

  // minidlna gone; two scripted answers claim its UDN: one from off the
  // subnet, one naming another host than its sender.
  stop_minidlna();
  int off_port = 0, named_port = 0;
  // The order matters: the second script's location needs the HTTP port the first one reports.
  // That location leads to a description that really is served, so refusing it has to rest on the
  // host differing from the sender, not on a dead link.
  Service off = fake(NetnsPair::off_subnet_ip, "{http}/desc.xml", off_port, true);
  Service named = fake(NetnsPair::second_ip, fmt::format("http://{}:{}/desc.xml", NetnsPair::off_subnet_ip, off_port),
                       named_port, false);
  // The off-subnet claim is heard (and described)...
  ASSERT_TRUE(wait_until([&] {
    // Without this proof that the claim reaches discovery, the check below would also pass if the
    // answer had simply been lost.
    const auto found = client::discover(std::chrono::seconds(2));
    return std::ranges::any_of(found, [&](const client::Found& f) {
      return f.id == udn && f.sender == *core::network_player::parse_ipv4(NetnsPair::off_subnet_ip);
    });
  }));
  // ...and moves nothing.
  EXPECT_EQ(check(), (Pairs{{1, false}}));
  EXPECT_EQ(value("SELECT url FROM media_servers WHERE id = 1"), at_second);
  EXPECT_FALSE(log.contains("retrouvé"));
  off.stop();
  named.stop();

  // minidlna back with the same UDN at another address of the second namespace.
  readdress(NetnsPair::second_ip, moved_ip);
  start_minidlna();
  const std::string at_moved = location_at(moved_ip);
  // Kept in a variable and asserted only at the very end: an ASSERT here would leave the test with
  // the address still moved and break the tests that follow.
  const bool back = wait_until([&] { return client::connect(at_moved).has_value(); });
  if (back) {
    EXPECT_EQ(check(), (Pairs{{1, true}}));
    EXPECT_EQ(value("SELECT url FROM media_servers WHERE id = 1"), at_moved);
    // The second check finds the server at its stored URL, so it must not report a move again; the
    // log count below stays at one.
    EXPECT_EQ(check(), (Pairs{{1, true}}));
    EXPECT_EQ(count_lines(log, fmt::format("📡 Serveur DLNA 1 retrouvé à {}", at_moved)), 1u);
  }
  stop_minidlna();
  readdress(moved_ip, NetnsPair::second_ip);
  start_minidlna();
  ASSERT_TRUE(back) << read_file(suite_dir_->path() / "minidlna.out");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
