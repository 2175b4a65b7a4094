// The shared output on real sound servers (PulseAudio and PipeWire with null
// sinks): what it plays arrives, its stream is reused, released, reopened or
// moved to the system output as the device comes and goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/output_factory.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "support/alsa_config.hpp"
#include "support/log_lines.hpp"
#include "support/sound_server.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace std::chrono_literals;
using kal::core::audio_output::AudioOutput;
using kal::core::audio_output::DecodeSharedState;
using kal::core::audio_output::PlaybackAtomics;
using kal::core::audio_output::RingWriter;
using kal::core::audio_output::SampleRing;
using kal::test::LogLines;
using kal::test::NullSink;
using kal::test::SoundServer;
using kal::test::SoundServerKind;
namespace engine = kal::core::audio_output::shared_engine;
namespace lookup = kal::core::audio_output::device_lookup;
namespace audio = kal::platform::audio;

constexpr auto deadline = kal::test::event_deadline;
constexpr float gain = 0.98f;      // volume 100, no replay gain, the closure's headroom
constexpr float step = 1.0f / 8192;  // one count of a channel

const NullSink sink_a{"sink_a", "Sink A", "Vendor A"};
const NullSink sink_b{"sink_b", "Sink B", "Vendor B"};

// "audio-output-lost" as the page would get it.
struct Events {
  std::mutex mutex;
  std::vector<std::string> payloads;
};
Events& events() {
  static Events* e = [] {
    auto* made = new Events;
    engine::set_app([made](std::string_view name, std::string payload) {
      if (name != "audio-output-lost") return;
      std::lock_guard lock(made->mutex);
      made->payloads.push_back(std::move(payload));
    });
    return made;
  }();
  return *e;
}
std::vector<std::string> lost_events() {
  std::lock_guard lock(events().mutex);
  return events().payloads;
}

// Frame k carries (k mod 4096 + 1) and (k / 4096 mod 4096 + 1) counts.
void frame_of(std::uint64_t k, float* out) {
  out[0] = static_cast<float>(k % 4096 + 1) * step;
  out[1] = static_cast<float>(k / 4096 % 4096 + 1) * step;
}

// The frame number a recorded frame carries, or none when it is no such frame.
std::optional<std::uint64_t> counter_of(const float* frame) {
  std::uint64_t parts[2];
  for (int c = 0; c < 2; ++c) {
    const double counts = frame[c] / gain / step;
    const double whole = std::round(counts);
    if (std::abs(counts - whole) > 0.02 || whole < 1 || whole > 4096) return std::nullopt;
    parts[c] = static_cast<std::uint64_t>(whole) - 1;
  }
  return parts[1] * 4096 + parts[0];
}

struct SignalCheck {
  std::uint64_t first = 0;
  std::uint64_t arrived = 0;
  std::uint64_t last = 0;  // the last counter that arrived
  std::string fault;  // a frame that is not the next expected one
};

// Aligned on the first frame that carries a counter: every later non-silent
// frame must be the next one or a later one (a dropout).
SignalCheck check_signal(const std::vector<float>& samples) {
  SignalCheck check;
  std::optional<std::uint64_t> last;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] == 0.0f && samples[i + 1] == 0.0f) continue;
    auto k = counter_of(&samples[i]);
    if (!k || (last && *k <= *last)) {
      check.fault = "frame " + std::to_string(i / 2) + " carries " + std::to_string(samples[i]) + ", " +
                    std::to_string(samples[i + 1]);
      return check;
    }
    if (!last) check.first = *k;
    last = k;
    check.last = *k;
    ++check.arrived;
  }
  return check;
}

TEST(SignalCheck, DropoutsPassAndChangedSamplesFail) {
  std::vector<float> samples(2 * 100, 0.0f);  // silence before the signal
  for (std::uint64_t k = 10; k < 5000; ++k) {
    if (k >= 2000 && k < 2100) continue;  // a dropout
    float frame[2];
    frame_of(k, frame);
    samples.push_back(frame[0] * gain);
    samples.push_back(frame[1] * gain);
  }
  const auto good = check_signal(samples);
  EXPECT_EQ(good.fault, "");
  EXPECT_EQ(good.first, 10u);
  EXPECT_EQ(good.arrived, 4990u - 100u);
  auto changed = samples;
  changed[2 * 3000] *= 1.001f;
  EXPECT_NE(check_signal(changed).fault, "");
  auto repeated = samples;
  std::copy(samples.begin() + 2 * 400, samples.begin() + 2 * 410, repeated.begin() + 2 * 420);
  EXPECT_NE(check_signal(repeated).fault, "");
}

// One playback through the factory: the ring, its records and the output.
struct Playback {
  PlaybackAtomics atomics = PlaybackAtomics::create();
  DecodeSharedState state = DecodeSharedState::create(2);
  RingWriter<float> writer;
  std::unique_ptr<AudioOutput> output;
  std::atomic<bool> feeding{false};
  std::thread feeder;

  ~Playback() {
    feeding = false;
    if (feeder.joinable()) feeder.join();
  }

  // Writes `frames` counter frames as the ring takes them.
  void feed(std::uint64_t frames) {
    feeding = true;
    feeder = std::thread([this, frames] {
      std::vector<float> block(2 * 1024);
      std::uint64_t k = 0;
      const auto until = std::chrono::steady_clock::now() + deadline;
      while (feeding && k < frames && std::chrono::steady_clock::now() < until) {
        const std::size_t n = std::min<std::uint64_t>(std::min<std::size_t>(writer.free_space() / 2, 1024), frames - k);
        if (n == 0) {
          std::this_thread::sleep_for(5ms);
          continue;
        }
        for (std::size_t f = 0; f < n; ++f) frame_of(k + f, &block[2 * f]);
        k += writer.push(std::span<const float>(block.data(), 2 * n)) / 2;
      }
    });
  }
};

// The device named `wanted` (or the system output), made into an output at
// `rate` the way the play thread does it, and started.
std::unique_ptr<Playback> play(const std::optional<std::string>& wanted, std::uint32_t rate = 48000,
                               std::optional<audio::OutputDevice> device = std::nullopt, bool start = true) {
  auto host = engine::host();
  if (!device) {
    auto chosen = lookup::choose(*host, wanted);
    EXPECT_TRUE(chosen.has_value());
    if (!chosen) return nullptr;
    device = *chosen;
  }
  auto description = device->description();
  EXPECT_TRUE(description.has_value());
  if (!description) return nullptr;
  const std::string label = lookup::label(*description);
  auto p = std::make_unique<Playback>();
  p->atomics.volume->store(100);
  auto ends = SampleRing<float>::create(rate * 2);
  p->writer = std::move(ends.writer);
  auto made = kal::core::audio_output::create_pcm_output(false, 2, *device, audio::StreamConfig{2, rate, std::nullopt},
                                                        label, wanted.value_or(label), p->atomics, p->state,
                                                        std::move(ends.reader));
  EXPECT_TRUE(made.has_value());
  if (!made) return nullptr;
  EXPECT_FALSE(made->fallback.has_value());
  p->output = std::move(made->output);
  if (!start) return p;
  auto started = p->output->start();
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().display());
  if (!started) return nullptr;
  return p;
}

class SharedOutput : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    (void)events();
    engine::set_timings(engine::Timings{});
    engine::set_host_factory(nullptr);  // a fresh connection to this test's server
    server_ = std::make_unique<SoundServer>(GetParam(), std::vector<NullSink>{sink_a, sink_b});
    server_->set_default_sink(sink_a.name);
    events_before_ = lost_events().size();
  }
  void TearDown() override {
    engine::close();
    server_.reset();
    engine::set_host_factory(nullptr);
    engine::set_timings(engine::Timings{});
  }
  // The stream was found invalid (its line is logged unless an underrun came first).
  bool invalidated() {
    return kal::test::wait_until([&] {
      const auto now = engine::snapshot();
      return log_.contains("): Invalidated(") || (now && now->invalid);
    }, deadline);
  }

  std::vector<std::string> new_events() {
    auto all = lost_events();
    return {all.begin() + static_cast<long>(events_before_), all.end()};
  }

  LogLines log_;
  std::unique_ptr<SoundServer> server_;
  std::size_t events_before_ = 0;
};

TEST_P(SharedOutput, CounterFramesArriveInOrder) {
  auto recording = server_->record(sink_a.name);
  constexpr std::uint64_t frames = 96000;  // two seconds
  auto p = play(sink_a.description);
  ASSERT_TRUE(p);
  p->feed(frames);
  p->feeder.join();
  // Drained: the closure has read all but the device's last buffers.
  ASSERT_TRUE(kal::test::wait_until([&] { return p->atomics.frames_played->load() >= frames; }, deadline));
  // What the server still holds reaches the monitor: recorded until the last
  // counter frame arrives (a dropout at the very end is judged below).
  kal::test::wait_until([&] { return check_signal(recording->samples(2)).last + 1 >= frames; }, deadline, 50ms);
  const auto samples = recording->stop();
  const auto check = check_signal(samples);
  EXPECT_EQ(check.fault, "");
  EXPECT_LT(check.first, 4800u) << "more than 100 ms lost at the start";
  // A starved sound server or recorder may drop a period or two on a loaded
  // machine; a stream that loses buffers of its own loses far more.
  EXPECT_GE(check.arrived, (frames - check.first) * 90 / 100);
}

TEST_P(SharedOutput, StreamReusedForTheSameConfigurationAndRenewedForAnother) {
  auto first = play("Sink A (Vendor A)");
  ASSERT_TRUE(first);
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  const auto input = server_->sink_inputs().at(0);
  EXPECT_EQ(input.sink, sink_a.name);
  const auto opened = engine::snapshot();
  ASSERT_TRUE(opened);
  first.reset();

  auto second = play("Sink A (Vendor A)");
  ASSERT_TRUE(second);
  EXPECT_TRUE(log_.contains("▶️  Sortie partagée réutilisée (Sink A (Vendor A))"));
  EXPECT_EQ(engine::snapshot()->generation, opened->generation);
  ASSERT_EQ(server_->sink_inputs().size(), 1u);
  EXPECT_EQ(server_->sink_inputs().at(0).index, input.index);
  second.reset();

  auto third = play("Sink A (Vendor A)", 44100);
  ASSERT_TRUE(third);
  EXPECT_NE(engine::snapshot()->generation, opened->generation);
  ASSERT_TRUE(kal::test::wait_until([&] {
    auto inputs = server_->sink_inputs();
    return inputs.size() == 1 && inputs[0].index != input.index;
  }, deadline));
}

// The server stalls for 12 s while the stream is made: start waits for its
// answer.
TEST_P(SharedOutput, StartWaitsForAServerThatAnswersLate) {
  auto host = engine::host();
  auto device = lookup::choose(*host, std::string("Sink A (Vendor A)"));
  ASSERT_TRUE(device);
  server_->freeze();
  std::thread thaw([&] {
    std::this_thread::sleep_for(12s);
    server_->thaw();
  });
  auto p = play("Sink A (Vendor A)", 48000, *device);
  thaw.join();
  ASSERT_TRUE(p);
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  EXPECT_EQ(server_->sink_inputs().at(0).sink, sink_a.name);
  EXPECT_FALSE(engine::snapshot()->invalid);
}

TEST_P(SharedOutput, IdleStreamReleasedOnlyAfterTheLastOutput) {
  engine::set_timings(engine::Timings{500ms, 30, 11, 6s});
  const auto checks = engine::idle_checks();
  auto first = play("Sink A (Vendor A)");
  ASSERT_TRUE(first);
  auto second = play("Sink A (Vendor A)", 48000, std::nullopt, false);  // made, not started
  ASSERT_TRUE(second);
  first.reset();  // its idle release waits 6 s
  ASSERT_TRUE(second->output->start());  // a reuse: microseconds
  // Three seconds apart, so that the first release still wakes first on a
  // loaded machine (each sleeps on a thread of its own).
  std::this_thread::sleep_for(3s);
  second.reset();  // a newer output started: the first release must leave the stream
  ASSERT_TRUE(kal::test::wait_until([&] { return engine::idle_checks() >= checks + 1; }, deadline));
  if (engine::idle_checks() == checks + 1) {
    EXPECT_TRUE(engine::snapshot().has_value());
  }
  ASSERT_TRUE(log_.wait_for("⏹  Sortie partagée rendue après inactivité", deadline));
  EXPECT_FALSE(engine::snapshot().has_value());
  EXPECT_TRUE(server_->wait_sink_inputs(0));
}

TEST_P(SharedOutput, SinkBackSoonIsReopenedWithoutAnEvent) {
  // The default output is accepted late here, so a slow machine still finds the sink first.
  engine::set_timings(engine::Timings{500ms, 60, 50, 30s});
  auto p = play("Sink A (Vendor A)");
  ASSERT_TRUE(p);
  const auto before = engine::snapshot();
  server_->remove_sink(sink_a.name);
  ASSERT_TRUE(invalidated());
  server_->add_sink(sink_a);
  ASSERT_TRUE(log_.wait_for("🔁 Sortie partagée rouverte après invalidation (Sink A (Vendor A), essai", deadline));
  const auto after = engine::snapshot();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->device_name, "Sink A (Vendor A)");
  EXPECT_NE(after->generation, before->generation);
  EXPECT_TRUE(new_events().empty());
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  EXPECT_EQ(server_->sink_inputs().at(0).sink, sink_a.name);
}

TEST_P(SharedOutput, SinkGoneForGoodPlaysOnTheSystemOutput) {
  engine::set_timings(engine::Timings{100ms, 30, 11, 30s});
  server_->set_default_sink(sink_b.name);
  auto p = play("Sink A (Vendor A)");
  ASSERT_TRUE(p);
  server_->remove_sink(sink_a.name);
  ASSERT_TRUE(log_.wait_for("🔁 Sortie 'Sink A (Vendor A)' perdue : lecture sur la sortie système 'Sink B (Vendor B)'",
                            deadline));
  const long warned = log_.find("🔁 Sortie 'Sink A (Vendor A)' perdue");
  EXPECT_EQ(log_.find("rouverte après invalidation"), -1);
  EXPECT_GE(warned, 0);
  EXPECT_EQ(engine::snapshot()->device_name, "Sink B (Vendor B)");
  ASSERT_TRUE(kal::test::wait_until([&] { return !new_events().empty(); }, deadline));
  EXPECT_EQ(new_events().at(0), R"j({"device":"Sink A (Vendor A)","fallback":"Sink B (Vendor B)"})j");
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  EXPECT_EQ(server_->sink_inputs().at(0).sink, sink_b.name);
  EXPECT_FALSE(p->atomics.stop_requested->load());
}

TEST_P(SharedOutput, ServerGoneForGoodStopsThePlayback) {
  engine::set_timings(engine::Timings{100ms, 30, 11, 30s});
  kal::test::TempDir alsa_dir;
  kal::test::AlsaConfig alsa(alsa_dir.path(), {});  // no ALSA PCM of ours: the ALSA host finds nothing to open
  auto p = play("Sink A (Vendor A)");
  ASSERT_TRUE(p);
  server_->stop();
  ASSERT_TRUE(log_.wait_for("❌ Sortie 'Sink A (Vendor A)' perdue, aucune sortie de relais : lecture arrêtée", deadline));
  ASSERT_TRUE(kal::test::wait_until([&] { return !new_events().empty(); }, deadline));
  EXPECT_EQ(new_events().at(0), R"j({"device":"Sink A (Vendor A)","fallback":null})j");
  // The play thread ends on its stop flag instead of waiting for a drain.
  EXPECT_TRUE(kal::test::wait_until([&] { return p->atomics.stop_requested->load(); }, deadline));
  EXPECT_TRUE(engine::snapshot()->invalid);
}

TEST_P(SharedOutput, ServerRestartReopensTheStream) {
  engine::set_timings(engine::Timings{500ms, 100, 100, 30s});
  auto p = play("Sink A (Vendor A)");
  ASSERT_TRUE(p);
  server_->stop();
  ASSERT_TRUE(invalidated());
  server_->start();
  ASSERT_TRUE(log_.wait_for("🔁 Sortie partagée rouverte après invalidation (Sink A (Vendor A), essai", deadline));
  EXPECT_TRUE(new_events().empty());
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  EXPECT_EQ(server_->sink_inputs().at(0).sink, sink_a.name);
}

TEST_P(SharedOutput, ErrorWithNothingAttachedClosesSilently) {
  engine::set_timings(engine::Timings{100ms, 30, 11, 60s});
  auto p = play("Sink A (Vendor A)");
  ASSERT_TRUE(p);
  p.reset();  // detached; the idle release is far away
  ASSERT_TRUE(engine::snapshot().has_value());
  server_->remove_sink(sink_a.name);
  ASSERT_TRUE(kal::test::wait_until([] { return !engine::snapshot().has_value(); }, deadline));
  EXPECT_TRUE(new_events().empty());
  EXPECT_EQ(log_.find("perdue"), -1);
}

TEST_P(SharedOutput, DefaultStreamFollowsTheServersMove) {
  auto host = engine::host();
  // A server just started may not name its default sink yet.
  auto device = host->default_output_device();
  ASSERT_TRUE(kal::test::wait_until(
      [&] {
        if (!device) device = host->default_output_device();
        return static_cast<bool>(device);
      },
      deadline));
  auto p = play(std::nullopt, 48000, device);
  ASSERT_TRUE(p);
  const auto before = engine::snapshot();
  ASSERT_TRUE(server_->wait_sink_inputs(1));
  const auto input = server_->sink_inputs().at(0);
  EXPECT_EQ(input.sink, sink_a.name);
  // A move asked while the server is still linking the new stream can be
  // dropped: asked again until the server shows it. Only the first of a
  // hundred errors is logged, and a loaded machine may underrun first.
  ASSERT_TRUE(kal::test::wait_until([&] {
    if (server_->sink_inputs().at(0).sink == sink_b.name) return true;
    server_->move_sink_input(input.index, sink_b.name);
    return false;
  }, deadline, 1s));
  EXPECT_TRUE(kal::test::wait_until(
      [&] { return log_.contains("(#1): Rerouted(") || log_.contains("(#1): Underrun("); }, deadline));
  const auto after = engine::snapshot();
  EXPECT_EQ(after->generation, before->generation);
  EXPECT_FALSE(after->invalid);
  EXPECT_EQ(server_->sink_inputs().at(0).sink, sink_b.name);
  EXPECT_TRUE(new_events().empty());
}

TEST_P(SharedOutput, DefaultHostIsTheServersWhileOneAnswers) {
  auto host = audio::default_host();
  EXPECT_EQ(host->kind(), audio::HostKind::SoundServer);
  auto devices = host->devices();
  ASSERT_TRUE(devices);
  std::vector<std::string> labels;
  for (const auto& device : *devices) {
    if (auto description = device.description()) labels.push_back(lookup::label(*description));
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Sink A (Vendor A)"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Sink B (Vendor B)"), labels.end());
  auto config = host->default_output_device().default_output_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->rate, 48000u);
  EXPECT_EQ(config->channels, 2u);
  EXPECT_EQ(config->sample_format, audio::SampleFormat::F32);
  server_->stop();
  EXPECT_EQ(audio::default_host()->kind(), audio::HostKind::Alsa);
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedOutput,
                         ::testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const auto& info) { return std::string(kal::test::server_name(info.param)); });

}  // namespace KAL_UNITY_ID
}  // namespace
