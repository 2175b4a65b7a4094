// The converter beside ffmpeg's DSD decoder and soxr on the same file: a
// 1 kHz sine at −6 dBFS keeps its level, and the in-band SNR of High and
// Medium stays near ffmpeg's. Prints every profile's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "core/dsd/dsd_converter.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_decode.hpp"
#include "support/dsd_modulator.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"
#include "support/spectrum.hpp"

namespace {
namespace KAL_UNITY_ID {

using kal::core::audio_quality::AudioQualityProfile;
using namespace kal::core::dsd;
using namespace kal::test;

// Modulates one stereo 1 kHz sine at three DSD rates, converts each file with all four profiles
// and sets the measured level and SNR beside those of ffmpeg resampling through soxr to the same
// PCM rate. ffmpeg's figures are cached by PCM rate, so profiles that share a rate reuse one run.
TEST(DsdFfmpegTest, LevelAndInBandNoiseMatchFfmpeg) {
  TempDir dir;
  const char* names[] = {"High", "Medium", "Low", "Minimal"};
  for (const std::uint32_t rate : {2822400u, 5644800u, 11289600u}) {
    const auto file = dir.path() / ("sine" + std::to_string(rate / 44100) + ".dsf");
    write_bytes(file, make_dsf_of(dsd_sines(rate, 1.6, {1000.0, 1000.0}, 0.5), rate));
    std::map<std::uint32_t, ToneMeasure> peer;  // by PCM rate
    for (const auto profile : {AudioQualityProfile::High, AudioQualityProfile::Medium, AudioQualityProfile::Low,
                               AudioQualityProfile::Minimal}) {
      const ConversionPlan plan = plan_for(rate, profile);
      // Both decoders are measured with the same skip, 0.2 s in frames: 17640 at 88200 Hz.
      const std::size_t skip = plan.pcm_rate / 5;
      if (!peer.contains(plan.pcm_rate)) {
        std::string error;
        const auto theirs = ffmpeg_f32le(file, &error, {},
                                         {"-af", "aresample=" + std::to_string(plan.pcm_rate) + ":resampler=soxr"});
        ASSERT_TRUE(error.empty()) << error;
        peer[plan.pcm_rate] = measure_tone(channel_of(theirs, 2, 0), plan.pcm_rate, 1000.0, skip);
      }
      const ToneMeasure ours = measure_tone(channel_of(convert_dsd_file(file, plan), 2, 0), plan.pcm_rate, 1000.0, skip);
      const ToneMeasure& theirs = peer[plan.pcm_rate];
      std::printf("DSD%-3u %-8s level %7.3f dB (ffmpeg %7.3f)  SNR %6.1f dB (ffmpeg %6.1f)\n", rate / 44100,
                  names[static_cast<int>(profile)], ours.level_db, theirs.level_db, ours.snr_db, theirs.snr_db);
      // The sine's amplitude is 0.5 and 20 × log10(0.5) = −6.0206 dB, so this bound is absolute
      // while the next one is relative to ffmpeg.
      EXPECT_NEAR(ours.level_db, -6.0206, 0.1) << rate;
      EXPECT_NEAR(ours.level_db, theirs.level_db, 0.05) << rate << " " << names[static_cast<int>(profile)];
      // Low and Minimal are held to the level alone. For the other two, an ffmpeg SNR of 120 dB
      // would demand more than 116.
      if (profile == AudioQualityProfile::High || profile == AudioQualityProfile::Medium) {
        EXPECT_GT(ours.snr_db, theirs.snr_db - 4.0) << rate << " " << names[static_cast<int>(profile)];
      }
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
