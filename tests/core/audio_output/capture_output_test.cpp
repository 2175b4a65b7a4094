#include "support/capture_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/sender/sender.hpp"
#include "support/deadline.hpp"
#include "support/null_output_port.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_output;
using kal::test::CaptureOutput;
using kal::test::CaptureRecord;
using kal::test::CaptureSettings;
using kal::test::NullOutputPort;
using kal::test::NullPortSettings;
using Clock = std::chrono::steady_clock;
constexpr auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(kal::test::event_deadline);

// Consecutive values make a lost, repeated or misplaced sample visible. Whole numbers of this size
// are exact in a float, so the vectors can be compared for equality.
std::vector<float> counting(float first, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

// Pushes all of `samples`, waiting for room; false when the deadline passes first.
bool push_all(RingWriter<float>& writer, const std::vector<float>& samples) {
  const auto until = Clock::now() + kal::test::event_deadline;
  std::size_t done = 0;
  while (done < samples.size()) {
    if (Clock::now() > until) return false;
    // Offers at most 700 samples at a time. The ring may accept fewer, so progress follows the
    // count returned by `push`, and the rest is offered again.
    const std::size_t n = std::min<std::size_t>(700, samples.size() - done);
    const std::size_t pushed = writer.push(std::span<const float>(samples.data() + done, n));
    done += pushed;
    // Nothing accepted means the ring is full; the short sleep gives the output time to drain it.
    if (pushed == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Ties one output to the test's end of the ring and to the shared state. `output` is declared last
// and so destroyed first, while the writer and the state still exist.
struct Playback {
  PlaybackAtomics atomics = PlaybackAtomics::create();
  DecodeSharedState state = DecodeSharedState::create(2);
  RingWriter<float> writer;
  std::unique_ptr<CaptureOutput> output;

  // The ring is much smaller than some of the sources, so pushing those completes only while the
  // output is running and reading.
  explicit Playback(CaptureSettings settings, std::size_t capacity = 4096) {
    auto ends = SampleRing<float>::create(capacity);
    writer = std::move(ends.writer);
    output = std::make_unique<CaptureOutput>(std::move(settings), std::move(ends.reader), atomics, state);
  }
  CaptureRecord& record() { return *output->record(); }
};

TEST(CaptureOutput, CollectsExactlyWhatWasPushedUnpacedAndClocked) {
  struct Case {
    const char* name;
    bool clocked;
    std::size_t samples;
  };
  // Clocked at 48 kHz stereo: 24000 samples last a quarter of a second.
  const Case cases[] = {{"unpaced", false, 400'000}, {"clocked", true, 24'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSettings settings;
    settings.clocked = c.clocked;
    settings.period_frames = 256;
    Playback p(settings);
    ASSERT_TRUE(p.output->start());
    const std::vector<float> source = counting(0, c.samples);
    ASSERT_TRUE(push_all(p.writer, source));
    ASSERT_TRUE(p.record().wait_samples(source.size(), deadline));
    // The full comparison covers order and content, not just the number of samples.
    EXPECT_EQ(p.record().snapshot(), source);
    // Played positions count frames, and a stereo frame is two samples.
    EXPECT_EQ(p.atomics.frames_played->load(), source.size() / 2);
    EXPECT_TRUE(p.record().flush_points().empty());
  }
}

// A short read is a period that got fewer samples than it asked for. With 1500 samples and periods
// of 1024, the first is full, the second gets 476 at position 1024, and the next gets nothing at
// position 1500.
TEST(CaptureOutput, RecordsShortReads) {
  CaptureSettings settings;
  settings.period_frames = 512;  // 1024 samples a period
  Playback p(settings);
  // Pushed in one call before the start, so the output cannot catch the ring half filled and
  // record other short reads.
  ASSERT_EQ(p.writer.push(counting(0, 1500)), 1500u);  // one publication
  ASSERT_TRUE(p.output->start());
  ASSERT_TRUE(p.record().wait_samples(1500, deadline));
  // Wait for the empty read after the end as well.
  ASSERT_TRUE(p.record().wait_until(
      [](const CaptureRecord& r) { return !r.short_reads.empty() && r.short_reads.back().got == 0; },
      deadline));
  // Empty reads can repeat while the output keeps running, so they are left out and the partial
  // ones compared exactly.
  std::vector<std::pair<std::size_t, std::size_t>> partial;
  for (const auto& s : p.record().short_read_list()) {
    if (s.got > 0) partial.emplace_back(s.at, s.got);
  }
  EXPECT_EQ(partial, (std::vector<std::pair<std::size_t, std::size_t>>{{1024, 476}}));
  EXPECT_EQ(p.record().short_read_list().back().at, 1500u);
}

// Follows a seek from start to end: play, pause, fill the ring with samples to discard, request
// the flush, then play from the new position.
TEST(CaptureOutput, FlushDropsWhatTheRingHeldAndContinuesAtTheTarget) {
  CaptureSettings settings;
  settings.period_frames = 64;
  Playback p(settings);
  ASSERT_TRUE(p.output->start());

  const std::vector<float> before = counting(0, 200);
  ASSERT_TRUE(push_all(p.writer, before));
  ASSERT_TRUE(p.record().wait_samples(200, deadline));

  // Paused, the output reads nothing: the ring holds what the seek drops.
  p.atomics.paused->store(true);
  // A period under way may have seen the pause too late; the one after it has not.
  std::size_t seen = 0;
  {
    // `periods` is a plain field that the output also updates, so it is read under the record's
    // mutex.
    std::lock_guard lock(p.record().mutex);
    seen = p.record().periods;
  }
  ASSERT_TRUE(p.record().wait_until([seen](const CaptureRecord& r) { return r.periods >= seen + 2; }, deadline));
  // These 300 samples stay in the ring because the output is paused. None of them may appear in
  // the record.
  ASSERT_TRUE(push_all(p.writer, counting(10'000, 300)));
  p.atomics.frames_played->store(100);
  // The target is stored before the request, so an output that sees the request finds the target
  // too. The pause is lifted last; otherwise the output could play the old samples before learning
  // of the flush.
  p.state.seek_target->store(5000);
  p.state.flush_requested->store(true);
  p.atomics.paused->store(false);
  // New samples must wait for the flush to finish, or it would discard them along with the old
  // ones.
  ASSERT_TRUE(p.record().wait_until([](const CaptureRecord& r) { return !r.flushes.empty(); }, deadline));
  // The output takes back both signals once it has handled them, which leaves it ready for another
  // seek.
  EXPECT_FALSE(p.state.flush_requested->load());
  EXPECT_EQ(p.state.seek_target->load(), -1);

  const std::vector<float> after = counting(50'000, 1000);
  ASSERT_TRUE(push_all(p.writer, after));
  ASSERT_TRUE(p.record().wait_samples(1200, deadline));

  std::vector<float> expected = before;
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(p.record().snapshot(), expected);
  const auto flushes = p.record().flush_points();
  ASSERT_EQ(flushes.size(), 1u);
  // The flush is recorded after the 200 samples already played, with the target frame as the new
  // position.
  EXPECT_EQ(flushes[0].at, 200u);
  EXPECT_EQ(flushes[0].position, 5000u);
  // Counting resumes at the target: 1000 samples after the flush are 500 stereo frames.
  EXPECT_EQ(p.atomics.frames_played->load(), 5000u + 500u);
  // The memory cursor counts samples, not frames, so frame 5000 in stereo is sample 10,000.
  EXPECT_EQ(p.state.memory_cursor->load(), 10'000u);
}

// Nothing is pushed into the ring here, so all recorded samples must come from the memory buffer.
TEST(CaptureOutput, PlaysFromTheMemoryBufferWhenSwitched) {
  CaptureSettings settings;
  settings.period_frames = 100;
  Playback p(settings);
  {
    // The buffer is shared with the output, so it is filled under its exclusive lock.
    std::unique_lock lock(p.state.memory_buffer->lock);
    p.state.memory_buffer->samples = counting(7, 5000);
  }
  p.state.memory_mode->store(true);
  ASSERT_TRUE(p.output->start());
  // Marked ready after the start, so the output first runs in memory mode without a usable buffer.
  // The complete record shows that it then begins at the first sample.
  p.state.memory_ready->store(true);
  ASSERT_TRUE(p.record().wait_samples(5000, deadline));
  EXPECT_EQ(p.record().snapshot(), counting(7, 5000));
  EXPECT_EQ(p.atomics.frames_played->load(), 2500u);

  // The same samples as a raw f32 file.
  const auto path = std::filesystem::path(::testing::TempDir()) / "capture.f32";
  ASSERT_TRUE(p.record().write_f32le(path.string()));
  std::ifstream in(path, std::ios::binary);
  std::vector<float> back(5000);
  // Reads the file's bytes straight into floats, which matches the little-endian format on a
  // little-endian machine.
  in.read(reinterpret_cast<char*>(back.data()), 5000 * sizeof(float));
  EXPECT_EQ(in.gcount(), 5000 * 4);
  // Reaching the end right after the 5000 samples shows that the file holds nothing more.
  EXPECT_EQ(in.peek(), EOF);
  EXPECT_EQ(back, counting(7, 5000));
  std::filesystem::remove(path);
}

// Each setting gets a recognisable value, so an answer drawn from the wrong field would show. The
// test follows the usual order of calls: choose a device, create an output on it, start it.
TEST(NullOutputPort, AnswersAsConfigured) {
  NullPortSettings s;
  s.host_is_alsa = true;
  s.device_name = "DAC";
  s.manufacturer = "Maker";
  s.rate = 96000;
  s.channels = 6;
  s.buffer_range = std::pair{256u, 4096u};
  s.exclusive_wanted = true;
  s.exclusive_at_source_rate = true;
  s.backend = backend_alsa_exclusive;
  s.bits_exacts = 16;
  s.fallback = FallbackReason::AppareilOccupe;
  NullOutputPort port(s);

  EXPECT_TRUE(port.host_is_alsa());
  EXPECT_TRUE(port.exclusive_wanted());
  EXPECT_TRUE(port.exclusif_au_rate_source("DAC", 44100, 2));
  auto chosen = port.choose(std::string("DAC"));
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->device);
  EXPECT_EQ(chosen->description.name, "DAC");
  EXPECT_EQ(chosen->description.manufacturer, "Maker");
  EXPECT_EQ(chosen->default_config.rate, 96000u);
  EXPECT_EQ(chosen->default_config.channels, 6);
  ASSERT_TRUE(chosen->default_config.buffer_range);
  EXPECT_EQ(chosen->default_config.buffer_range->min, 256u);
  EXPECT_EQ(chosen->default_config.buffer_range->max, 4096u);

  auto ends = SampleRing<float>::create(64);
  // Asks for 44100 Hz and 2 channels although the device defaults to 96000 and 6. The checks below
  // show that the output follows the request. The label becomes the output's name, while the plain
  // device name is kept in the recorded request.
  auto made = port.create_pcm_output(true, 2, chosen->device, {2, 44100, 1024}, "DAC label", "DAC",
                                     PlaybackAtomics::create(), DecodeSharedState::create(2), std::move(ends.reader));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->fallback, FallbackReason::AppareilOccupe);
  EXPECT_EQ(made->output->output_sample_rate(), 44100u);
  EXPECT_EQ(made->output->output_channels(), 2);
  EXPECT_EQ(made->output->device_name(), "DAC label");
  EXPECT_EQ(made->output->backend(), backend_alsa_exclusive);
  EXPECT_EQ(made->output->bits_exacts(), 16u);
  EXPECT_TRUE(made->output->start());
  // The port records each request, so a test can check afterwards what the code under test asked
  // for.
  ASSERT_EQ(port.pcm_requests().size(), 1u);
  EXPECT_TRUE(port.pcm_requests()[0].exclusive);
  EXPECT_EQ(port.pcm_requests()[0].config.buffer_frames, 1024u);
  EXPECT_EQ(port.pcm_requests()[0].device_name, "DAC");
  EXPECT_EQ(port.chosen_names(), (std::vector<std::optional<std::string>>{"DAC"}));
  EXPECT_EQ(port.last_capture(), port.captures().back());

  auto air_ends = SampleRing<float>::create(64);
  const kal::core::sender::Receiver receiver{.id = "airplay:Salon", .name = "Salon"};
  auto air = port.create_airplay_output(receiver, PlaybackAtomics::create(), DecodeSharedState::create(2),
                                        std::move(air_ends.reader));
  // No rate is passed for AirPlay; the port settles on 44100 itself, not on the 96000 configured
  // for the device.
  EXPECT_EQ(air->output_sample_rate(), 44100u);
  EXPECT_EQ(air->backend(), backend_airplay);
  EXPECT_EQ(air->bits_exacts(), 16u);
  // AirPlay outputs join the same list of captures as the PCM one made above.
  EXPECT_EQ(port.captures().size(), 2u);
}

// Failures can be set at three stages: choosing, creating and starting. Each row stops at the
// stage where its error is expected, so the earlier stages are shown to succeed.
TEST(NullOutputPort, FailsAsConfigured) {
  struct Case {
    const char* name;
    NullPortSettings settings;
    std::string choose_error;     // empty: choose succeeds
    bool has_range;
    std::string create_error;     // display text, empty: creation succeeds
    std::string start_error;
  };
  NullPortSettings none;
  none.no_device = true;
  NullPortSettings reversed;
  // The minimum lies above the maximum, so the port must report no range at all instead of an
  // impossible one.
  reversed.buffer_range = std::pair{4096u, 256u};
  NullPortSettings create;
  create.create_error = AudioOutputError(AudioOutputError::Kind::BuildFailed, "no stream");
  NullPortSettings start;
  start.start_error = AudioOutputError(AudioOutputError::Kind::StartFailed, "busy");
  const Case cases[] = {
      {"no device", none, "Pas de périphérique audio", false, "", ""},
      {"reversed range counts as none", reversed, "", false, "", ""},
      {"creation fails", create, "", false, "Build failed: no stream", ""},
      {"start fails", start, "", false, "", "Start failed: busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NullOutputPort port(c.settings);
    // With the settings left at their defaults, the port does not offer exclusive output at the
    // source rate.
    EXPECT_FALSE(port.exclusif_au_rate_source("x", 44100, 2));
    auto chosen = port.choose(std::nullopt);
    if (!c.choose_error.empty()) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), c.choose_error);
      // Without a device there is nothing to create an output on, so the row ends here.
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->default_config.buffer_range.has_value(), c.has_range);
    auto ends = SampleRing<float>::create(64);
    auto made = port.create_pcm_output(false, 2, chosen->device, {2, 48000, std::nullopt}, "l", "n",
                                       PlaybackAtomics::create(), DecodeSharedState::create(2), std::move(ends.reader));
    if (!c.create_error.empty()) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().display(), c.create_error);
      continue;
    }
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fallback, std::nullopt);
    // A start error appears only at this point: creation has already succeeded and handed over an
    // output.
    auto started = made->output->start();
    if (!c.start_error.empty()) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().display(), c.start_error);
    } else {
      EXPECT_TRUE(started);
    }
  }
}

}  // namespace KAL_UNITY_ID
}  // namespace
