// The ALSA host over `type file` PCMs of a private ALSA configuration.
#include "platform/audio/alsa_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "support/alsa_config.hpp"
#include "support/deadline.hpp"
#include "support/process.hpp"

namespace {

namespace audio = kal::platform::audio;
using audio::SampleFormat;

// GoogleTest builds a new fixture for each test, so each one has its own directory, output files
// and host. The order of the members matters: the configuration takes its paths from dir, and the
// host is made only once the configuration exists.
class AlsaHostTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  kal::test::AlsaConfig config{dir.path(),
                               {{"kal_dac", dir.path() / "dac.raw", "Kal DAC\nFile output"},
                                {"surround51_x", dir.path() / "s51.raw", "Surround"},
                                {"kal_unhinted", dir.path() / "unhinted.raw", std::nullopt}}};
  std::unique_ptr<audio::Host> host = audio::make_alsa_host();

  // A failed listing and an unknown name both give an empty device, so tests check the result
  // before they use its description.
  audio::OutputDevice device(const std::string& name) {
    auto devices = host->devices();
    if (!devices) return {};
    for (const auto& d : *devices)
      if (d.description() && d.description()->name == name) return d;
    return {};
  }
};

TEST_F(AlsaHostTest, HintedPcmsAreItsDevices) {
  EXPECT_EQ(host->kind(), audio::HostKind::Alsa);
  const auto dac = device("kal_dac");
  ASSERT_TRUE(dac);
  const auto description = dac.description();
  ASSERT_TRUE(description);
  EXPECT_EQ(description->manufacturer, std::nullopt);
  // The hint's DESC is "Kal DAC\nFile output"; the text after the line break must not end up in
  // the driver name.
  EXPECT_EQ(description->driver, "Kal DAC");  // the first line of DESC
  EXPECT_TRUE(dac.supports_output());
  EXPECT_TRUE(device("surround51_x"));           // leaving virtual names out is the listing's business
  const auto unhinted = device("kal_unhinted");  // ALSA's showall lists it, without DESC
  ASSERT_TRUE(unhinted);
  EXPECT_EQ(unhinted.description()->driver, std::nullopt);

  const auto fallback = host->default_output_device();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback.description()->name, "default");
}

// A file has no hardware limits, so the ranges run to the ends of their types: 4294967295 is the
// largest 32-bit unsigned value and 2147483647 the largest signed one.
TEST_F(AlsaHostTest, FilePcmAcceptsEveryRateAndHugeBuffers) {
  const auto ranges = device("kal_dac").output_configs();
  ASSERT_TRUE(ranges) << ranges.error();
  std::vector<SampleFormat> formats;
  for (const auto& range : *ranges) {
    formats.push_back(range.sample_format);
    EXPECT_EQ(range.min_rate, 1u);
    EXPECT_EQ(range.max_rate, 4294967295u);
    EXPECT_EQ(range.channels, 32);
    ASSERT_TRUE(range.buffer_size);
    EXPECT_GE(range.buffer_size->max, 2147483647u);
  }
  // These formats must be among those offered; others may be there too, in any order.
  for (auto f : {SampleFormat::I16, SampleFormat::I24, SampleFormat::I32, SampleFormat::U8, SampleFormat::F32,
                 SampleFormat::F64})
    EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << static_cast<int>(f);

  // The default must be an ordinary choice from those ranges, not one of their extremes: 2
  // channels although 32 are possible.
  const auto config = device("kal_dac").default_output_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->rate, 48000u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_format, SampleFormat::F32);
}

TEST_F(AlsaHostTest, MissingPcmGivesTheAlsaError) {
  // Built by hand, since a PCM that is not configured can't be found through the listing. Each of
  // the three calls has to report the failed opening with the same text.
  const audio::OutputDevice missing(std::make_shared<audio::AlsaDevice>("kal_nowhere", std::nullopt));
  const std::string text = "ALSA function 'snd_pcm_open' failed with error 'No such file or directory (2)'";
  EXPECT_EQ(missing.output_configs().error(), text);
  EXPECT_EQ(missing.default_output_config().error(), text);
  auto stream = host->build_output_stream(
      missing, {2, 48000, std::nullopt}, [](std::span<float>) {}, [](const audio::StreamError&) {});
  EXPECT_EQ(stream.error(), text);
}

// The closure numbers its samples; the file must hold exactly those, then
// the silence written after them. The file PCM is not paced, so only the
// content is checked.
TEST_F(AlsaHostTest, StreamWritesTheClosureSamplesBitForBit) {
  // One second of stereo at 48000 frames per second, 96000 samples.
  constexpr std::size_t numbered = 48000 * 2;
  std::atomic<std::size_t> produced{0};
  std::promise<void> enough;
  std::atomic<bool> told{false};
  std::atomic<int> errors{0};
  auto data = [&](std::span<float> out) {
    // Index of this buffer's first sample in the whole stream. Sample 0 becomes -0.5, sample 48000
    // becomes 0.0, and from 96000 on there is silence.
    const std::size_t at = produced.load();
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = at + i < numbered ? static_cast<float>(at + i) / numbered - 0.5f : 0.0f;
    produced.store(at + out.size());
    // Waits for twice the numbered samples, so that these are well behind whatever is still
    // buffered. The exchange lets set_value run once only; a second call would throw.
    if (at + out.size() >= 2 * numbered && !told.exchange(true)) enough.set_value();
    if (told) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no pacing: keep the file small
  };
  auto stream = host->build_output_stream(device("kal_dac"), {2, 48000, 4096}, data,
                                          [&](const audio::StreamError&) { ++errors; });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  ASSERT_EQ(enough.get_future().wait_for(kal::test::event_deadline), std::future_status::ready);
  // Ends the stream before the file and the error count are read, and while the locals captured by
  // reference are still alive.
  stream->reset();
  EXPECT_EQ(errors.load(), 0);

  const std::string bytes = kal::test::read_file(dir.path() / "dac.raw");
  ASSERT_GE(bytes.size(), numbered * sizeof(float));
  // Eight bytes make one stereo frame, so a remainder would mean a frame cut in half.
  ASSERT_EQ(bytes.size() % (2 * sizeof(float)), 0u);
  std::vector<float> written(bytes.size() / sizeof(float));
  std::memcpy(written.data(), bytes.data(), bytes.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The same expression as in the closure, so equal indices give equal bits.
    const float want = i < numbered ? static_cast<float>(i) / numbered - 0.5f : 0.0f;
    // Comparing bits also tells -0.0 from 0.0, which == would take as equal. Mismatches are
    // counted to give one message instead of thousands.
    if (std::bit_cast<std::uint32_t>(written[i]) != std::bit_cast<std::uint32_t>(want)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "of " << written.size() << " samples";
}

}  // namespace
