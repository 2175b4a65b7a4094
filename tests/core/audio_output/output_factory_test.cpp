// The output factory, the AirPlay output through a stand-in sender, and the
// shared engine's error lines on a host that only reports underruns; the
// exclusive path on the hw: cards of a private ALSA configuration.
#include "core/audio_output/output_factory.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/audio_output/preference.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "core/sender/airplay_track.hpp"
#include "support/alsa_config.hpp"
#include "support/fake_audio_host.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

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
  // The errors are delivered from inside play(), before it returns, so a test needs no waiting for
  // them.
  kal::Result<void> play() override {
    for (int i = 0; i < underruns_; ++i) error_(audio::StreamError{audio::StreamErrorKind::Underrun, "underrun"});
    return {};
  }

 private:
  audio::ErrorCallback error_;
  int underruns_;
};

// A sound-server host without devices. It drops the data callback, so nothing ever pulls samples
// through it; what a test can see is how often a stream was built and which errors were raised.
class QuietHost final : public audio::Host {
 public:
  // Copied into each stream as it is built, so a test sets it before the first start.
  int underruns = 0;
  // Grows over the whole life of the host; tests compare it with an earlier reading.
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

namespace dop_alsa = kal::core::dsd::dop_alsa;
namespace preference = kal::core::audio_output::preference;
using kal::core::audio_output::ExclusiveEnv;
using kal::core::audio_output::FallbackReason;

// The machine as the exclusive path sees it: these ALSA cards, no sound
// server, and "/dev/snd" below `root` when it is given.
ExclusiveEnv machine(std::vector<kal::platform::alsa::CardName> cards, const std::filesystem::path& root = {}) {
  // The environment carries only a pointer to this cache, so it has to outlive the function. It is
  // therefore shared by every environment made here.
  static dop_alsa::SoundServerNames names;
  ExclusiveEnv env;
  // Without a root the path leads nowhere, so the sound devices of the real machine play no part
  // in the result.
  env.root = root.empty() ? std::filesystem::path("/nonexistent") : root;
  // Captured by value: the function is copied along with the environment and is called after the
  // parameter is gone.
  env.lookup.cards = [cards] { return cards; };
  env.lookup.pw_dump = {};
  env.lookup.cache = &names;
  env.alsa.busy_pause = std::chrono::milliseconds(1);
  return env;
}

// Builds an output on a ring whose writer end dies on return, which is enough for tests about
// choice of backend and start. The default environment has no cards, so an exclusive wish finds
// none unless a test passes its own.
kal::core::audio_output::PcmOutput make_pcm(bool exclusive, std::uint32_t rate = 48000,
                                            const ExclusiveEnv& env = machine({})) {
  auto ends = SampleRing<float>::create(4096);
  // The label and the plain name differ on purpose: the shared output reports "Quiet (label)", the
  // exclusive one "Quiet", so device_name() also tells which path was taken.
  auto made = kal::core::audio_output::create_pcm_output(exclusive, 2, quiet_device(),
                                                        audio::StreamConfig{2, rate, 960}, "Quiet (label)", "Quiet",
                                                        PlaybackAtomics::create(), DecodeSharedState::create(2),
                                                        std::move(ends.reader), env);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

// Puts the quiet host under the process-wide shared engine for one test and takes it away again.
class OutputFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<QuietHost>();
    // The factory hands out the same host each time and keeps a reference of its own, so the build
    // count goes on across a closed and reopened stream.
    engine::set_host_factory([h = host_] { return h; });
  }
  // The engine is closed while its factory is still installed. Clearing the attach hook matters
  // when a test ends early: the AirPlay hook refers to locals of that test, which are gone by now.
  void TearDown() override {
    engine::close();
    engine::set_host_factory(nullptr);
    sender::set_attach(nullptr);
  }
  std::shared_ptr<QuietHost> host_;
};

// The count decides what is logged: 1, 101 and 201 are, the numbers between are not, so 250
// underruns leave three lines.
TEST_F(OutputFactory, UnderrunsLogEveryHundredthAndKeepTheStream) {
  kal::test::LogLines log;
  host_->underruns = 250;
  auto pcm = make_pcm(false);
  ASSERT_TRUE(pcm.output->start());
  for (const char* line : {"❌ Erreur audio (#1): Underrun(\"underrun\")", "❌ Erreur audio (#101):",
                           "❌ Erreur audio (#201):"})
    EXPECT_TRUE(log.contains(line)) << line;
  // The closing parenthesis matters: "(#2" alone would also be found in "(#201)".
  for (const char* line : {"❌ Erreur audio (#2)", "❌ Erreur audio (#100)", "❌ Erreur audio (#250)"})
    EXPECT_FALSE(log.contains(line)) << line;
  // An underrun is not a lost device: the stream stays open and is not marked invalid.
  auto snapshot = engine::snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->invalid);
}

// With no matching card both wishes end in the shared output. Only the exclusive one closes the
// running stream, and only it reports a fallback reason.
TEST_F(OutputFactory, SharedOutputWithoutCardClosingTheStreamOnlyForAnExclusiveWish) {
  struct Case {
    bool exclusive;
    bool stream_kept;
  };
  kal::test::LogLines log;
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.exclusive);
    // Opens the shared stream first, so that there is one to keep or to close.
    auto first = make_pcm(false);
    ASSERT_TRUE(first.output->start());
    ASSERT_TRUE(engine::snapshot());
    auto pcm = make_pcm(c.exclusive);
    // Looked at before start(): creating the output is what closes the stream.
    EXPECT_EQ(engine::snapshot().has_value(), c.stream_kept);
    EXPECT_EQ(pcm.fallback, c.exclusive ? std::optional(FallbackReason::AppareilIntrouvable) : std::nullopt);
    EXPECT_EQ(pcm.output->backend(), kal::core::audio_output::backend_shared);
    EXPECT_EQ(pcm.output->output_sample_rate(), 48000u);
    EXPECT_EQ(pcm.output->output_channels(), 2u);
    EXPECT_EQ(pcm.output->device_name(), "Quiet (label)");
    EXPECT_EQ(pcm.output->bits_exacts(), 24u);
    // Read after creation and before start. In the first round the open stream is reused and the
    // count stays 1. In the second, the first output makes it 2, creation closes that stream, and
    // start builds the third: 2 + 1.
    const int built = host_->built;
    ASSERT_TRUE(pcm.output->start());
    ASSERT_TRUE(pcm.output->start());  // the second start does nothing
    EXPECT_EQ(host_->built, built + (c.stream_kept ? 0 : 1));
    // The next round has to build its own stream, so this one must not stay open.
    engine::close();
  }
  EXPECT_TRUE(log.contains("🎚️  Aucune carte hw: ne correspond à « Quiet » : sortie partagée à la place"));
  EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 44100, 2));
}

// The card "Quiet" is hw:0, a capture over the test PCM.
class ExclusiveFactory : public OutputFactory {
 protected:
  // The base comes first for the host. The "dev/snd" directory and both preferences are conditions
  // for the exclusive path; without any one of them the rate question is answered false before the
  // cards are listed.
  void SetUp() override {
    OutputFactory::SetUp();
    std::filesystem::create_directories(dir.path() / "root/dev/snd");
    preference::WASAPI_EXCLUSIVE.store(true);
    preference::SHARED_ONLY.store(false);
  }
  // The preferences are process-wide and would otherwise carry over into later tests.
  void TearDown() override {
    preference::WASAPI_EXCLUSIVE.store(false);
    preference::SHARED_ONLY.store(false);
    OutputFactory::TearDown();
  }
  // Replaces the card of the test. The old configuration is destroyed before the parts of the new
  // one are built, because both use the same directory.
  void use(kal::test::KaltestPcm settings) {
    config.reset();
    config.emplace(dir.path(), std::vector<kal::test::FilePcm>{}, kal::test::HwPcm{dir.path(), std::move(settings)});
  }
  ExclusiveEnv env() const { return machine({{0, "Quiet Card"}}, dir.path() / "root"); }

  // Declared before the configuration, so it is destroyed after it and the files stay in place as
  // long as they are used.
  kal::test::TempDir dir;
  std::optional<kal::test::AlsaConfig> config;
};

TEST_F(ExclusiveFactory, CardThatTakesTheStreamGetsTheExclusiveOutput) {
  kal::test::LogLines log;
  use(kal::test::KaltestPcm{.paced = true});
  auto first = make_pcm(false);
  ASSERT_TRUE(first.output->start());
  // Asked while the shared stream is still open; the answer is yes all the same.
  EXPECT_TRUE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 96000, 2, env()));
  auto pcm = make_pcm(true, 96000, env());
  EXPECT_FALSE(engine::snapshot().has_value());  // the shared stream was closed
  EXPECT_EQ(pcm.fallback, std::nullopt);
  EXPECT_EQ(pcm.output->backend(), kal::core::audio_output::backend_alsa_exclusive);
  EXPECT_EQ(pcm.output->device_name(), "Quiet");
  // The rate of the source is kept as it is: 96000 in, 96000 out.
  EXPECT_EQ(pcm.output->output_sample_rate(), 96000u);
  EXPECT_EQ(pcm.output->bits_exacts(), 24u);
  ASSERT_TRUE(pcm.output->start());
  EXPECT_TRUE(log.contains("🎚️  Audio backend : ALSA exclusive (Quiet) — 96000 Hz / 2 ch (bit-perfect)"));
}

// Each refusal shows twice: the rate question answers false, and creation still succeeds but with
// the shared output and the reason. The same card settings serve both calls, so the busy card has
// to stay busy through the two of them.
TEST_F(ExclusiveFactory, RefusalsFallBackToTheSharedOutputWithTheirReason) {
  struct Case {
    const char* name;
    kal::test::KaltestPcm device;
    FallbackReason reason;
  };
  const Case cases[] = {
      {"busy", kal::test::KaltestPcm{.busy_file = dir.path() / "busy", .busy_count = 1000},
       FallbackReason::AppareilOccupe},
      {"no format", kal::test::KaltestPcm{.formats = "S24_LE"}, FallbackReason::FormatRefuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(c.device);
    EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 48000, 2, env()));
    auto pcm = make_pcm(true, 48000, env());
    EXPECT_EQ(pcm.fallback, c.reason);
    EXPECT_EQ(pcm.output->backend(), kal::core::audio_output::backend_shared);
    EXPECT_EQ(pcm.output->device_name(), "Quiet (label)");
  }
  // Another program's card (Indisponible) is covered by the probe's own test.
}

// Three separate reasons for a false answer are tried one at a time, each preference being put
// back before the next. The card list is counted to show that none of them gets as far as looking
// for a card.
TEST_F(ExclusiveFactory, RateSourceAnswersFalseWithoutResolvingWhenNotAllowed) {
  use(kal::test::KaltestPcm{});
  std::atomic<int> listed{0};
  auto counting = env();
  counting.lookup.cards = [&listed] {
    ++listed;
    return std::vector<kal::platform::alsa::CardName>{{0, "Quiet Card"}};
  };
  preference::SHARED_ONLY.store(true);
  EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 48000, 2, counting));
  preference::SHARED_ONLY.store(false);
  preference::WASAPI_EXCLUSIVE.store(false);
  EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 48000, 2, counting));
  preference::WASAPI_EXCLUSIVE.store(true);
  // A copy, so that the last call still has the proper root; both copies add to the same counter.
  auto no_devices = counting;
  no_devices.root = dir.path();  // no dev/snd below it
  EXPECT_FALSE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 48000, 2, no_devices));
  EXPECT_EQ(listed.load(), 0);
  // The same environment with nothing against it lists the cards once, which shows that the zero
  // above was not a counter out of use.
  EXPECT_TRUE(kal::core::audio_output::exclusif_au_rate_source("Quiet", 48000, 2, counting));
  EXPECT_EQ(listed.load(), 1);
}

// The track of the engine in sender::ENGINE, by id; none without one.
std::optional<std::uint64_t> current_track() {
  // Takes the slot's mutex first and the track's mutex inside it. The id is read under the second
  // lock, so it belongs to the track that was found there.
  auto& slot = sender::ENGINE();
  std::lock_guard lock(slot.mutex);
  if (!slot.engine) return std::nullopt;
  std::lock_guard current(slot.engine->shared->current_mutex);
  if (!slot.engine->shared->current) return std::nullopt;
  return slot.engine->shared->current_id;
}

// Follows two outputs on one engine. Starting b replaces the track of a, so destroying a must
// change nothing, while destroying b removes the track. The ids decide which output owns the
// current one.
TEST_F(OutputFactory, AirplayOutputAttachesOnceAndDetachesOnlyItsOwnTrack) {
  int attached = 0;
  // An engine without a thread: attach installs the track as the sender does.
  auto shared = std::make_shared<sender::EngineShared>();
  shared->clock = sender::EngineClock::system();
  {
    auto& slot = sender::ENGINE();
    // Held only for this block, since current_track() locks the same mutex later on.
    std::lock_guard lock(slot.mutex);
    slot.engine.emplace(sender::Engine{"airplay:den", shared, {}});
  }
  // Stands in for the sender: it takes a fresh id, then swaps id and track under one lock so that
  // a reader never sees the new id with the old track.
  sender::set_attach([&](const sender::Receiver&, sender::AirplaySource source) -> kal::Result<std::uint64_t> {
    ++attached;
    const std::uint64_t id = sender::NEXT_ID.fetch_add(1);
    std::lock_guard lock(shared->current_mutex);
    shared->current_id = id;
    shared->current.emplace(std::move(source));
    return id;
  });
  auto first_shared = make_pcm(false);
  ASSERT_TRUE(first_shared.output->start());
  // One stop cell for every output made below, put in place of the one that came with the atomics.
  auto stop = kal::core::audio_output::make_cell(false);
  auto airplay = [&] {
    auto ends = SampleRing<float>::create(4096);
    auto atomics = PlaybackAtomics::create();
    atomics.stop_requested = stop;
    return kal::core::audio_output::create_airplay_output(sender::Receiver{.id = "airplay:den", .name = "Den"}, atomics,
                                                          DecodeSharedState::create(2), std::move(ends.reader));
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
  // The second start succeeded without attaching again.
  EXPECT_EQ(attached, 1);
  const auto a_track = current_track();
  ASSERT_TRUE(a_track);
  auto b = airplay();
  ASSERT_TRUE(b->start());
  const auto b_track = current_track();
  ASSERT_TRUE(b_track);
  EXPECT_NE(*a_track, *b_track);
  // Set before either output goes, so when a leaves no flush behind, the reason is that its track
  // was replaced and not that nobody had asked to stop.
  stop->store(true);
  a.reset();  // not the current track any more: left alone
  EXPECT_EQ(current_track(), b_track);
  EXPECT_FALSE(shared->flush_requested.load());
  // Still the default time point: the idle time has not begun.
  EXPECT_EQ(shared->last_active, sender::EngineClock::TimePoint{});
  b.reset();  // stopped: the detach asks for a flush and starts the idle time
  EXPECT_EQ(current_track(), std::nullopt);
  EXPECT_TRUE(shared->flush_requested.load());
  EXPECT_NE(shared->last_active, sender::EngineClock::TimePoint{});
  sender::drop_running_engine();

  // Without a hook the first start fails.
  sender::set_attach(nullptr);
  auto c = airplay();
  auto refused = c->start();
  // An assertion and not an expectation, as the error may only be read when the start did fail.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Start failed: envoi AirPlay indisponible");
  EXPECT_TRUE(c->start());  // the source was used up
}

}  // namespace
