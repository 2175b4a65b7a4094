// The filling task against a real ICY server (icecast2) fed by ffmpeg: the
// bytes and titles it holds, the source's restart, the server's end, and the
// listener gone once the stream stops.
#include <gtest/gtest.h>

#include <fstream>

#include "core/radio/live_task.hpp"
#include "support/audio_fixtures.hpp"
#include "support/deadline.hpp"
#include "support/live_drain.hpp"
#include "support/icecast.hpp"
#include "support/log_mark.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace core_live = kal::core::live;
namespace task = kal::core::radio::live;
using namespace std::chrono_literals;

KAL_TEST_ENVIRONMENT(new kal::test::LogEnvironment);

class IcecastLive : public ::testing::Test {
 protected:
  void SetUp() override {
    kal::test::AudioFixture f;
    f.codec = "libmp3lame";
    f.extension = "mp3";
    // Constant 128 kbit/s makes one second 16000 bytes. Without the Xing frame and the ID3v2 tag
    // the file is bare audio frames, which lets the first test match the stream against plain
    // copies of the file laid end to end.
    f.codec_args = {"-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"};
    f.seconds = 12.0;
    f.name = "icecast.mp3";
    std::string error;
    fixture_ = kal::test::make_audio_fixture(f, &error);
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a null server_.
    ASSERT_FALSE(fixture_.empty()) << error;
    std::ifstream in(fixture_, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The mounts differ in the charset of their titles. The same accented title is sent to both
    // and must read back as the same UTF-8 text.
    server_ = std::make_unique<kal::test::Icecast>(
        dir_.path(), std::vector<kal::test::IcecastMount>{{"/utf8.mp3", "UTF-8"}, {"/latin1.mp3", "ISO8859-1"}});
  }
  // The stream stops first; were the sources or the server to go before it, the filling task would
  // take that for a lost radio and begin to reconnect.
  void TearDown() override {
    core_live::stop();
    for (auto& s : sources_) s.stop();
    server_.reset();
  }

  // Runs the real filling task on a mount, with a retry step of 500 ms, and gives the start
  // event_deadline to succeed. No bitrate is passed, so the value seen later comes from the answer
  // or from the estimate.
  kal::Result<void> start(const std::string& mount) {
    return core_live::start(server_->base() + mount, std::nullopt,
                            [](std::shared_ptr<core_live::Live> l, core_live::Report r) {
                              task::run(std::move(l), std::move(r), {.retry_step = 500ms});
                            }, kal::test::event_deadline);
  }
  // Counts the bytes received since the start. Adding the dropped ones keeps the count from
  // falling when old bytes leave the buffer, so it can be compared with title positions.
  static std::uint64_t total(const core_live::Live& l) { return l.dropped() + l.held(); }

  // Declared first and so destroyed last, after the server and the sources that work with files in
  // it.
  kal::test::TempDir dir_;
  fs::path fixture_;
  std::string bytes_;
  std::unique_ptr<kal::test::Icecast> server_;
  kal::test::Service sources_[2];
};

TEST_F(IcecastLive, HoldsOneSliceOfTheSourceAndItsTitlesInOrder) {
  struct Case {
    const char* mount;
  } cases[] = {{"/utf8.mp3"}, {"/latin1.mp3"}};
  int n = 0;
  for (const Case& c : cases) {
    // The index moves on with each mount, so the first source keeps feeding its own mount while
    // the second is tested.
    ASSERT_TRUE(server_->feed(sources_[n++], fixture_, c.mount)) << c.mount;
    ASSERT_TRUE(start(c.mount)) << c.mount;
    auto l = core_live::active::current();
    EXPECT_EQ(l->hint(), "mp3");
    std::vector<std::uint64_t> updates;
    for (const char* title : {"Un été", "Deux"}) {
      // The first title waits for more than 16000 bytes and the second for more than 32000. Each
      // is then awaited in the stream before the next is set, so a later title cannot replace an
      // earlier one before it was sent.
      ASSERT_TRUE(kal::test::wait_until([&] { return total(*l) > 16000 * (updates.size() + 1); }));
      updates.push_back(total(*l));
      server_->set_title(c.mount, title);
      ASSERT_TRUE(kal::test::wait_until([&] {
        const auto t = l->titles();
        return !t.empty() && t.back().title == title;
      })) << c.mount << " " << title;
    }
    ASSERT_TRUE(kal::test::wait_until([&] { return total(*l) > 5 * 16000 + 1; }));
    // In order, each at a block boundary, within an interval of its update.
    const auto titles = l->titles();
    std::vector<core_live::Title> changes;
    // Runs of the same title are merged, since a title may be reported more than once. The last
    // two changes are the ones set here, whatever the source announced before them.
    for (const auto& t : titles)
      if (changes.empty() || changes.back().title != t.title) changes.push_back(t);
    ASSERT_GE(changes.size(), 2u);
    const auto& un = changes[changes.size() - 2];
    const auto& deux = changes.back();
    EXPECT_EQ(un.title, "Un été") << c.mount;
    EXPECT_EQ(deux.title, "Deux");
    // Metadata comes after each 16000 bytes of audio, so a position off that grid would mean
    // metadata bytes were counted as audio.
    for (const auto& t : titles) EXPECT_EQ(t.position % 16000, 0u) << t.position;
    EXPECT_LT(un.position, deux.position);
    // If the second title was set at 32500, the limit is 64500, which makes 64000 the last
    // boundary it may land on.
    EXPECT_LE(deux.position, updates[1] + 2 * 16000);
    // The held bytes are one piece of the looped source.
    const std::string held = kal::test::held_bytes(l);
    // Three copies let a slice that begins late in the file still be compared across the point
    // where it loops.
    const std::string looped = bytes_ + bytes_ + bytes_;
    ASSERT_GT(held.size(), 5u * 16000);
    // The first 4096 bytes find the place, and the comparison then covers the rest up to the
    // shorter of the two lengths. A lost, repeated or foreign byte breaks it.
    const auto at = looped.find(held.substr(0, 4096));
    ASSERT_NE(at, std::string::npos) << c.mount;
    const std::size_t n = std::min(held.size(), looped.size() - at);
    EXPECT_EQ(looped.compare(at, n, held, 0, n), 0) << c.mount;
    // Stopped: icecast loses its listener.
    core_live::stop();
    EXPECT_TRUE(kal::test::wait_until([&] { return server_->listeners(c.mount) == 0; })) << c.mount;
  }
}

TEST_F(IcecastLive, FollowsTheSourceRestartAndFailsOnceTheServerIsGone) {
  const std::string mount = "/utf8.mp3";
  ASSERT_TRUE(server_->feed(sources_[0], fixture_, mount));
  ASSERT_TRUE(start(mount));
  auto l = core_live::active::current();
  ASSERT_TRUE(kal::test::wait_until([&] { return total(*l) > 32000; }));
  // Marked before the source is cut, so that the reconnection line cannot be logged too early to
  // be found.
  const kal::test::LogMark mark;
  sources_[0].stop();
  // A negative count means the mount is gone, unlike 0, which is a mount without listeners. The
  // count of bytes is read after this, so the 32000 more awaited below must come from the new
  // connection.
  ASSERT_TRUE(kal::test::wait_until([&] { return server_->listeners(mount) < 0; }));
  const std::uint64_t cut = total(*l);
  ASSERT_TRUE(server_->feed(sources_[0], fixture_, mount));
  ASSERT_TRUE(kal::test::wait_until([&] { return total(*l) > cut + 32000; }));
  EXPECT_NE(mark.since().find("📻 Reconnexion à la radio (1/5)"), std::string::npos) << mark.since();
  EXPECT_FALSE(l->error().has_value());

  // The server goes: six tries, then the text, after the bytes held.
  core_live::LiveReader reader(l, l->dropped(), {}, kal::test::event_deadline);
  sources_[0].stop();
  server_->stop();
  // The error is handed out after the held bytes, so the drain still counts the audio from both
  // sides of the restart before it ends on the failure.
  const auto drained = kal::test::drain(reader);
  ASSERT_FALSE(drained.last.has_value());
  EXPECT_TRUE(drained.last.error().starts_with("radio injoignable : ")) << drained.last.error();
  EXPECT_GE(drained.bytes, cut + 32000);
  EXPECT_NE(mark.since().find("📻 Radio perdue : radio injoignable"), std::string::npos);
}

TEST_F(IcecastLive, LabelsEachFormatAndReadsOrEstimatesTheRate) {
  struct Case {
    const char* mount;
    const char* codec;
    const char* extension;
    const char* format;
    const char* type;
    const char* hint;
  } cases[] = {
      {"/aac", "aac", "aac", "adts", "audio/aac", "aac"},
      {"/opus", "libopus", "opus", "ogg", "audio/ogg", "ogg"},
      {"/flac", "flac", "flac", "flac", "audio/flac", "flac"},
  };
  int n = 0;
  for (const Case& c : cases) {
    kal::test::AudioFixture f;
    f.codec = c.codec;
    f.extension = c.extension;
    f.seconds = 6.0;
    // The Opus encoder does not accept 44100 Hz; 48000 is its native rate.
    if (std::string(c.codec) == "libopus") f.sample_rate = 48000;
    f.name = std::string("format.") + c.extension;
    std::string error;
    const fs::path file = kal::test::make_audio_fixture(f, &error);
    ASSERT_FALSE(file.empty()) << error;
    kal::test::Service source;
    ASSERT_TRUE(server_->feed(source, file, c.mount, c.type, c.format)) << c.mount;
    ASSERT_TRUE(start(c.mount)) << c.mount;
    EXPECT_EQ(core_live::active::current()->hint(), c.hint) << c.mount;
    core_live::stop();
    source.stop();
    ++n;
  }
  // A source announcing its rate: icy-br.
  kal::test::Service curl({"/usr/bin/curl", "-s", "-T", fixture_.string(), "--limit-rate", "16000", "-u",
                           "source:kal-source", "-H", "Content-Type: audio/mpeg", "-H",
                           "Ice-Audio-Info: ice-bitrate=128", server_->base() + "/announced.mp3"},
                          {"PATH=/usr/bin:/bin"}, dir_.path() / "curl.log");
  // The mount exists once its count is no longer negative, and starting before that would meet a
  // missing address.
  ASSERT_TRUE(kal::test::wait_until([&] { return server_->listeners("/announced.mp3") >= 0; }));
  ASSERT_TRUE(start("/announced.mp3"));
  EXPECT_EQ(core_live::active::current()->bitrate.load(), 128u);
  core_live::stop();
  curl.stop();
  // One that does not: estimated after eight seconds from what came.
  ASSERT_TRUE(server_->feed(sources_[0], fixture_, "/utf8.mp3"));
  ASSERT_TRUE(start("/utf8.mp3"));
  auto l = core_live::active::current();
  // Zero stands for a rate not known yet. It is read right after the start, before enough time has
  // passed for an estimate.
  EXPECT_EQ(l->bitrate.load(), 0u);
  ASSERT_TRUE(kal::test::wait_until([&] { return l->bitrate.load() != 0; }));
  // The range is wide because bytes sent in a burst at the start raise the average: 64000 of them
  // on top of eight seconds at 16000 would give 192 kbit/s.
  EXPECT_GT(l->bitrate.load(), 64u);
  EXPECT_LT(l->bitrate.load(), 512u);  // 128 kbit/s, and the server's first burst
}

}  // namespace
