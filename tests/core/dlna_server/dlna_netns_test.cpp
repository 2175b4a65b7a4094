// The media server in a network namespace of its own, its peers in another
// one across a veth pair: curl and ffmpeg stream a track and a cover with
// seeks, gmediarender plays a track to its end, and a source outside the
// announced subnet is closed at accept.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "core/network_player/interfaces.hpp"
#include "helper/xml/xml.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;

// The fixture moves the test process into the first of two linked namespaces, seeds a database and
// starts a DlnaServer there, and the tests then run their clients in the second namespace through
// net_. What comes back over HTTP is compared with files that ffmpeg wrote in SetUp, so the
// expected bytes come from disk. The namespace has to be entered before the server opens its
// sockets. The last test turns the direction round: curl sends SOAP orders to a renderer, which
// then fetches the track itself, and its state and log tell the outcome.
constexpr std::uint16_t port = 8200;

// An exception, unlike a fatal assertion, leaves the caller too, so SetUp does not go on to seed a
// file that ffmpeg failed to write.
void run_or_fail(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

class DlnaNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp here, but TearDown still runs, with pool_ and server_ null.
    if (!net_.ready()) GTEST_SKIP() << net_.error();
    // A socket belongs to the namespace that is current when it is created, so this comes before
    // the server starts.
    ASSERT_TRUE(net_.enter_first());
    music_ = dir_.path() / "music";
    fs::create_directories(music_);
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                 "-ac", "2", (music_ / "a.flac").string()});
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=blue:s=32x32", "-frames:v",
                 "1", (music_ / "cover.jpg").string()});
    const std::string roots[] = {music_.string()};
    // The roots are set through a free function and outlive the fixture, hence the empty span in
    // TearDown.
    platform::shell::set_library_roots(roots);
    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    TrackSeeder seed(*pool_);
    const auto lib = seed.library("L");
    album_ = seed.album(lib, seed.artist("A"), "Album", (music_ / "cover.jpg").string(), music_.string());
    track_ = seed.track(lib, {.album_id = album_, .path = (music_ / "a.flac").string()}).id;
    server_ = std::make_unique<dlna::DlnaServer>(
        dlna::DlnaConfig{"Kal", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", port},
        std::make_shared<dlna::SqliteLibraryProvider>(pool_));
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error().display();
  }
  void TearDown() override {
    // The server's provider shares the pool, so the server goes first and the pool is closed after
    // it.
    server_.reset();
    platform::shell::set_library_roots(std::span<const std::string>());
    if (pool_) pool_->close();
  }
  std::string url(const std::string& target) const {
    return fmt::format("http://{}:{}{}", NetnsPair::first_ip, port, target);
  }
  // Without -f an HTTP error still exits with 0, so a nonzero status means that the transfer
  // itself failed.
  ProcessResult curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/curl", "-sS", "--max-time", "30"});
    return net_.run_in_second(args);
  }

  // Members are destroyed from last to first: the server and the pool go before the directory that
  // holds their files, and the namespaces go last.
  NetnsPair net_;
  TempDir dir_;
  fs::path music_;
  std::shared_ptr<platform::db::Pool> pool_;
  std::string album_, track_;
  std::unique_ptr<dlna::DlnaServer> server_;
};

TEST_F(DlnaNetnsTest, ThePeersOfTheSubnetStreamAndSeek) {
  EXPECT_EQ(core::network_player::ipv4_text(server_->local_ip()), NetnsPair::first_ip);
  const fs::path out = dir_.path() / "got";
  // The body goes to a file, which leaves the status code alone on standard output.
  auto r = curl({"-o", out.string(), "-w", "%{http_code}", url("/media/" + track_)});
  EXPECT_EQ(r.out, "200") << r.err;
  EXPECT_TRUE(read_file(out) == read_file(music_ / "a.flac"));
  // Both ends of a byte range are inclusive: 100-199 is 100 bytes, which is substr(100, 100).
  r = curl({"-o", out.string(), "-w", "%{http_code}", "-r", "100-199", url("/media/" + track_)});
  EXPECT_EQ(r.out, "206");
  EXPECT_EQ(read_file(out), read_file(music_ / "a.flac").substr(100, 100));
  r = curl({"-o", out.string(), "-w", "%{http_code}", url("/cover/album:" + album_)});
  EXPECT_EQ(r.out, "200");
  EXPECT_TRUE(read_file(out) == read_file(music_ / "cover.jpg"));

  // The argv passed in is a prefix: empty to decode here, or the words that run a command in the
  // second namespace. With -ss ahead of -i ffmpeg seeks in the input instead of decoding up to the
  // position, and s16le output has no header, so two results can be compared byte for byte.
  const auto decode = [&](std::vector<std::string> argv, const std::string& input, const fs::path& raw) {
    const std::vector<std::string> tail = {
        "/usr/bin/ffmpeg", "-v",        "error", "-y", "-ss", "1.5", "-i", input, "-t", "1", "-f",
        "s16le",           raw.string()};
    argv.insert(argv.end(), tail.begin(), tail.end());
    const auto result = run_process(argv, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(result.status, 0) << result.err;
    return read_file(raw);
  };
  const auto local = decode({}, (music_ / "a.flac").string(), dir_.path() / "local.raw");
  const auto remote = decode(net_.in_second({}), url("/media/" + track_), dir_.path() / "remote.raw");
  // One second at 44100 Hz, two channels and two bytes a sample is 176400 bytes; the bound keeps
  // two empty or short outputs from passing as equal.
  EXPECT_GT(local.size(), 100000u);
  EXPECT_TRUE(local == remote);
}

TEST_F(DlnaNetnsTest, ASourceOffTheSubnetIsClosedAtAccept) {
  const auto r = curl({"--interface", NetnsPair::off_subnet_ip, "-o", "/dev/null", "-w", "%{http_code}",
                       url("/description.xml")});
  EXPECT_NE(r.status, 0);
  // curl prints 000 when no HTTP response arrived, so the connection ended without even an error
  // status.
  EXPECT_EQ(r.out, "000");
  // The same request from the ordinary address succeeds, so the source address made the
  // difference.
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", url("/description.xml")}).out, "200");
}

// The arguments are inserted as raw XML, so a caller must pass text that is already well formed.
std::string soap(const std::string& action, const std::string& arguments) {
  return fmt::format(
      R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:{0} xmlns:u="urn:schemas-upnp-org:service:AVTransport:1"><InstanceID>0</InstanceID>{1}</u:{0}></s:Body></s:Envelope>)",
      action, arguments);
}

TEST_F(DlnaNetnsTest, GmediarenderPlaysATrackToItsEnd) {
  if (!fs::exists("/usr/bin/gmediarender")) GTEST_SKIP() << "gmediarender is not installed";
  const std::string control =
      fmt::format("http://{}:49494/upnp/control/rendertransport1", NetnsPair::second_ip);
  const auto call = [&](const std::string& action, const std::string& arguments) {
    return curl({"-X", "POST", "-H", "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                 "SOAPAction: \"urn:schemas-upnp-org:service:AVTransport:1#" + action + "\"", "--data-binary",
                 soap(action, arguments), control});
  };
  // A call that fails or has no such element yields an empty string, which the wait below reads as
  // not answering yet.
  const auto state = [&] {
    return helper::xml::text(call("GetTransportInfo", "").out, "CurrentTransportState").value_or("");
  };
  // gmediarender answers actions before it has set up its transport events:
  // an action in that window can abort it on its own assertion
  // (UPnPLastChangeCollector_finish). The test waits for its ready line; a
  // renderer that died anyway is started again, at most three times.
  std::string log;
  bool played = false;
  for (int attempt = 0; attempt < 3 && !played; ++attempt) {
    // With one log per attempt, a search cannot match a line left by an earlier renderer.
    const fs::path log_file = dir_.path() / ("gmr-" + std::to_string(attempt) + ".log");
    Service renderer(net_.in_second({"/usr/bin/gmediarender", "-I", "kt1", "-p", "49494", "-f", "kt-renderer",
                                     "-u", "3f1b2c4d-0000-4000-8000-000000000001",
                                     "--gstout-audiosink=fakesink", "--logfile=stderr"}),
                     {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "HOME=" + dir_.path().string()}, log_file);
    ASSERT_TRUE(wait_until([&] {
      return !renderer.running() || read_file(log_file).find("Ready for rendering.") != std::string::npos;
    })) << read_file(log_file);
    ASSERT_TRUE(wait_until([&] { return !state().empty(); })) << read_file(log_file);
    const std::string uri = url("/media/" + track_);
    call("SetAVTransportURI",
         "<CurrentURI>" + uri + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>");
    call("Play", "<Speed>1</Speed>");
    // A short track can be over between two polls of the state: the
    // renderer's own log tells that it played.
    const auto reported_playing = [&] {
      return read_file(log_file).find("TransportState: PLAYING") != std::string::npos;
    };
    // The wait also ends when the renderer dies; the second condition then accepts a dead renderer
    // only if its log shows that it had been playing.
    const bool playing =
        wait_until([&] { return !renderer.running() || reported_playing() || state() == "PLAYING"; },
                   event_deadline, std::chrono::milliseconds(100)) &&
        (renderer.running() || reported_playing());
    // STOPPED is also the state before playback, so it counts only once playing was seen.
    const bool stopped = playing && wait_until([&] { return !renderer.running() || state() == "STOPPED"; },
                                               event_deadline, std::chrono::milliseconds(200));
    log = read_file(log_file);
    // This must be read before stop(), after which a healthy renderer would look dead as well.
    const bool died = !renderer.running();
    renderer.stop();
    if (died && log.find("Assertion") != std::string::npos) continue;
    ASSERT_TRUE(playing) << log;
    ASSERT_TRUE(stopped) << log;
    played = true;
  }
  ASSERT_TRUE(played) << log;
  // The track came from us: the renderer reached the stream's end.
  EXPECT_NE(log.find("End-of-stream"), std::string::npos) << log;
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
