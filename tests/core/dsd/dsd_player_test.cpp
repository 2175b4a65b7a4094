// The DSD decode thread over real files and a test consumer of its ring:
// totals, rates and channels; the join into a next file; seeks before the
// start, past the end and while the ring is full; the flush handshake and
// its timeout; stop, abort and the read error of a file that shrinks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "core/dsd/dsd_player.hpp"
#include "support/deadline.hpp"
#include "support/dsd_decode.hpp"
#include "support/dsd_modulator.hpp"
#include "support/dsd_writer.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::core::audio_output::RingReader;
using kal::core::audio_output::SampleRing;
using kal::core::audio_player::PlaybackSession;
using kal::core::audio_quality::AudioQualityProfile;
using namespace kal::core::dsd;
using namespace kal::test;

constexpr std::uint32_t dsd64 = 2822400;

bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + event_deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<float> reference(const fs::path& file, AudioQualityProfile profile, double seconds = 0.0) {
  return convert_dsd_file(file, plan_for(dsd64, profile), seconds);
}

class DsdPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High); }
  void TearDown() override { kal::core::audio_quality::set_resolved_profile(AudioQualityProfile::High); }

  fs::path file_of(const std::vector<ByteVector>& audio, const std::string& name = "a.dsf") {
    const fs::path file = dir_.path() / name;
    write_bytes(file, name.ends_with(".dsf") ? make_dsf_of(audio, dsd64) : make_dff_of(audio, dsd64));
    return file;
  }
  fs::path sine(double seconds, std::size_t channels = 2) {
    return file_of(dsd_sines(dsd64, seconds, std::vector<double>(channels, 1000.0), 0.5));
  }
  // A job over `file` with a ring of `capacity` samples; the reader end is kept here.
  std::shared_ptr<DsdDecodeJob> job_of(const fs::path& file, std::uint32_t output_rate, std::uint16_t output_channels,
                                       std::size_t capacity) {
    auto job = std::make_shared<DsdDecodeJob>();
    auto reader = open_container(file);
    EXPECT_TRUE(reader);
    job->session = std::make_shared<PlaybackSession>(file.string(), (*reader)->duration_seconds());
    job->reader = std::move(*reader);
    auto ends = SampleRing<float>::create(capacity);
    job->ring = std::move(ends.writer);
    ring_ = std::move(ends.reader);
    job->output_rate = output_rate;
    job->output_channels = output_channels;
    return job;
  }
  // Takes everything until the thread has ended and the ring is empty,
  // acknowledging flushes as the output does.
  std::vector<float> consume(const DsdDecodeThread& thread, std::shared_ptr<DsdDecodeJob> job) {
    std::vector<float> got, buffer(1024);
    EXPECT_TRUE(wait_until([&] {
      if (job->flush->load()) {
        ring_.drop_all();
        got.clear();
        job->flush->store(false);
      }
      const std::size_t n = ring_.pop(buffer);
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      return n == 0 && thread.finished() && ring_.available() == 0;
    }));
    return got;
  }
  DsdDecodeThread start(std::shared_ptr<DsdDecodeJob> job) {
    auto thread = DsdDecodeThread::start(std::move(job));
    EXPECT_TRUE(thread);
    return std::move(*thread);
  }

  TempDir dir_;
  RingReader<float> ring_;
};

// All of the file at the output's rate: round(N × out / in) frames through
// the resampler, the converter's own samples without it, mono widened.
TEST_F(DsdPlayerTest, WritesTheWholeFileAtTheOutputRateAndChannels) {
  const fs::path stereo = sine(0.3), mono = sine(0.3, 1);
  struct Case {
    const char* name;
    fs::path file;
    AudioQualityProfile profile;
    std::uint32_t output_rate;
    std::uint16_t output_channels;
    bool resampling;
  } cases[] = {
      {"High to 48 kHz", stereo, AudioQualityProfile::High, 48000, 2, true},
      {"Low to 48 kHz", stereo, AudioQualityProfile::Low, 48000, 2, true},
      {"Minimal to 96 kHz", stereo, AudioQualityProfile::Minimal, 96000, 2, true},
      {"High at 88.2 kHz", stereo, AudioQualityProfile::High, 88200, 2, false},
      {"mono on stereo", mono, AudioQualityProfile::Medium, 88200, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kal::core::audio_quality::set_resolved_profile(c.profile);
    auto job = job_of(c.file, c.output_rate, c.output_channels, 8192);
    DsdDecodeThread thread = start(job);
    const auto got = consume(thread, job);
    const DsdDecodeEnd end = thread.join();
    EXPECT_FALSE(end.abnormal || end.error);
    EXPECT_EQ(job->resampling, c.resampling);
    const auto direct = reference(c.file, c.profile);
    const std::size_t source_channels = c.file == mono ? 1 : 2;
    const std::uint64_t n = direct.size() / source_channels;
    const auto expected = static_cast<std::uint64_t>(std::llround(static_cast<double>(n) * c.output_rate / job->pcm_rate));
    EXPECT_EQ(job->frames_written, expected);
    ASSERT_EQ(got.size(), expected * c.output_channels);
    if (!c.resampling) {
      for (std::size_t f = 0; f < n; ++f)
        for (std::size_t ch = 0; ch < c.output_channels; ++ch)
          ASSERT_EQ(got[f * c.output_channels + ch], direct[f * source_channels + ch % source_channels]) << f;
    }
  }
}

// A tone cut in two files off a block boundary: the thread goes on into the
// second with the same converter and resampler, and writes what the uncut
// file gives. The hook hears of the second file's start in output frames; a
// seek asked for before the output reaches it is dropped.
TEST_F(DsdPlayerTest, GoesOnIntoTheNextFileAsIfUncut) {
  const auto audio = dsd_sines(dsd64, 0.5, {1000.0, 1000.0}, 0.5);
  const std::size_t cut = 10 * 4096 + 1001;  // bytes per channel
  std::vector<ByteVector> head, tail;
  for (const auto& channel : audio) {
    head.emplace_back(channel.begin(), channel.begin() + static_cast<long>(cut));
    tail.emplace_back(channel.begin() + static_cast<long>(cut), channel.end());
  }
  const fs::path whole = file_of(audio, "whole.dsf"), first = file_of(head, "first.dsf"),
                 second = file_of(tail, "second.dsf");
  const std::uint64_t first_frames = reference(first, AudioQualityProfile::High).size() / 2;
  for (const std::uint32_t rate : {48000u, 88200u}) {
    SCOPED_TRACE(rate);
    auto alone = job_of(whole, rate, 2, 8192);
    DsdDecodeThread thread = start(alone);
    const auto expected = consume(thread, alone);
    EXPECT_FALSE(thread.join().error);

    LogLines log;
    auto job = job_of(first, rate, 2, 8192);
    std::vector<std::uint64_t> starts;
    job->next_file = [&](std::uint64_t start_frame) -> std::unique_ptr<DsdContainerReader> {
      starts.push_back(start_frame);
      if (starts.size() > 1) return nullptr;
      job->session->request_seek(0.1);
      auto reader = open_container(second);
      EXPECT_TRUE(reader);
      return reader ? std::move(*reader) : nullptr;
    };
    thread = start(job);
    const auto got = consume(thread, job);
    EXPECT_FALSE(thread.join().error);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
    const auto at =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(first_frames) * rate / 88200.0));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], at);
    // The end of the second: all the frames, within the rounding of each file's share.
    EXPECT_NEAR(static_cast<double>(starts[1]), static_cast<double>(got.size() / 2), 1.0);
    EXPECT_TRUE(log.contains("DSD: seek ignoré"));
    EXPECT_FALSE(log.contains("DSD seek à"));
  }
}

TEST_F(DsdPlayerTest, SeeksBeforeTheStartAndPastTheEnd) {
  const fs::path file = sine(0.2);
  const auto whole = reference(file, AudioQualityProfile::High);
  {
    LogLines log;
    auto job = job_of(file, 88200, 2, 8192);
    job->frames_played->store(777);
    job->session->request_seek(-5.0);
    DsdDecodeThread thread = start(job);
    EXPECT_EQ(consume(thread, job), whole);
    EXPECT_FALSE(thread.join().error);
    EXPECT_EQ(job->frames_played->load(), 0u);
    EXPECT_TRUE(log.contains("DSD seek à 0.0s"));
  }
  {
    LogLines log;
    auto job = job_of(file, 88200, 2, 8192);
    job->session->request_seek(99.0);
    DsdDecodeThread thread = start(job);
    EXPECT_TRUE(consume(thread, job).empty());
    EXPECT_FALSE(thread.join().error);
    EXPECT_EQ(job->frames_written, 0u);
    EXPECT_EQ(job->frames_played->load(), static_cast<std::uint64_t>(88200 * job->session->duration()));
    EXPECT_TRUE(log.contains("DSD: fin du fichier"));
    EXPECT_TRUE(log.contains("🧵 DSD playback thread terminé"));
  }
}

// A seek while the ring is full ends the pending write at once; the flush
// waits for its consumer however late it comes (here far past a callback's
// time), and what follows it starts at the landing, nothing queued before.
TEST_F(DsdPlayerTest, SeekWhileTheRingIsFullWaitsForALateConsumer) {
  const fs::path file = sine(0.5);
  const std::size_t capacity = 3000;
  auto job = job_of(file, 88200, 2, capacity);
  DsdDecodeThread thread = start(job);
  ASSERT_TRUE(wait_until([&] { return ring_.available() == capacity; }));
  const double landing = 16 * 4096 * 8 / double(dsd64);
  job->session->request_seek(landing + 0.001);
  const std::uint64_t frame = static_cast<std::uint64_t>(88200 * landing);
  ASSERT_TRUE(wait_until([&] { return job->frames_played->load() == frame && job->flush->load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(job->flush->load());
  const auto after = consume(thread, job);
  EXPECT_FALSE(thread.join().error);
  EXPECT_EQ(after, reference(file, AudioQualityProfile::High, landing));
}

// The consumer acknowledges the flush: nothing from before the seek follows it.
TEST_F(DsdPlayerTest, FlushHandshakeWithTheConsumer) {
  const fs::path file = sine(0.5);
  auto job = job_of(file, 88200, 2, 4096);
  DsdDecodeThread thread = start(job);
  std::vector<float> buffer(512);
  ASSERT_TRUE(wait_until([&] { return ring_.pop(buffer) > 0; }));
  const double landing = 8 * 4096 * 8 / double(dsd64);
  job->session->request_seek(landing);
  const auto after = consume(thread, job);
  EXPECT_FALSE(thread.join().error);
  EXPECT_EQ(after, reference(file, AudioQualityProfile::High, landing));
}

TEST_F(DsdPlayerTest, StopAndAbortEndTheThreadWithinABlock) {
  const fs::path file = sine(0.5);
  for (const bool abort : {false, true}) {
    LogLines log;
    auto job = job_of(file, 48000, 2, 2048);
    DsdDecodeThread thread = start(job);
    ASSERT_TRUE(wait_until([&] { return ring_.available() == 2048; }));
    (abort ? job->abort : job->session->stop_requested).store(true);
    ASSERT_TRUE(wait_until([&] { return thread.finished(); }));
    EXPECT_FALSE(thread.join().error);
    EXPECT_EQ(job->frames_written, 1024u);
    EXPECT_TRUE(log.contains("DSD: stop détecté"));
  }
}

TEST_F(DsdPlayerTest, EndsWithTheReadErrorOfAFileThatShrinks) {
  const fs::path file = sine(0.5);
  LogLines log;
  auto job = job_of(file, 88200, 2, 2048);
  DsdDecodeThread thread = start(job);
  ASSERT_TRUE(wait_until([&] { return ring_.available() == 2048; }));
  fs::resize_file(file, 92 + 2 * 2 * 4096);
  consume(thread, job);
  const DsdDecodeEnd end = thread.join();
  ASSERT_TRUE(end.error);
  EXPECT_EQ(end.error->kind(), DecodeError::Kind::Io);
  EXPECT_FALSE(log.contains("🧵 DSD playback thread terminé"));
}

TEST_F(DsdPlayerTest, RefusesAFileWithoutChannels) {
  DsfSpec spec;
  spec.channels = 0;
  const fs::path file = dir_.path() / "none.dsf";
  write_bytes(file, make_dsf(spec));
  auto job = job_of(file, 48000, 2, 1024);
  DsdDecodeThread thread = start(job);
  const DsdDecodeEnd end = thread.join();
  ASSERT_TRUE(end.error);
  EXPECT_EQ(end.error->text(), "Invalid decoder config: target_pcm_rate and channels must be > 0");
  EXPECT_TRUE(ring_.writer_dropped());
}

}  // namespace KAL_UNITY_ID
}  // namespace
