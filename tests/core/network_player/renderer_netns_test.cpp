// The control point in a network namespace, its renderers in another one
// across a veth pair: gmediarender (its output written to a file) is found,
// asked for its formats and made to play FLAC files served by the test; a
// scripted SSDP device (tests/support/ssdp_fake.py) stands in for Sonos
// players and for a description server that never answers.
#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/network_player/control.hpp"
#include "core/network_player/didl.hpp"
#include "core/network_player/search.hpp"
#include "core/network_player/sonos.hpp"
#include "platform/http/file_responder.hpp"
#include "platform/http/server.hpp"
#include "support/gmediarender.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace np = core::network_player;
using Clock = std::chrono::steady_clock;

// Drives renderer discovery, the Controller and the Sonos coordinator lookup against real and
// scripted devices over a network. The suite setup enters the first namespace, makes the tracks
// with their decodes, serves them over HTTP, then starts gmediarender and the fake device in the
// second namespace. A stage that cannot go on leaves a skip reason or a failure text, which SetUp
// turns into the result of the test. The tests share one gmediarender with its log and its OUT
// file, so a test that reads them has to tell its own traces from earlier ones.
constexpr const char* renderer_uuid = "3f1b2c4d-0000-4000-8000-000000000001";
constexpr const char* filtered_uuid = "3f1b2c4d-0000-4000-8000-000000000002";
// Sonos identifiers are kept bare here, as the fake's configuration wants them. Discovery reports
// them wrapped: RINCON_000E58A0B1C201400 is found as uuid:RINCON_000E58A0B1C201400_MR.
constexpr const char* member_uuid = "RINCON_000E58A0B1C201400";
constexpr const char* solo_uuid = "RINCON_000E58A0B1C201401";
constexpr const char* gmr_port = "49494";
// The mime-filter test runs a second gmediarender beside the shared one in the same namespace,
// hence a port and a UUID of its own.
constexpr const char* filtered_port = "49495";
constexpr const char* path_env = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";

// No real search or description takes this long; a wait past it is one
// that does not end.
constexpr auto never = std::chrono::seconds(30);

std::string location_of(const char* port) { return gmediarender_location(port); }
std::string control_url(const char* port, const char* service) { return gmediarender_control_url(port, service); }

// A stereo 44.1 kHz 16-bit FLAC of `seconds` made by sox, and its decode.
std::string tone_flac(const fs::path& file, double seconds, int hz) {
  // One frequency per channel, the second a fifth above the first: 440 gives 440 and 660 Hz, so
  // swapped or merged channels change the samples. Multiplying before dividing keeps the integer
  // result exact for even values.
  return make_flac(file, {fmt::format("{}", seconds), "sine", std::to_string(hz), "sine", std::to_string(hz * 3 / 2)});
}

// The shared objects are static raw pointers, built in order. A setup that stops halfway leaves
// the later ones null, and the teardown relies on that.
class RendererNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new NetnsPair;
    // No text is stored in this case: SetUp asks the pair itself for its error.
    if (!net_->ready()) return;
    // Comes before the media server starts, because that server binds an address of the namespace
    // pair.
    skip_ = net_->enter_for_program();
    if (!skip_.empty()) return;
    if (!fs::exists("/usr/bin/gmediarender")) {
      skip_ = "gmediarender is not installed";
      return;
    }
    dir_ = new TempDir;
    const fs::path& dir = dir_->path();
    // Two short tracks for the hand-over from one to the next, and one of 8 s that leaves time to
    // pause and seek while it plays.
    music_ = new Music{tone_flac(dir / "a.flac", 2, 440), tone_flac(dir / "b.flac", 2, 330),
                       tone_flac(dir / "long.flac", 8, 550)};

    platform::http::Options options;
    options.address = NetnsPair::first_ip;
    // The handler keeps its own copy of the directory, since it goes on answering after this
    // function has returned.
    auto server = platform::http::Server::start(options, [dir = dir.string()](const platform::http::Request& r) {
      for (const char* name : {"/a.flac", "/b.flac", "/long.flac"}) {
        // Exact names only: OUT, the logs and the configuration lie in the same directory and get
        // a 404.
        if (r.target == name) return platform::http::serve_file(r, dir + name);
      }
      return platform::http::empty_response(404);
    });
    if (!server) {
      skip_ = "no media server: " + server.error();
      return;
    }
    // Ownership passes to the raw pointer, which the suite teardown stops and deletes.
    media_ = server->release();

    gmr_ = new Gmediarender;
    if (!gmr_->start(*net_, dir, gmr_port, renderer_uuid, "kt-renderer", gmediarender_audio_pipe(dir / "OUT"))) {
      // A renderer that is installed but does not start makes the tests fail, where one that is
      // not installed makes them skip.
      failure_ = "gmediarender did not start: " + read_file(gmr_->log);
      return;
    }
    start_fake();
  }

  // The Sonos member (grouped under gmediarender), a standalone player, and
  // a MediaRenderer whose description never comes. It shares the SSDP port
  // with the renderers of its namespace (all bind it with SO_REUSEADDR).
  static void start_fake() {
    const fs::path config = dir_->path() / "fake.json";
    // Doubled braces come out single, so {stall} and {http} reach the file as placeholders for the
    // script, whose ports are not known before it runs, while {0} to {3} are filled in here. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // script is started.
    std::ofstream(config) << fmt::format(
        R"({{"answers": [{{"st": "urn:schemas-upnp-org:device:MediaRenderer:1", "location": "{{stall}}/stalled.xml"}}],
 "sonos": [{{"uuid": "{0}", "room": "Salon", "coordinator": "{2}",
             "members": [{{"uuid": "{0}", "location": "{{http}}/{0}/xml/device_description.xml"}},
                         {{"uuid": "{2}", "location": "{3}"}}]}},
           {{"uuid": "{1}", "room": "Cuisine"}}]}})",
        member_uuid, solo_uuid, renderer_uuid, location_of(gmr_port));
    fake_log_ = new fs::path(dir_->path() / "fake.log");
    // Python's -u turns output buffering off, so the ready line reaches the log as soon as it is
    // printed.
    fake_ = new Service(net_->in_second({"/usr/bin/python3", "-u", KAL_SOURCE_DIR "/tests/support/ssdp_fake.py",
                                         "--address", NetnsPair::second_ip, "--config", config.string()}),
                        {path_env}, *fake_log_);
    std::string log;
    const bool ready = wait_until([&] {
      log = read_file(*fake_log_);
      // Waiting for the newline keeps a half-written port number from being parsed. An exit of the
      // script ends the wait as well, without using up the deadline.
      return !fake_->running() || log.find('\n') != std::string::npos;
    });
    int http = 0, stall = 0;
    // "ready 40123 40124" gives http 40123 and stall 40124. A first line of another form yields
    // fewer than two numbers, and the log becomes the failure text.
    if (!ready || std::sscanf(log.c_str(), "ready %d %d", &http, &stall) != 2) {
      failure_ = "the SSDP fake did not start: " + log;
      return;
    }
    fake_http_ = fmt::format("http://{}:{}", NetnsPair::second_ip, http);
  }

  static void TearDownTestSuite() {
    // The processes and the server stop before the directory and the namespaces they use are
    // deleted. The tests for null cover a setup that ended early; deleting a null pointer does
    // nothing.
    if (fake_) fake_->stop();
    if (gmr_) gmr_->service.stop();
    if (media_) media_->stop(std::chrono::seconds(2));
    delete fake_;
    delete gmr_;
    delete media_;
    delete music_;
    delete fake_log_;
    delete dir_;
    delete net_;
  }

  void SetUp() override {
    // Asked first, because a pair that is not ready leaves skip_ and failure_ empty and the later
    // checks would let the test run.
    if (!net_->ready()) GTEST_SKIP() << net_->error();
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  // Takes the name without its slash: a.flac is requested as /a.flac, which is the form the
  // handler compares.
  static std::string media_url(const char* name) {
    return fmt::format("http://{}:{}/{}", NetnsPair::first_ip, media_->port(), name);
  }
  static std::string fake_log() { return read_file(*fake_log_); }

  struct Music {
    std::string a, b, long_track;  // s16le decodes
  };

  static inline NetnsPair* net_ = nullptr;
  static inline TempDir* dir_ = nullptr;
  static inline Music* music_ = nullptr;
  static inline platform::http::Server* media_ = nullptr;
  static inline Gmediarender* gmr_ = nullptr;
  static inline Service* fake_ = nullptr;
  static inline fs::path* fake_log_ = nullptr;
  static inline std::string fake_http_;
  // At most one of the two is set, since the setup ends at the first trouble.
  static inline std::string skip_, failure_;
};

TEST_F(RendererNetnsTest, DiscoveryFindsTheRendererAndTheSonosPlayersAndGivesUpASilentDescription) {
  // gssdp-discover searches from the same namespace meanwhile.
  auto gssdp = std::async(std::launch::async, [] {
    // A search by an independent client, whose answer is compared at the end with the location
    // that discover reported.
    return run_process({"/usr/bin/gssdp-discover", "-i", "kt0", "-n", "3", "-t",
                        "urn:schemas-upnp-org:device:MediaRenderer:1"},
                       {path_env});
  });
  const auto started = Clock::now();
  const auto found = np::discovery::discover(std::chrono::seconds(3));
  const auto took = Clock::now() - started;

  std::vector<std::string> ids;
  for (const auto& r : found) ids.push_back(r.id);
  // By lower-cased name: Cuisine, kt-renderer, Salon.
  ASSERT_EQ(ids, (std::vector<std::string>{fmt::format("uuid:{}_MR", solo_uuid), std::string("uuid:") + renderer_uuid,
                                           fmt::format("uuid:{}_MR", member_uuid)}))
      << fake_log();
  // Fixed indexes hold because the assertion on the ids has already ended the test for another
  // count or order. The device that never sends its description is not among the three.
  const auto& gmr = found[1];
  EXPECT_EQ(gmr.name, "kt-renderer");
  EXPECT_EQ(gmr.model, "gmediarender");
  EXPECT_EQ(np::ipv4_text(gmr.ip), NetnsPair::second_ip);
  EXPECT_EQ(gmr.location, location_of(gmr_port));
  EXPECT_EQ(gmr.av_transport_url, control_url(gmr_port, "rendertransport1"));
  EXPECT_EQ(gmr.rendering_control_url, control_url(gmr_port, "rendercontrol1"));
  EXPECT_EQ(gmr.connection_manager_url, control_url(gmr_port, "renderconnmgr1"));
  EXPECT_EQ(gmr.icon_url, fmt::format("http://{}:{}/upnp/grender-128x128.png", NetnsPair::second_ip, gmr_port));
  // Null tells a plain UPnP renderer from a Sonos player, which has this service.
  EXPECT_EQ(gmr.zone_group_topology_url, std::nullopt);

  const auto& member = found[2];
  EXPECT_EQ(member.name, "Salon");
  EXPECT_EQ(member.manufacturer, "Sonos, Inc.");
  EXPECT_EQ(member.location, fmt::format("{}/{}/xml/device_description.xml", fake_http_, member_uuid));
  EXPECT_EQ(member.zone_group_topology_url, fmt::format("{}/{}/ZoneGroupTopology/Control", fake_http_, member_uuid));
  EXPECT_EQ(member.av_transport_url,
            fmt::format("{}/{}/MediaRenderer/AVTransport/Control", fake_http_, member_uuid));
  EXPECT_EQ(found[0].name, "Cuisine");

  // The silent description server was reached, and given up.
  EXPECT_NE(fake_log().find(fmt::format("stall accepted {}", NetnsPair::first_ip)), std::string::npos)
      << fake_log();
  EXPECT_LT(took, never);

  const auto seen = gssdp.get();
  const std::string usn = fmt::format("uuid:{}::urn:schemas-upnp-org:device:MediaRenderer:1", renderer_uuid);
  const auto at = seen.out.find(usn);
  ASSERT_NE(at, std::string::npos) << seen.out << seen.err;
  // The text starts inside the line that holds the USN: the first getline uses up the rest of that
  // line, the second reads the one below it, where the location stands.
  std::istringstream after(seen.out.substr(at));
  std::string line;
  std::getline(after, line);
  std::getline(after, line);
  EXPECT_EQ(line, "  Location: " + gmr.location);
}

TEST_F(RendererNetnsTest, FetchTakesOnlyAnAddressOfALocalSubnet) {
  const std::string path = fmt::format("/{}/xml/device_description.xml", member_uuid);
  const auto member = np::discovery::fetch(fake_http_ + path);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->id, fmt::format("uuid:{}_MR", member_uuid));
  EXPECT_EQ(member->name, "Salon");
  // The same document at the second namespace's other address, which the
  // first reaches through its route but which lies on no local subnet.
  const std::string off = fmt::format("http://{}:{}{}", NetnsPair::off_subnet_ip,
                                      fake_http_.substr(fake_http_.rfind(':') + 1), path);
  // A plain client gets the document first. This proves that the address can be reached, so the
  // refusal below comes from fetch and not from a dead route.
  const auto reached = np::control::make_client(std::chrono::seconds(10), 1 << 20).get(off);
  ASSERT_TRUE(reached) << reached.error().text;
  EXPECT_EQ(reached->status, 200);
  EXPECT_EQ(np::discovery::fetch(off), std::nullopt);
}

TEST_F(RendererNetnsTest, SinkProtocolsFollowTheMimeFilterAndAStoppedRendererFailsTransport) {
  const auto sinks = np::Controller(gmr_->renderer).sink_protocols();
  ASSERT_TRUE(sinks) << sinks.error().text;
  // The unfiltered renderer offers FLAC, so its absence from the second list is the filter's
  // doing.
  EXPECT_NE(std::ranges::find(*sinks, "http-get:*:audio/x-flac:*"), sinks->end());

  Gmediarender filtered;
  ASSERT_TRUE(filtered.start(*net_, dir_->path(), filtered_port, filtered_uuid, "kt-filtered",
                             {"--gstout-audiosink=fakesink", "--mime-filter", "-audio/x-flac"}))
      << read_file(filtered.log);
  const auto described = np::discovery::fetch(location_of(filtered_port));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->connection_manager_url, control_url(filtered_port, "renderconnmgr1"));
  const np::Controller controller(*described);
  const auto without = controller.sink_protocols();
  ASSERT_TRUE(without) << without.error().text;
  // The loop below would pass over an empty list without checking anything.
  EXPECT_FALSE(without->empty());
  for (const auto& entry : *without) EXPECT_EQ(entry.find("audio/x-flac"), std::string::npos) << entry;

  // The controller still holds the addresses read while the renderer ran, so Play goes to a port
  // where nothing listens: an error of the transport, not a fault sent by a device.
  filtered.service.stop();
  const auto play = controller.play();
  ASSERT_FALSE(play);
  EXPECT_EQ(play.error().kind, np::control::ErrorKind::transport);
  EXPECT_TRUE(play.error().text.starts_with("Play : ")) << play.error().text;
}

TEST_F(RendererNetnsTest, AnUnknownActionIsRefusedWithTheRenderersFault) {
  const auto client = np::control::make_client(np::control::controller_timeout, np::control::answer_cap);
  // Called below the Controller, as the action name is made up. The service address and type are
  // real, so the refusal concerns the action alone.
  const auto r = np::control::call(client, gmr_->renderer.av_transport_url, np::control::av_transport,
                                   "KalFrobnicate", {{"InstanceID", "0"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, np::control::ErrorKind::fault);
  // Two codes stand in the text: 500 is the HTTP status of the answer, 501 the UPnP error inside
  // its SOAP fault.
  EXPECT_EQ(r.error().text, "KalFrobnicate refusé (500 Internal Server Error) : 501 Action Failed");
}

TEST_F(RendererNetnsTest, AControlURLThatNeverAnswersGivesAnErrorNamingTheAction) {
  // Listening without accepting: the kernel completes the connection, no
  // byte ever comes back.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname reads it back,
  // in network byte order, for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, NetnsPair::first_ip, &address.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);

  // Built by hand with the transport address alone, since no description exists for this listener.
  np::Renderer silent;
  silent.id = "uuid:silent";
  silent.av_transport_url = fmt::format("http://{}:{}/ctl", NetnsPair::first_ip, ntohs(address.sin_port));
  const auto started = Clock::now();
  const auto r = np::Controller(silent).seek(2);
  const auto took = Clock::now() - started;
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Seek : ")) << r.error().text;
  EXPECT_LT(took, never);
}

TEST_F(RendererNetnsTest, TheRendererPlaysTracksBackToBackPausesSeeksAndSetsItsVolume) {
  const np::Controller controller(gmr_->renderer);
  const fs::path out = dir_->path() / "OUT";
  const auto meta = [](const char* title, double seconds) {
    np::didl::TrackMeta m;
    m.title = title;
    m.duration = seconds;
    m.sample_rate = 44100;
    m.bits_per_sample = 16;
    m.channels = 2;
    return m;
  };
  // A poll that fails gives an empty string, which equals none of the states waited for.
  const auto state = [&] { return controller.transport_state().value_or(""); };
  // The log is shared with earlier tests, so the search for PLAYING starts at its present end.
  const std::size_t log_from = read_file(gmr_->log).size();
  // A short track can be over between two polls of the state: the
  // renderer's own log tells that it played.
  const auto playing = [&] {
    return state() == "PLAYING" ||
           read_file(gmr_->log).find("TransportState: PLAYING", log_from) != std::string::npos;
  };
  // The file grows while it plays, and is whole once the transport stopped
  // and its size no longer moves.
  const auto settled = [&] {
    std::error_code ec;
    const auto before = fs::file_size(out, ec);
    if (ec || state() != "STOPPED") return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // file_size sets ec before it is tested here, so a file that vanished between the two readings
    // does not count as settled.
    return fs::file_size(out, ec) == before && !ec;
  };

  const auto a = media_url("a.flac"), b = media_url("b.flac");
  // The titles hold & and <, which would break the XML of the item if they went into it unescaped.
  auto done = controller.set_uri(a, np::didl::item(meta("A & B", 2), a, "audio/flac"));
  ASSERT_TRUE(done) << done.error().text;
  // Given before Play, so the renderer knows the second track before the first can end.
  done = controller.set_next_uri(b, np::didl::item(meta("B < C", 2), b, "audio/flac"));
  ASSERT_TRUE(done) << done.error().text;
  done = controller.play();
  ASSERT_TRUE(done) << done.error().text;
  ASSERT_TRUE(wait_until(playing, event_deadline, std::chrono::milliseconds(100))) << read_file(gmr_->log);
  ASSERT_TRUE(wait_until(settled, event_deadline, std::chrono::milliseconds(200))) << read_file(gmr_->log);
  // Two seconds of 44100 frames of 4 bytes are 352800 bytes, so the capture has to be 705600
  // bytes, with no gap or lost sample at the join.
  const std::string both = music_->a + music_->b;
  const std::string got = read_file(out);
  EXPECT_TRUE(got == both) << first_difference(got, both);

  const auto long_track = media_url("long.flac");
  ASSERT_TRUE(controller.set_uri(long_track, np::didl::item(meta("Long", 8), long_track, "audio/flac")));
  ASSERT_TRUE(controller.play());
  // The transport says PLAYING before its pipeline has started: a pause
  // or a seek waits until the position runs within the new track.
  const auto running = [&] {
    // The 8 s duration shows that the answer is about this track and not about one of the 2 s
    // tracks before it.
    const auto p = controller.position();
    return p && p->duration == 8.0 && p->rel_time && *p->rel_time > 0;
  };
  ASSERT_TRUE(wait_until(running, event_deadline, std::chrono::milliseconds(100))) << read_file(gmr_->log);
  done = controller.pause();
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(wait_until([&] { return state() == "PAUSED_PLAYBACK"; })) << state();
  done = controller.seek(2);
  ASSERT_TRUE(done) << done.error().text;
  std::optional<np::Position> position;
  EXPECT_TRUE(wait_until([&] {
    auto p = controller.position();
    // The last good answer is kept for the failure message and the checks below; without one, the
    // message prints -1.
    if (p) position = *p;
    return p && p->rel_time && *p->rel_time >= 2;
  })) << (position && position->rel_time ? *position->rel_time : -1.0);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->track_uri, long_track);
  EXPECT_EQ(position->duration, 8.0);

  done = controller.set_volume(40);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(controller.volume(), 40u);
  done = controller.stop();
  EXPECT_TRUE(done) << done.error().text;
}

TEST_F(RendererNetnsTest, ASonosMemberPlaysThroughItsCoordinator) {
  const auto member = np::discovery::fetch(fmt::format("{}/{}/xml/device_description.xml", fake_http_, member_uuid));
  ASSERT_TRUE(member);
  const auto coordinator = np::sonos::coordinator(*member);
  ASSERT_TRUE(coordinator) << fake_log();
  // The group lists gmediarender's own description address for the coordinator, so the result is
  // the real renderer with its real control address.
  EXPECT_EQ(coordinator->id, std::string("uuid:") + renderer_uuid);
  EXPECT_EQ(coordinator->name, "kt-renderer");
  EXPECT_EQ(coordinator->av_transport_url, control_url(gmr_port, "rendertransport1"));

  const auto solo = np::discovery::fetch(fmt::format("{}/{}/xml/device_description.xml", fake_http_, solo_uuid));
  ASSERT_TRUE(solo);
  // Makes sure that the null below comes from a player which has the group service and no other
  // coordinator; the last check covers a renderer without the service.
  ASSERT_TRUE(solo->zone_group_topology_url);
  EXPECT_EQ(np::sonos::coordinator(*solo), std::nullopt);
  // gmediarender has no group service.
  EXPECT_EQ(np::sonos::coordinator(gmr_->renderer), std::nullopt);
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
