// The SSDP advertiser and responder in a network namespace of their own,
// their peers in another one across a veth pair: gssdp-discover finds the
// five targets and sees them withdrawn, a socket client finds the budgets and
// the subnet rule hold, a socket in the group counts the rounds, and another
// program on port 1900 shares it or, not sharing, leaves the announcements on.
#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/network/dlna_command.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "core/dlna_server/ssdp/message.hpp"
#include "core/dlna_server/ssdp/tasks.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "state/app_state.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;
namespace ssdp = core::dlna_server::ssdp;
using namespace std::chrono_literals;

// SetUp stores this as the dlna_port setting and the expected location is built from it, so the
// two cannot drift apart.
constexpr std::uint16_t port = 8200;
// Stored as the dlna_uuid setting before the server starts, so the USNs on the wire can be
// foretold with build_usns.
constexpr const char* uuid = "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e";
// Added to the peer's interface once for the suite; without it the peer could not send from a
// source with an untouched budget.
constexpr const char* second_source = "10.77.0.3";  // another peer of the subnet
const std::string peer_script = KAL_SOURCE_DIR "/tests/core/dlna_server/ssdp_peer.py";

// Empty lines are left out, so a trailing newline does not upset the line counts the tests rely
// on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// A UDP socket on 0.0.0.0:1900, with or without address reuse, in the group.
class PortHolder {
 public:
  explicit PortHolder(bool reuse) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Linux lets two UDP sockets bind the same address and port only if both set this before
    // binding. Leaving it off therefore makes the holder exclusive, whatever the other program
    // asks for.
    if (reuse) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(1900);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind 1900");
    // Joins on the interface of the first namespace, where the test program lives; the searches
    // the peer multicasts across the veth pair arrive there.
    ip_mreq m{};
    ::inet_pton(AF_INET, "239.255.255.250", &m.imr_multiaddr);
    ::inet_pton(AF_INET, NetnsPair::first_ip, &m.imr_interface);
    ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    // Makes a blocked recv fail once the deadline has passed, which is how next comes to return an
    // empty text instead of hanging the test.
    timeval tv{static_cast<time_t>(event_deadline.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~PortHolder() { ::close(fd_); }
  // The next datagram that starts with `prefix`; empty at the deadline.
  std::string next(std::string_view prefix) {
    char buffer[4096];
    // The receive timeout starts anew with each datagram, so steady unrelated traffic could keep
    // the loop going; the count puts an end to that.
    for (int i = 0; i < 1000; ++i) {
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return {};
      std::string text(buffer, static_cast<std::size_t>(n));
      // The server's own NOTIFY messages go to the same group and may come before the awaited
      // text, so other datagrams are dropped.
      if (text.starts_with(prefix)) return text;
    }
    return {};
  }

 private:
  int fd_ = -1;
};

class SsdpNetnsTest : public ::testing::Test {
 protected:
  // Entered before any thread of the runtime exists, so that every thread
  // and socket of the test program lives in the first namespace.
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // A fatal check is not needed here: when the pair is not ready, SetUp skips each test and
    // shows the reason.
    if (!net_->ready() || !net_->enter_first()) return;
    // Gives the peer's end a second address in the same /24, so one peer can act as two sources.
    net_->run_in_second({"/usr/sbin/ip", "addr", "add", std::string(second_source) + "/24", "dev", "kt1"});
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }

  void SetUp() override {
    // The skip returns from SetUp before the pool is opened, a state TearDown has to cope with.
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    state_.dlna_server = std::make_shared<state::DlnaSlot>();
    state_.batch_registry = std::make_shared<state::BatchRegistry>();
    // The settings must be in place before dlna_start, because the tests compare the announced
    // port and uuid with these very values.
    exec(*state_.pool, fmt::format("INSERT INTO settings (key, value) VALUES ('dlna_uuid', '{}'), "
                                   "('dlna_port', '{}'), ('dlna_friendly_name', 'Kal')",
                                   uuid, port));
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is no pool to close and no server to
    // stop.
    if (!state_.pool) return;
    // Covers tests that never call stop and those that a fatal check ended early. The pool is
    // closed last, once the server is down.
    commands::network::stop_at_exit(state_);
    // The timings are installed apart from the state, so the defaults are put back lest a
    // shortened period carry over into the next test.
    ssdp::install_ssdp_tasks();
    state_.pool->close();
  }

  // The tasks are installed before the server starts so that its announcements run with the given
  // timings.
  void start(ssdp::AdvertiserTimings timings = {}) {
    ssdp::install_ssdp_tasks(timings);
    auto status = commands::network::dlna_start(state_);
    ASSERT_TRUE(status) << status.error();
  }
  void stop() {
    auto status = commands::network::dlna_stop(state_);
    ASSERT_TRUE(status) << status.error();
  }
  // Runs the script in the second namespace and waits for it to end, for exchanges whose whole
  // output is checked at once.
  ProcessResult peer(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", peer_script});
    return net_->run_in_second(args);
  }
  // The background form of peer. Python runs with -u because the tests poll the log while the
  // script is running, and buffered output would keep a line such as "joined" from them.
  Service peer_service(std::vector<std::string> args, const fs::path& log) {
    args.insert(args.begin(), {"/usr/bin/python3", "-u", peer_script});
    return Service(net_->in_second(args), {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, log);
  }

  static NetnsPair* net_;
  TempDir dir_;
  state::AppState state_;
};

NetnsPair* SsdpNetnsTest::net_ = nullptr;

// The address is the one of the first namespace, facing the peer; an answer naming another local
// address would fail the comparisons.
const std::string location = fmt::format("http://{}:{}/description.xml", NetnsPair::first_ip, port);

std::vector<std::string> target_types() {
  std::vector<std::string> out;
  for (const auto& t : ssdp::build_usns(uuid)) out.push_back(t.nt);
  return out;
}

TEST_F(SsdpNetnsTest, GssdpDiscoverFindsTheFiveTargetsThenTheirByebyes) {
  const fs::path log = dir_.path() / "discover.log";
  // Started ahead of the server so that it is already listening when the first announcements go
  // out.
  Service discover(net_->in_second({"/usr/bin/gssdp-discover", "-i", "kt1", "-m", "all", "-n", "120"}),
                   {"PATH=/usr/bin:/bin", "HOME=" + dir_.path().string()}, log);
  start();
  // Reads the log afresh on each call, since the tool is still writing to it while wait_until
  // polls.
  const auto count = [&](const std::string& part) {
    const auto text = read_file(log);
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const auto& t : ssdp::build_usns(uuid)) {
    // The run of blanks after "USN:" is the column layout of gssdp-discover's output and has to
    // match exactly.
    EXPECT_TRUE(wait_until([&] { return count("USN:      " + t.usn) > 0; })) << read_file(log);
  }
  EXPECT_GE(count("Location: " + location), 5u) << read_file(log);
  // The server goes first and the tool last, as the tool must still be running to report the five
  // withdrawals.
  stop();
  EXPECT_TRUE(wait_until([&] { return count("unavailable") >= 5; })) << read_file(log);
  discover.stop();
}

TEST_F(SsdpNetnsTest, SearchesAreAnsweredWithinTheBudgets) {
  start();
  // A search gets the five targets in table order, with the address facing the peer.
  const auto answered = lines_of(peer({"search", NetnsPair::first_ip}).out);
  // The peer prints one line per reply, type then location, so comparing whole lists checks order,
  // number and address together.
  std::vector<std::string> expected;
  for (const auto& nt : target_types()) expected.push_back(nt + " " + location);
  EXPECT_EQ(answered, expected);

  // 400 searches at 200 a second from one source: its burst and rate bound the answers.
  const auto flood = peer({"flood", NetnsPair::first_ip, "400", "200", second_source});
  ASSERT_EQ(flood.status, 0) << flood.err;
  // The scan must fill both values, so neither starting value can reach the bounds below.
  int answers = -1;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(flood.out.c_str(), "answers %d seconds %lf", &answers, &seconds), 2) << flood.out;
  EXPECT_GE(answers, 20);
  // The burst of 20, ten more for each second that passed, and 10 to spare. A flood of about two
  // seconds may thus get 20 + 20 + 10 = 50 answers, far below the 400 searches.
  EXPECT_LE(answers, 20 + static_cast<int>(10 * seconds) + 10) << flood.out;

  // A source off the announced subnet gets nothing; one on it gets its answer.
  EXPECT_EQ(peer({"offsubnet", NetnsPair::first_ip, NetnsPair::off_subnet_ip, second_source}).out,
            "off 0 on 1\n");
}

TEST_F(SsdpNetnsTest, TheGroupSeesThreeRoundsThenOnePerPeriodThenTheByebyes) {
  const fs::path log = dir_.path() / "notify.log";
  Service listener = peer_service({"notify", NetnsPair::second_ip, "5"}, log);
  // Multicast is not kept for late joiners, so the server may start only after the listener has
  // reported that it is in the group.
  ASSERT_TRUE(wait_until([&] { return read_file(log).find("joined") != std::string::npos; }))
      << read_file(log);
  // Short pauses bring the burst and two further periods about in little time.
  start({.burst_pause = 300ms, .period = 400ms});
  // Five rounds: the three of the burst and two periods.
  ASSERT_TRUE(wait_until([&] { return lines_of(read_file(log)).size() >= 1 + 5 * 5; })) << read_file(log);
  stop();
  // The listener ends by itself after the byebyes; only then is its log complete enough to read
  // for the last time.
  ASSERT_TRUE(wait_until([&] { return !listener.running(); })) << read_file(log);
  const auto lines = lines_of(read_file(log));
  const auto types = target_types();
  ASSERT_GE(lines.size(), 1u + 5 * 5 + 5);
  // The first line is "joined" and the rest must be whole rounds of five, so a lost or doubled
  // message shows up here.
  ASSERT_EQ((lines.size() - 1) % 5, 0u) << read_file(log);
  // Counts the alive rounds by taking off the byebye group: 31 lines give 30 / 5 - 1 = 5. Another
  // period may pass before stop takes effect, so the number is worked out from the log, not fixed.
  const std::size_t rounds = (lines.size() - 1) / 5 - 1;
  // Runs one past the alive rounds on purpose, as the last group holds the byebyes, with "-" where
  // the location would be.
  for (std::size_t r = 0; r <= rounds; ++r) {
    for (std::size_t i = 0; i < 5; ++i) {
      const bool last = r == rounds;
      EXPECT_EQ(lines[1 + r * 5 + i],
                last ? "byebye " + types[i] + " -" : "alive " + types[i] + " " + location)
          << r << " " << i;
    }
  }
}

TEST_F(SsdpNetnsTest, AProgramSharingPort1900GetsTheSearchesToo) {
  // Takes the port before the server does, so it is the server's bind that has to cope with a port
  // in use.
  PortHolder holder(true);
  start();
  // The search goes to the group because each joined socket gets its own copy of a multicast
  // datagram, whereas a unicast one would reach just one of the sockets sharing the port.
  const auto answered = lines_of(peer({"multicast-search", NetnsPair::second_ip}).out);
  EXPECT_EQ(answered, target_types());
  const auto seen = holder.next("M-SEARCH");
  EXPECT_NE(seen.find("ST: ssdp:all"), std::string::npos) << seen;
}

TEST_F(SsdpNetnsTest, AProgramHoldingPort1900LeavesTheAnnouncementsOn) {
  // Set up before the start so that a warning logged at once is not missed.
  LogLines log;
  PortHolder holder(false);
  const fs::path notify_log = dir_.path() / "notify.log";
  Service listener = peer_service({"notify", NetnsPair::second_ip, "5"}, notify_log);
  ASSERT_TRUE(wait_until([&] { return read_file(notify_log).find("joined") != std::string::npos; }));
  start();
  ASSERT_TRUE(log.wait_for("SSDP listener cannot bind 0.0.0.0:1900", event_deadline));
  // The "joined" line plus one full round shows that the announcements go on without the
  // listener's port.
  ASSERT_TRUE(wait_until([&] { return lines_of(read_file(notify_log)).size() >= 1 + 5; }))
      << read_file(notify_log);
  stop();
  ASSERT_TRUE(wait_until([&] { return !listener.running(); })) << read_file(notify_log);
  // Counted over the whole run, stop included: the failed bind must be reported once, not once per
  // round.
  std::size_t warnings = 0;
  for (const auto& line : log.lines())
    warnings += line.find("SSDP listener cannot bind") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  EXPECT_TRUE(
      log.contains("M-SEARCH responses disabled (NOTIFY alive still active). On Windows, this is usually the "
                   "SSDP Discovery "
                   "service holding the port."));
  EXPECT_NE(read_file(notify_log).find("byebye upnp:rootdevice"), std::string::npos);
}

// Throws because an ASSERT in a helper would only leave the helper; the exception ends the test
// before it works with a missing file.
void make_or_throw(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

TEST_F(SsdpNetnsTest, AGupnpControlPointFindsAndWalksTheServer) {
  // Two albums by two artists, eleven tracks: more than a page of seven.
  const fs::path music = dir_.path() / "music";
  const fs::path cover = music / "a" / "cover.jpg";
  fs::create_directories(music / "a");
  fs::create_directories(music / "b");
  make_or_throw({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32", "-frames:v", "1",
                 cover.string()});
  const std::string roots[] = {music.string()};
  // Puts the temporary music folder among the library roots for the walk. This is set outside the
  // fixture's state, so the test has to undo it itself.
  platform::shell::set_library_roots(roots);
  TrackSeeder seed(*state_.pool);
  const auto lib = seed.library("Maison");
  const auto nina = seed.artist("Nina");
  const auto miles = seed.artist("Miles");
  seed.link_artist(lib, nina);
  seed.link_artist(lib, miles);
  // Only this album gets a cover, which is why the walk must report exactly one.
  const auto first = seed.album(lib, nina, "Premier", cover.string(), (music / "a").string());
  const auto second = seed.album(lib, miles, "Second", std::nullopt, (music / "b").string());
  for (int i = 1; i <= 11; ++i) {
    // Files 1 to 8 go to the first album and 9 to 11 to the second, where i - 8 numbers them 1 to
    // 3. Eight is more than the page of seven, so the first album alone needs a second page.
    const bool in_first = i <= 8;
    const fs::path file = music / (in_first ? "a" : "b") / fmt::format("{:02}.flac", i);
    make_or_throw({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                   fmt::format("sine=frequency={}:duration=0.3", 200 + 40 * i), file.string()});
    seed.track(lib, {.title = fmt::format("T{}", i),
                     .artist_id = in_first ? nina : miles,
                     .album_id = in_first ? first : second,
                     .track_number = in_first ? i : i - 8,
                     .duration = 0.3,
                     .path = file.string()});
    // The size is known only once ffmpeg has written the file, so it is filled in afterwards, in
    // both tables that hold one.
    const auto size = fs::file_size(file);
    exec(*state_.pool, fmt::format("UPDATE library_cache SET file_size = {0} WHERE path = '{1}'; "
                                   "UPDATE library_files SET size = {0} WHERE path = '{1}'",
                                   size, file.string()));
  }
  exec(*state_.pool,
       fmt::format("INSERT INTO library_dirs (library_id, path, name) VALUES ({}, '{}', 'Musique')", lib,
                   music.string()));
  start();
  const auto walked = net_->run_in_second(
      {"/usr/bin/python3", KAL_SOURCE_DIR "/tests/core/dlna_server/gupnp_control_point.py", "kt1",
       NetnsPair::second_ip, std::string("uuid:") + uuid},
      std::chrono::seconds(180));
  // Reset before the first check on the result, so a failing ASSERT cannot leave the roots
  // pointing at a deleted folder.
  platform::shell::set_library_roots(std::span<const std::string>());
  ASSERT_EQ(walked.status, 0) << walked.err << walked.out;
  const auto summary = platform::json::parse(walked.out).value();
  EXPECT_EQ(summary["name"], "Kal");
  ASSERT_EQ(summary["libraries"].size(), 1u) << walked.out;
  const auto& library = summary["libraries"].begin().value();
  // Expected numbers come from the database the server reads, so they follow the seeding above if
  // it changes.
  const auto count = [&](const std::string& sql) { return std::stoi(text_of(*state_.pool, sql)); };
  EXPECT_TRUE(library["title"].is_null());  // one library: its sections at the root
  EXPECT_EQ(summary["libraries"].begin().key(), fmt::format("0/lib/{}", lib));
  EXPECT_EQ(library["albums"], count("SELECT count(*) FROM library_albums"));
  EXPECT_EQ(library["artists"], count("SELECT count(*) FROM library_artists"));
  EXPECT_EQ(library["tracks"], count("SELECT count(*) FROM library_tracks"));
  EXPECT_EQ(library["folder_items"], 11);
  EXPECT_EQ(library["covers"], 1);
  EXPECT_GT(library["media_bytes"].get<long>(), 0);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
