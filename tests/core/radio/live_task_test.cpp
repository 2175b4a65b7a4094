// The filling task against a station on loopback (icy_station.py): the ICY
// answer with its blocks, the labels and headers, the drops and reconnection,
// the failures before and after the start.
#include "core/radio/live_task.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "support/deadline.hpp"
#include "support/live_drain.hpp"
#include "support/icy_station.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/log_mark.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace core_live = kal::core::live;
namespace task = kal::core::radio::live;
using namespace std::chrono_literals;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

class LiveTask : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_ = dir_.path() / "station.bin";
    std::mt19937 random(5);
    bytes_.resize(200'000);
    for (auto& b : bytes_) b = static_cast<char>(random());
    std::ofstream(audio_, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }
  void TearDown() override { core_live::stop(); }

  // live::start over the task with short reconnection waits.
  kal::Result<void> start(const std::string& url, std::optional<std::uint32_t> rate = std::nullopt) {
    return core_live::start(url, rate, [](std::shared_ptr<core_live::Live> l, core_live::Report r) {
      task::run(std::move(l), std::move(r), {.retry_step = 20ms, .hls_wait = [](const core_live::Live& live, auto) {
        return live.wait_stop(20ms);
      }});
    }, kal::test::event_deadline);
  }

  // Waits until the current stream holds `count` bytes.
  static bool wait_held(std::uint64_t count) {
    return kal::test::wait_until([&] {
      auto l = core_live::active::current();
      return l && l->dropped() + l->held() >= count;
    });
  }

  // The station's byte at audio position p.
  char station_byte(std::uint64_t p) const { return bytes_[p % bytes_.size()]; }

  kal::test::TempDir dir_;
  fs::path audio_;
  std::string bytes_;
};

TEST_F(LiveTask, HoldsTheAudioAndTitlesOfAnIcyStation) {
  for (const char* status : {"ICY 200 OK", "HTTP/1.0 200 OK"}) {
    kal::test::IcyStation station(audio_, dir_.path(), {"--status", status, "--br", "128,128", "--rate", "400000",
                                                         "--titles", "Un - é|Deux||Trois"});
    ASSERT_TRUE(start(station.base() + "/stream")) << status;
    ASSERT_TRUE(wait_held(16000 * 6 + 1)) << status;
    auto l = core_live::active::current();
    EXPECT_EQ(l->hint(), "mp3");
    EXPECT_EQ(l->bitrate.load(), 128u);
    // One contiguous slice of the looped file, across the blocks.
    const std::uint64_t n = l->held();
    core_live::LiveReader reader(l, 0);
    std::string got(n, '\0');
    std::uint64_t done = 0;
    for (int i = 0; i < 100000 && done < n; ++i) {
      auto r = reader.read(reinterpret_cast<std::uint8_t*>(got.data()) + done, n - done);
      ASSERT_TRUE(r) << r.error();
      done += *r;
    }
    for (std::uint64_t p = 0; p < n; ++p) ASSERT_EQ(got[p], station_byte(p)) << p;
    // Titles at multiples of the interval; the empty block names none.
    const auto titles = l->titles();
    ASSERT_GE(titles.size(), 4u);
    const std::vector<std::string> expected{"Un - é", "Deux", "Trois", "Un - é"};
    const std::vector<std::uint64_t> at{16000, 32000, 64000, 80000};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(titles[i].title, expected[i]) << status;
      EXPECT_EQ(titles[i].position, at[i]) << status;
    }
    const auto log = station.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["headers"]["Icy-MetaData"], "1");
    core_live::stop();
    station.stop();
  }
}

TEST_F(LiveTask, LabelsAndTitlesByTheAnswer) {
  struct Case {
    std::vector<std::string> options;
    const char* path;
    std::string hint;
    std::string first_title;
  } cases[] = {
      {{"--type", "audio/aacp", "--titles", "Caf\xC3\xA9", "--charset", "latin-1"}, "/stream", "aac", "Caf\xC3\xA9"},
      {{"--type", "application/ogg", "--titles", "Caf\xC3\xA9"}, "/stream", "ogg", "Caf\xC3\xA9"},
      {{"--type", "application/octet-stream", "--titles", "x"}, "/radio.flac", "mp3", "x"},
      {{"--type", "audio/x-flac", "--titles", "x"}, "/stream", "flac", "x"},
  };
  for (const Case& c : cases) {
    kal::test::IcyStation station(audio_, dir_.path(), c.options);
    ASSERT_TRUE(start(station.base() + c.path, 64)) << c.hint;
    ASSERT_TRUE(wait_held(16001));
    auto l = core_live::active::current();
    EXPECT_EQ(l->hint(), c.hint);
    EXPECT_EQ(l->bitrate.load(), 64u);  // no icy-br: the station's own
    ASSERT_FALSE(l->titles().empty());
    EXPECT_EQ(l->titles()[0].title, c.first_title);
    core_live::stop();
    station.stop();
  }
}

TEST_F(LiveTask, ReconnectsAfterADropAndFailsAfterTheHeldBytes) {
  kal::test::IcyStation station(audio_, dir_.path(), {"--drop", "50000", "--rate", "400000"});
  ASSERT_TRUE(start(station.base() + "/drop"));
  // The first answer is cut at 50,000 audio bytes: the next one goes on.
  ASSERT_TRUE(wait_held(120'000));
  const auto log = station.log();
  ASSERT_EQ(log.size(), 2u);
  auto l = core_live::active::current();
  // Now the station goes: six tries, then the text, read after the bytes.
  station.stop();
  core_live::LiveReader reader(l, l->dropped(), {}, kal::test::event_deadline);
  const auto drained = kal::test::drain(reader);
  ASSERT_FALSE(drained.last.has_value());
  EXPECT_TRUE(drained.last.error().starts_with("radio injoignable : ")) << drained.last.error();
  EXPECT_GE(drained.bytes, 120'000u);
}

TEST_F(LiveTask, GivesUpBeforeTheStartWithItsText) {
  kal::test::IcyStation station(audio_, dir_.path());
  struct Case {
    const char* path;
    std::string error;
    std::size_t requests;
  } cases[] = {
      {"/html", "cette adresse est une page web, pas un flux audio", 1},
      {"/missing", "radio injoignable : HTTP 404 Not Found", 6},
      // An endless playlist: its body cut at 2 MiB, then five loads more.
      {"/live.m3u8", "liste HLS illisible : réponse de plus de 2097152 octets", 7},
  };
  std::size_t before = 0;
  for (const Case& c : cases) {
    const kal::test::LogMark mark;
    auto started = start(station.base() + c.path);
    ASSERT_FALSE(started) << c.path;
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(core_live::active::current(), nullptr);
    const std::size_t now = station.log().size();
    EXPECT_EQ(now - before, c.requests) << c.path;
    before = now;
    // Retries log their line only; the give-up logs the text once.
    const std::string lines = mark.since();
    const std::size_t reconnections = c.path == std::string_view("/live.m3u8") ? 1 : c.requests;  // HLS logs none
    for (std::size_t i = 1; i < reconnections; ++i)
      EXPECT_NE(lines.find("📻 Reconnexion à la radio (" + std::to_string(i) + "/5)"), std::string::npos) << i;
    EXPECT_EQ(lines.find("📻 Reconnexion à la radio (" + std::to_string(reconnections) + "/5)"), std::string::npos);
    EXPECT_NE(lines.find(c.error), std::string::npos) << lines;
  }
  // A station that answers, then says nothing: the starter's deadline.
  auto silent = core_live::start(station.base() + "/silent", std::nullopt,
                                 [](std::shared_ptr<core_live::Live> l, core_live::Report r) {
                                   task::run(std::move(l), std::move(r));
                                 }, 500ms);
  EXPECT_EQ(silent.error(), "la radio ne répond pas");
  EXPECT_EQ(core_live::active::current(), nullptr);
}

}  // namespace
