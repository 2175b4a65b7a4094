// The test PCM type "kaltest" behind hw:N,D of a private ALSA configuration:
// what it accepts, the period it forces, its busy opens and lost writes, and
// what it and the `type file` wrapper capture.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/alsa/pcm.hpp"
#include "support/alsa_config.hpp"
#include "support/process.hpp"

namespace {

namespace alsa = kal::platform::alsa;
using kal::test::KaltestPcm;

// A file that cannot be opened gives an empty vector, so a missing capture shows up as a mismatch
// with the expected bytes.
std::vector<char> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The hw params of a blocking playback stream; the granted period, or the
// negative error of the first refused step.
long configure(const alsa::Pcm& pcm, snd_pcm_format_t format, unsigned rate, unsigned channels) {
  // The parameter block lives on this function's stack frame and needs no free.
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  snd_pcm_t* p = pcm.get();
  if (int rc = snd_pcm_hw_params_any(p, params); rc < 0) return rc;
  if (int rc = snd_pcm_hw_params_set_access(p, params, SND_PCM_ACCESS_RW_INTERLEAVED); rc < 0) return rc;
  if (int rc = snd_pcm_hw_params_set_format(p, params, format); rc < 0) return rc;
  if (int rc = snd_pcm_hw_params_set_channels(p, params, channels); rc < 0) return rc;
  // Direction 0 asks for exactly this rate; a rate outside the accepted range is an error and is
  // not rounded.
  if (int rc = snd_pcm_hw_params_set_rate(p, params, rate, 0); rc < 0) return rc;
  // Wishes of 120 ms and 24 ms, not demands, so their results are not checked. At 48000 Hz, 24 ms
  // would be 1152 frames, but a PCM with a forced period grants its own.
  unsigned buffer_us = 120000, period_us = 24000;
  snd_pcm_hw_params_set_buffer_time_near(p, params, &buffer_us, nullptr);
  snd_pcm_hw_params_set_period_time_near(p, params, &period_us, nullptr);
  if (int rc = snd_pcm_hw_params(p, params); rc < 0) return rc;
  snd_pcm_uframes_t period = 0;
  snd_pcm_hw_params_get_period_size(params, &period, nullptr);
  return static_cast<long>(period);
}

class KaltestPcmTest : public ::testing::Test {
 protected:
  // Drops the old configuration before building the next in the same directory, so two never exist
  // at once. A test calls this before it opens a PCM, and may call it again for other settings.
  void use(KaltestPcm settings) {
    config_.reset();
    config_.emplace(dir.path(), std::vector<kal::test::FilePcm>{}, kal::test::HwPcm{dir.path(), settings});
  }
  // Declared before config_ and so destroyed after it: the directory outlives the configuration
  // that uses it.
  kal::test::TempDir dir;
  std::optional<kal::test::AlsaConfig> config_;
};

TEST_F(KaltestPcmTest, AcceptsOnlyItsFormatsRatesAndChannels) {
  use(KaltestPcm{.formats = "S16_LE", .rate_min = 44100, .rate_max = 48000, .channels_max = 2});
  struct Case {
    snd_pcm_format_t format;
    unsigned rate;
    unsigned channels;
    bool accepted;
  };
  // The accepted cases sit on both rate limits, in stereo and mono. Each refused case breaks a
  // single limit (format, rate or channel count), so a failure points at the one that was not
  // kept.
  for (const Case c : {Case{SND_PCM_FORMAT_S16_LE, 44100, 2, true}, Case{SND_PCM_FORMAT_S16_LE, 48000, 1, true},
                       Case{SND_PCM_FORMAT_S32_LE, 44100, 2, false}, Case{SND_PCM_FORMAT_S16_LE, 96000, 2, false},
                       Case{SND_PCM_FORMAT_S16_LE, 44100, 6, false}}) {
    SCOPED_TRACE(testing::Message() << snd_pcm_format_name(c.format) << " " << c.rate << " " << c.channels);
    auto pcm = alsa::Pcm::open("hw:0,0", SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_TRUE(pcm) << pcm.error().text;
    EXPECT_EQ(configure(*pcm, c.format, c.rate, c.channels) > 0, c.accepted);
  }
}

TEST_F(KaltestPcmTest, ForcesItsPeriodForEveryFormat) {
  for (const char* format : {"S16_LE", "S32_LE"}) {
    // One format and one channel count per round, since the plugin limits period bytes: 32 stereo
    // frames are 128 bytes in S16_LE and 256 in S32_LE, but 128 bytes would also fit 64 mono
    // frames.
    use(KaltestPcm{.formats = format, .channels_min = 2, .channels_max = 2, .period_frames = 32});
    auto pcm = alsa::Pcm::open("hw:1", SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_TRUE(pcm) << pcm.error().text;
    EXPECT_EQ(configure(*pcm, snd_pcm_format_value(format), 48000, 2), 32) << format;
  }
}

TEST_F(KaltestPcmTest, FirstOpensAreBusyAsCountedInItsFile) {
  const auto counter = dir.path() / "busy";
  use(KaltestPcm{.busy_file = counter, .busy_count = 2});
  for (int i = 0; i < 2; ++i) {
    auto busy = alsa::Pcm::open("hw:0,0", SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, EBUSY);
  }
  EXPECT_TRUE(alsa::Pcm::open("hw:0,0", SND_PCM_STREAM_PLAYBACK, 0));
  EXPECT_TRUE(alsa::Pcm::open("hw:0,0", SND_PCM_STREAM_PLAYBACK, 0));
  // The two refused opens wrote 1 and then 2. Once the count is reached the plugin no longer
  // writes the file, so the later opens leave it at 2.
  EXPECT_EQ(kal::test::read_file(counter), "2\n");
}

TEST_F(KaltestPcmTest, CapturesWritesAndLosesTheDeviceAfterItsPeriods) {
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced);
    // The plugin appends to its file, so each round needs a name of its own to start empty.
    const auto inner = dir.path() / (paced ? "paced.raw" : "inner.raw");
    use(KaltestPcm{.formats = "S32_LE",
                   .channels_min = 2,
                   .channels_max = 2,
                   .period_frames = 64,
                   .fail_after_periods = 5,
                   .paced = paced,
                   .file = inner});
    // The wrapper's capture has the same path in both rounds; what the first round left must go
    // before the second opens it.
    std::filesystem::remove(kal::test::hw_capture(dir.path(), 0));
    auto pcm = alsa::Pcm::open("hw:0,0", SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_TRUE(pcm) << pcm.error().text;
    ASSERT_EQ(configure(*pcm, SND_PCM_FORMAT_S32_LE, 48000, 2), 64);
    ASSERT_GE(snd_pcm_prepare(pcm->get()), 0);
    // 64 frames of 2 channels.
    std::vector<std::int32_t> period(128);
    std::vector<char> expected;
    for (int i = 0; i < 5; ++i) {
      // Samples differ within a period and between periods, so a lost, repeated or swapped one
      // changes the bytes. Period 2, sample 5 holds 2005 << 8 = 513280.
      for (std::size_t s = 0; s < period.size(); ++s) period[s] = static_cast<std::int32_t>(i * 1000 + s) << 8;
      ASSERT_EQ(snd_pcm_writei(pcm->get(), period.data(), 64), 64);
      const char* raw = reinterpret_cast<const char*>(period.data());
      expected.insert(expected.end(), raw, raw + period.size() * 4);
    }
    // The limit is tested before a write is taken: 5 periods of 64 make 320 frames, so the sixth
    // write finds it reached and captures nothing.
    EXPECT_EQ(snd_pcm_writei(pcm->get(), period.data(), 64), -ENODEV);
    // snd_pcm_recover handles interruptions, underruns and suspends; other errors, such as a lost
    // device, come back unchanged.
    EXPECT_EQ(snd_pcm_recover(pcm->get(), -ENODEV, 1), -ENODEV);
    // Readable while the PCM is still open, because the plugin flushes after each transfer.
    EXPECT_EQ(bytes_of(inner), expected);
    // The file wrapper writes what it was given when it is closed at the latest.
    *pcm = std::move(*alsa::Pcm::open("null", SND_PCM_STREAM_PLAYBACK, 0));
    EXPECT_EQ(bytes_of(kal::test::hw_capture(dir.path(), 0)), expected);
  }
}

TEST_F(KaltestPcmTest, PacedDrainWaitsUntilEverythingWasTaken) {
  const auto inner = dir.path() / "drained.raw";
  use(KaltestPcm{.formats = "S16_LE", .channels_max = 1, .period_frames = 480, .paced = true, .file = inner});
  auto pcm = alsa::Pcm::open("hw:2,1", SND_PCM_STREAM_PLAYBACK, 0);
  ASSERT_TRUE(pcm) << pcm.error().text;
  ASSERT_EQ(configure(*pcm, SND_PCM_FORMAT_S16_LE, 48000, 1), 480);
  ASSERT_GE(snd_pcm_prepare(pcm->get()), 0);
  // More than the buffer holds (120 ms), so writes wait for the clock.
  std::vector<std::int16_t> samples(480, 7);
  // 20 periods of 480 frames are 9600 frames, 200 ms at 48000 Hz.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(snd_pcm_writei(pcm->get(), samples.data(), 480), 480);
  // A drain that returned early or dropped the rest would show in the state or the sizes checked
  // next.
  ASSERT_EQ(snd_pcm_drain(pcm->get()), 0);
  EXPECT_EQ(snd_pcm_state(pcm->get()), SND_PCM_STATE_SETUP);
  // Periods times frames times 2 bytes for a mono 16-bit sample: 19200 bytes.
  EXPECT_EQ(bytes_of(inner).size(), 20u * 480 * 2);
  EXPECT_EQ(bytes_of(kal::test::hw_capture(dir.path(), 2, 1)).size(), 20u * 480 * 2);
}

}  // namespace
