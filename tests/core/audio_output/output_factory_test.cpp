// The output factory, the AirPlay output through a stand-in sender, and the
// shared engine's error lines on a host that only reports underruns.
#include "core/audio_output/output_factory.hpp"

#include <gtest/gtest.h>

#include "core/audio_output/shared_engine.hpp"
#include "core/sender/airplay_track.hpp"
#include "support/fake_audio_host.hpp"
#include "support/log_lines.hpp"

namespace {

namespace audio = kal::platform::audio;
namespace engine = kal::core::audio_output::shared_engine;
namespace sender = kal::core::sender;
using kal::core::audio_output::DecodeSharedState;
using kal::core::audio_output::PlaybackAtomics;
using kal::core::audio_output::SampleRing;

// A stream that reports `underruns` underruns when it starts and plays nothing.
class QuietStream final : public audio::OutputStream {
 public:
  QuietStream(audio::ErrorCallback error, int underruns) : error_(std::move(error)), underruns_(underruns) {}
  kal::Result<void> play() override {
    for (int i = 0; i < underruns_; ++i) error_(audio::StreamError{audio::StreamErrorKind::Underrun, "underrun"});
    return {};
  }

 private:
  audio::ErrorCallback error_;
  int underruns_;
};

class QuietHost final : public audio::Host {
 public:
  int underruns = 0;
  int built = 0;
  audio::HostKind kind() const override { return audio::HostKind::SoundServer; }
  kal::Result<std::vector<audio::OutputDevice>> devices() override { return std::vector<audio::OutputDevice>{}; }
  audio::OutputDevice default_output_device() override { return {}; }
  kal::Result<std::unique_ptr<audio::OutputStream>> build_output_stream(const audio::OutputDevice&,
                                                                        const audio::StreamConfig&, audio::DataCallback,
                                                                        audio::ErrorCallback error) override {
    ++built;
    return std::make_unique<QuietStream>(std::move(error), underruns);
  }
};

audio::OutputDevice quiet_device() {
  return audio::OutputDevice(std::make_shared<kal::test::FakeDeviceHandle>(
      kal::test::FakeDevice{audio::DeviceDescription{"Quiet", {}, {}}, {}, {}}));
}

kal::core::audio_output::PcmOutput make_pcm(bool exclusive, std::uint32_t rate = 48000) {
  auto ends = SampleRing<float>::create(4096);
  auto made = kal::core::audio_output::create_pcm_output(exclusive, 2, quiet_device(),
                                                        audio::StreamConfig{2, rate, 960}, "Quiet (label)", "Quiet",
                                                        PlaybackAtomics::create(), DecodeSharedState::create(2),
                                                        std::move(ends.reader));
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

class OutputFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<QuietHost>();
    engine::set_host_factory([h = host_] { return h; });
  }
  void TearDown() override {
    engine::close();
    engine::set_host_factory(nullptr);
    sender::set_attach(nullptr);
  }
  std::shared_ptr<QuietHost> host_;
};

TEST_F(OutputFactory, UnderrunsLogEveryHundredthAndKeepTheStream) {
  kal::test::LogLines log;
  host_->underruns = 250;
  auto pcm = make_pcm(false);
  ASSERT_TRUE(pcm.output->start());
  for (const char* line : {"❌ Erreur audio (#1): Underrun(\"underrun\")", "❌ Erreur audio (#101):",
                           "❌ Erreur audio (#201):"})
    EXPECT_TRUE(log.contains(line)) << line;
  for (const char* line : {"❌ Erreur audio (#2)", "❌ Erreur audio (#100)", "❌ Erreur audio (#250)"})
    EXPECT_FALSE(log.contains(line)) << line;
  auto snapshot = engine::snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->invalid);
}

TEST_F(OutputFactory, SharedOutputForEveryWishClosingTheStreamOnlyForAnExclusiveOne) {
  struct Case {
    bool exclusive;
    bool stream_kept;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.exclusive);
    auto first = make_pcm(false);
    ASSERT_TRUE(first.output->start());
    ASSERT_TRUE(engine::snapshot());
    auto pcm = make_pcm(c.exclusive);
    EXPECT_EQ(engine::snapshot().has_value(), c.stream_kept);
    EXPECT_FALSE(pcm.fallback.has_value());
    EXPECT_EQ(pcm.output->backend(), kal::core::audio_output::backend_shared);
    EXPECT_EQ(pcm.output->output_sample_rate(), 48000u);
    EXPECT_EQ(pcm.output->output_channels(), 2u);
    EXPECT_EQ(pcm.output->device_name(), "Quiet (label)");
    EXPECT_EQ(pcm.output->bits_exacts(), 24u);
    const int built = host_->built;
    ASSERT_TRUE(pcm.output->start());
    ASSERT_TRUE(pcm.output->start());  // the second start does nothing
    EXPECT_EQ(host_->built, built + (c.stream_kept ? 0 : 1));
    engine::close();
  }
  EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 44100, 2));
}

TEST_F(OutputFactory, AirplayOutputAttachesOnceAndDetachesOnlyItsOwnTrack) {
  int attached = 0;
  sender::set_attach([&](const sender::Receiver&, sender::AirplaySource source) -> kal::Result<std::uint64_t> {
    ++attached;
    return sender::put_track(std::move(source));
  });
  auto first_shared = make_pcm(false);
  ASSERT_TRUE(first_shared.output->start());
  auto airplay = [] {
    auto ends = SampleRing<float>::create(4096);
    return kal::core::audio_output::create_airplay_output(sender::Receiver{"airplay:den", "Den"},
                                                          PlaybackAtomics::create(), DecodeSharedState::create(2),
                                                          std::move(ends.reader));
  };
  auto a = airplay();
  EXPECT_FALSE(engine::snapshot().has_value());  // the shared stream was closed
  EXPECT_EQ(a->output_sample_rate(), 44100u);
  EXPECT_EQ(a->output_channels(), 2u);
  EXPECT_EQ(a->bits_exacts(), 16u);
  EXPECT_EQ(a->backend(), kal::core::audio_output::backend_airplay);
  EXPECT_EQ(a->device_name(), "Den");
  ASSERT_TRUE(a->start());
  ASSERT_TRUE(a->start());
  EXPECT_EQ(attached, 1);
  const auto a_track = sender::current_track();
  ASSERT_TRUE(a_track);
  auto b = airplay();
  ASSERT_TRUE(b->start());
  const auto b_track = sender::current_track();
  ASSERT_TRUE(b_track);
  EXPECT_NE(*a_track, *b_track);
  a.reset();  // not the current track any more: left alone
  EXPECT_EQ(sender::current_track(), b_track);
  b.reset();
  EXPECT_EQ(sender::current_track(), std::nullopt);

  sender::set_attach(nullptr);
  auto c = airplay();
  auto refused = c->start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Start failed: envoi AirPlay indisponible");
  EXPECT_TRUE(c->start());  // the source was used up
}

}  // namespace
