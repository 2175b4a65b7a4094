// The exclusive output on hw:N,D of a private ALSA configuration: a `type
// file` PCM capturing what is written, over the kaltest PCM that refuses
// formats and rates, forces periods, stays busy or loses the device.
#include "core/audio_output/exclusive/alsa_exclusive_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/audio_output/exclusive/exclusive_alsa.hpp"
#include "core/audio_output/shared_engine.hpp"
#include "support/alsa_config.hpp"
#include "support/deadline.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace ex = kal::core::audio_output::exclusive_alsa;
namespace alsa = kal::platform::alsa;
using namespace std::chrono_literals;
using kal::core::audio_output::AlsaExclusiveOutput;
using kal::core::audio_output::AudioOutputError;
using kal::core::audio_output::DecodeSharedState;
using kal::core::audio_output::FallbackReason;
using kal::core::audio_output::PlaybackAtomics;
using kal::core::audio_output::SampleRing;
using kal::test::KaltestPcm;
using ex::SampleFormat;

// Shared by nearly all the tests. With two channels, sample counts are twice the frame counts:
// 4800 frames are 9600 samples.
constexpr std::uint32_t rate = 48000;
constexpr std::uint16_t channels = 2;

// Waits until `done` holds or the event deadline passes.
bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kal::test::event_deadline;
  // The condition is tested before the clock, so one that already holds succeeds at once, and one
  // that comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Reads the file as raw samples in the machine's byte order. The division drops an incomplete last
// sample: 7 bytes read as 16-bit samples give 3. A file that cannot be opened gives an empty
// vector.
template <class T>
std::vector<T> samples_in(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

// What "audio-output-lost" carried, for the whole test program.
struct LostEvents {
  std::mutex mutex;
  std::vector<std::string> payloads;
};
// The static outlives the fixtures, which the callback registered for the whole suite needs. The
// lock is there because the event may come from a thread other than the test's.
LostEvents& lost_events() {
  static LostEvents events;
  return events;
}

class ExclusiveOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kal::core::audio_output::shared_engine::set_app([](std::string_view name, std::string payload) {
      if (name != "audio-output-lost") return;
      std::lock_guard lock(lost_events().mutex);
      lost_events().payloads.push_back(std::move(payload));
    });
  }
  // Full volume leaves the samples unscaled, so captures can be compared with the source exactly.
  // A test that replaces `atomics` has to set it again.
  void SetUp() override { atomics.volume->store(100); }

  // hw:N,D becomes a capture over a kaltest PCM with these settings.
  void use(KaltestPcm settings) {
    config.reset();
    config.emplace(dir.path(), std::vector<kal::test::FilePcm>{}, kal::test::HwPcm{dir.path(), std::move(settings)});
  }

  // Probes hw:0,0 and builds the output over a ring of `capacity` samples
  // that holds `ring` already.
  std::unique_ptr<AlsaExclusiveOutput> make(std::size_t capacity, std::span<const float> ring = {}) {
    // The probe decides the period and format that the output is then built with. A refusal fails
    // the test and returns null, so callers assert on the pointer before using it.
    auto accepted = ex::probe("hw:0,0", rate, channels);
    EXPECT_TRUE(accepted);
    if (!accepted) return nullptr;
    return build(*accepted, capacity, {}, "hw:0,0", ring);
  }
  std::unique_ptr<AlsaExclusiveOutput> build(ex::Accepted accepted, std::size_t capacity, ex::Seams seams = {},
                                             const std::string& hw_id = "hw:0,0", std::span<const float> ring = {}) {
    // The reading end goes to the output and the writing end stays in the fixture, so a test can
    // push more samples while the output runs. What is preloaded must fit in `capacity`, or the
    // push comes back short and the check below fails.
    auto ends = SampleRing<float>::create(capacity);
    writer = std::move(ends.writer);
    EXPECT_EQ(writer.push(ring), ring.size());
    auto output = AlsaExclusiveOutput::try_new(hw_id, "Kal Card", accepted.period, accepted.format, rate, channels,
                                               std::move(ends.reader), atomics, state, std::move(seams));
    EXPECT_TRUE(output);
    return output ? std::move(*output) : nullptr;
  }
  void fill_memory(const std::vector<float>& samples) {
    // Called before the output is built, so the samples are in place before playback can read
    // them. The mode is switched on last, after the buffer is marked ready.
    state.memory_buffer->samples = samples;
    state.memory_ready->store(true);
    state.memory_mode->store(true);
  }
  bool played(std::uint64_t frames) {
    // Compares with the absolute position, not with frames since the start: after a seek to 1000,
    // waiting for 4096 new frames means waiting for 5096.
    return wait_until([&] { return atomics.frames_played->load() >= frames; });
  }
  fs::path capture() const { return kal::test::hw_capture(dir.path(), 0); }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the ALSA
  // configuration written into it.
  kal::test::TempDir dir;
  std::optional<kal::test::AlsaConfig> config;
  PlaybackAtomics atomics = PlaybackAtomics::create();
  DecodeSharedState state = DecodeSharedState::create(channels);
  kal::core::audio_output::RingWriter<float> writer;
  kal::test::LogLines log;
};

TEST(ExclusiveConversion, RoundsClampsAndZeroesNan) {
  struct Case {
    float in;
    std::int32_t s32;
    std::int16_t s16;
  };
  // Full scale is 2^31 or 2^15: 0.5 gives 1073741824 and 16384. 1.0 would give 2147483648 and
  // 32768, one more than fits, so it is clamped; -1.0 fits exactly.
  const Case cases[] = {
      {1.0f, 2147483647, 32767},
      {-1.0f, -2147483648, -32768},
      {0.5f, 1073741824, 16384},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {2.0f, 2147483647, 32767},
      {0x1p-16f, 32768, 1},       // halfway in 16 bits: away from zero
      {-0x1p-16f, -32768, -1},
      {std::numeric_limits<float>::infinity(), 2147483647, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ex::to_s32(c.in), c.s32);
    EXPECT_EQ(ex::to_s16(c.in), c.s16);
  }
  std::vector<std::int32_t> out32;
  // Room for all that follows, so the pointer kept below changes only if the conversion gives up
  // the buffer it was handed.
  out32.reserve(8);
  const float in[] = {1.0f, -1.0f, 0.5f};
  ex::convert_s32(in, out32);
  EXPECT_EQ(out32, (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 1073741824}));
  const auto* kept = out32.data();
  ex::convert_s32(std::span<const float>(in, 2), out32);
  EXPECT_EQ(out32.size(), 2u);
  EXPECT_EQ(out32.data(), kept);  // cleared, not reallocated
}

// Integer sources as floats, and what reaches an S32_LE or S16_LE device.
struct Source {
  int bits;
  std::vector<float> floats;
  std::vector<std::int32_t> ints;
};

Source integer_source(int bits, std::size_t samples) {
  // Seeded with the bit depth, so a failing sample index can be found again on the next run.
  std::mt19937 random(static_cast<unsigned>(bits));
  // For 16 bits this is 32767, and the range is -32768 to 32767. The 64-bit type lets the same
  // shift work for 32 bits.
  const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
  std::uniform_int_distribution<std::int64_t> any(-top - 1, top);
  Source s{bits, {}, {}};
  for (std::size_t i = 0; i < samples; ++i) {
    std::int64_t x = any(random);
    // The first four samples are the two extremes, zero and the smallest step, so the edges are
    // covered whatever the generator draws.
    if (i < 4) x = std::array<std::int64_t, 4>{top, -top - 1, 0, 1}[i];
    s.ints.push_back(static_cast<std::int32_t>(x));
    // Exact for 16 and 24 bits. A 32-bit value is rounded to the 24 significant bits of a float:
    // 2147483647 becomes 2147483648, and the quotient is 1.0.
    s.floats.push_back(static_cast<float>(x) / static_cast<float>(std::int64_t{1} << (bits - 1)));
  }
  return s;
}

// x≪16, x≪8, and x kept to 24 significant bits for 32-bit sources.
std::int32_t expected_s32(const Source& s, std::size_t i) {
  const std::int32_t x = s.ints[i];
  if (s.bits == 16) return x * 65536;
  if (s.bits == 24) return x * 256;
  // Repeats the rounding done in `integer_source`. The top value becomes 2147483648.0, which does
  // not fit the result, hence the cap before the cast.
  const double kept = static_cast<double>(static_cast<float>(x));
  return static_cast<std::int32_t>(std::min(kept, 2147483647.0));
}

TEST_F(ExclusiveOutput, BitPerfectFromRingAndMemory) {
  struct Case {
    const char* device_formats;
    int bits;
    bool memory;
  };
  // When both formats are on offer S32 is expected to be chosen. The S16-only device is given
  // 16-bit sources alone, since deeper ones could not come through it unchanged.
  const Case cases[] = {
      {"S16_LE S32_LE", 16, false}, {"S16_LE S32_LE", 24, false}, {"S16_LE S32_LE", 32, false},
      {"S16_LE S32_LE", 16, true},  {"S16_LE S32_LE", 24, true},  {"S16_LE S32_LE", 32, true},
      {"S16_LE", 16, false},        {"S16_LE", 16, true},
  };
  constexpr std::size_t frames = 4800;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device_formats << " " << c.bits << (c.memory ? " memory" : " ring"));
    use(KaltestPcm{.formats = c.device_formats, .paced = true});
    // Removes the capture of the previous case, which would otherwise be there to be read in place
    // of this one's.
    std::filesystem::remove(capture());
    // Destroying the previous output left `stop_requested` set, so each case starts from new
    // atomics and a new decode state.
    atomics = PlaybackAtomics::create();
    atomics.volume->store(100);
    state = DecodeSharedState::create(channels);
    const Source source = integer_source(c.bits, frames * channels);
    if (c.memory) fill_memory(source.floats);
    auto output = make(source.floats.size(), c.memory ? std::span<const float>() : source.floats);
    ASSERT_TRUE(output);
    const bool s16 = std::string_view(c.device_formats) == "S16_LE";
    // S32 counts as 24 exact bits, not 32, because the samples travel as floats.
    EXPECT_EQ(output->bits_exacts(), s16 ? 16u : 24u);
    EXPECT_EQ(output->backend(), kal::core::audio_output::backend_alsa_exclusive);
    ASSERT_TRUE(output->start());
    ASSERT_TRUE(played(frames));
    // The output is destroyed before the capture is read, so nothing is still writing to the file.
    output.reset();
    EXPECT_TRUE(atomics.stop_requested->load());  // destroying the output stops the playback

    if (s16) {
      const auto got = samples_in<std::int16_t>(capture());
      // The stream runs on until it is destroyed, so the capture may be longer than the source.
      // What follows the source must be silence.
      ASSERT_GE(got.size(), source.ints.size());
      for (std::size_t i = 0; i < source.ints.size(); ++i) ASSERT_EQ(got[i], source.ints[i]) << i;
      for (std::size_t i = source.ints.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
    } else {
      const auto got = samples_in<std::int32_t>(capture());
      ASSERT_GE(got.size(), source.ints.size());
      for (std::size_t i = 0; i < source.ints.size(); ++i) ASSERT_EQ(got[i], expected_s32(source, i)) << i;
      for (std::size_t i = source.ints.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
    }
  }
  EXPECT_TRUE(log.contains("🎚️  Stream ALSA exclusive ouvert : hw:0,0 @ 48000 Hz / 2 ch (S32LE, bit-perfect)"));
  EXPECT_TRUE(log.contains("🎚️  Stream ALSA exclusive fermé (hw:0,0)"));
}

TEST_F(ExclusiveOutput, SeekFadesInTheNewSamplesAndDropsTheOldOnes) {
  use(KaltestPcm{.formats = "S32_LE", .paced = true});
  constexpr std::size_t fresh = 8192;
  // Pause, target and flush are all set before the output exists, so its first look at the shared
  // state finds the whole seek, with 4096 stale samples in the ring.
  atomics.paused->store(true);
  state.seek_target->store(1000);
  state.flush_requested->store(true);
  auto output = make(fresh + 4096, std::vector<float>(4096, -0.75f));
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->start());
  // The cleared flag marks the seek as done. The new samples are pushed only after it, since the
  // flush would drop them along with the old ones.
  ASSERT_TRUE(wait_until([&] { return !state.flush_requested->load(); }));
  EXPECT_EQ(atomics.frames_played->load(), 1000u);
  EXPECT_EQ(state.seek_target->load(), -1);
  // The cursor counts samples: 1000 frames of 2 channels are 2000.
  EXPECT_EQ(state.memory_cursor->load(), 2000u);
  ASSERT_EQ(writer.push(std::vector<float>(fresh, 0.5f)), fresh);
  atomics.paused->store(false);
  ASSERT_TRUE(played(1000 + fresh / channels));
  output.reset();

  const auto got = samples_in<std::int32_t>(capture());
  // Skips the silence written before the new samples. The first faded sample is 1073741824 / 2048
  // = 524288, not zero, so the search stops exactly at the start of the fade.
  std::size_t first = 0;
  while (first < got.size() && got[first] == 0) ++first;
  ASSERT_GE(got.size(), first + fresh);
  EXPECT_EQ(got[first], 1073741824 / 2048);      // ×1/2048
  EXPECT_EQ(got[first + 2047], 1073741824);      // the 2048th at ×1
  for (std::size_t k = 0; k < 2048; ++k) {
    // The gain rises with each sample, not each frame: 1/2048 at k = 0, one half at k = 1023, 1 at
    // k = 2047. The two channels of a frame are therefore one step apart.
    const float f = static_cast<float>(k + 1) * 0x1p-11f;
    ASSERT_EQ(got[first + k], ex::to_s32(0.5f * 1.0f * f)) << k;
  }
  // From here to the end, any stale -0.75 that survived the flush would show up as a mismatch.
  for (std::size_t k = 2048; k < fresh; ++k) ASSERT_EQ(got[first + k], 1073741824) << k;
  for (std::size_t k = first + fresh; k < got.size(); ++k) ASSERT_EQ(got[k], 0) << k;
}

TEST_F(ExclusiveOutput, EmptyRingWritesSilenceWithoutMovingThePosition) {
  const fs::path inner = dir.path() / "inner.raw";
  use(KaltestPcm{.formats = "S16_LE", .channels_min = 2, .channels_max = 2, .period_frames = 32, .paced = true,
                 .file = inner});
  auto output = make(4096);
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->start());
  // Several chunks of 64 frames.
  ASSERT_TRUE(wait_until([&] { return fs::exists(inner) && fs::file_size(inner) >= 8 * 64 * channels * 2; }));
  // At least 2048 bytes have gone out by now, 8 chunks of 64 frames, 2 channels and 2 bytes, and
  // none of them counted as played.
  EXPECT_EQ(atomics.frames_played->load(), 0u);
  // The writer's name, cut to the 15 bytes the OS keeps.
  bool named = false;
  // Has to run while the output is alive, because its thread ends with it. The kernel ends `comm`
  // with a newline, hence the one in the compared text.
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    named = named || kal::test::read_file(task.path() / "comm") == "kalvestra-alsa-\n";
  EXPECT_TRUE(named);
  output.reset();
  const auto got = samples_in<std::int16_t>(inner);
  EXPECT_EQ(got.size() % (64 * channels), 0u);  // whole chunks of 64 frames
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(ExclusiveOutput, ProbeAndConfigure) {
  struct Case {
    const char* name;
    KaltestPcm device;
    std::uint32_t rate;
    std::optional<ex::Accepted> accepted;
    std::optional<FallbackReason> reason;
    const char* line;  // a line of the log
  };
  // The device's 32-frame periods lead to an accepted period of 64. A period of 0 in the expected
  // result means that it is not checked. The refused rate is looked for in the S16LE line, which
  // shows that the second format was tried too.
  const Case cases[] = {
      {"32-frame periods", KaltestPcm{.channels_min = 2, .channels_max = 2, .period_frames = 32}, rate,
       ex::Accepted{64, SampleFormat::S32LE},
       std::nullopt, "🎚️  ALSA exclusive : hw:0,0 accepte 48000 Hz / 2 ch en S32LE (période 64 frames)"},
      {"S16 only", KaltestPcm{.formats = "S16_LE"}, rate, ex::Accepted{0, SampleFormat::S16LE}, std::nullopt,
       "🎚️  ALSA exclusive : S32LE refusé sur hw:0,0 — set_format S32LE: ALSA function "
       "'snd_pcm_hw_params_set_format' failed with error 'Invalid argument (22)'"},
      {"refused rate", KaltestPcm{.rate_max = 48000}, 96000, std::nullopt, FallbackReason::FormatRefuse,
       "🎚️  ALSA exclusive : S16LE refusé sur hw:0,0 — set_rate 96000: ALSA function "
       "'snd_pcm_hw_params_set_rate' failed with error 'Invalid argument (22)'"},
      {"no format", KaltestPcm{.formats = "S24_LE"}, rate, std::nullopt, FallbackReason::FormatRefuse,
       "🎚️  ALSA exclusive : aucun format accepté par hw:0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    use(c.device);
    auto got = ex::probe("hw:0,0", c.rate, channels);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    if (c.accepted) {
      ASSERT_TRUE(got);
      if (c.accepted->period) {
        EXPECT_EQ(got->period, c.accepted->period);
      }
      EXPECT_EQ(got->format, c.accepted->format);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.reason);
    }
  }
  // The texts of configure itself.
  use(KaltestPcm{.rate_max = 48000});
  // The same handle goes through all the calls below: two refused configurations do not keep a
  // later one from succeeding.
  auto pcm = ex::open_hw_pcm("hw:0,0");
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(ex::configure(*pcm, SampleFormat::S32LE, 96000, 2).error(),
            "set_rate 96000: ALSA function 'snd_pcm_hw_params_set_rate' failed with error 'Invalid argument (22)'");
  EXPECT_EQ(ex::configure(*pcm, SampleFormat::S32LE, 48000, 9).error(),
            "set_channels 9: ALSA function 'snd_pcm_hw_params_set_channels' failed with error 'Invalid argument (22)'");
  EXPECT_TRUE(ex::configure(*pcm, SampleFormat::S16LE, 44100, 2));
  // A chunk of the wrong format is refused before anything is written.
  std::vector<std::int32_t> s32;
  std::vector<std::int16_t> s16;
  const std::vector<float> chunk(128, 0.25f);
  // The handle was last configured as S16LE, so writing S32LE has to fail. The S16LE write after
  // it shows that the refusal left the stream usable.
  auto wrong = ex::write_chunk(*pcm, SampleFormat::S32LE, chunk, s32, s16, 2);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("io_i32: ALSA function")) << wrong.error();
  EXPECT_TRUE(ex::write_chunk(*pcm, SampleFormat::S16LE, chunk, s32, s16, 2));
}

TEST_F(ExclusiveOutput, BusyOpensAreRetriedUpToTheirLimit) {
  const ex::Seams quick{.busy_pause = 1ms};
  struct Case {
    unsigned busy;
    bool opens;
  };
  // The cases sit on both sides of the limit: after 59 refusals the 60th attempt opens, while 60
  // refusals use up every attempt. With 200 the counter must still stop at 60.
  for (const Case c : {Case{1, true}, Case{59, true}, Case{60, false}, Case{200, false}}) {
    SCOPED_TRACE(c.busy);
    // A counter file for each case, so refusals from one do not add to the next.
    const fs::path counter = dir.path() / ("busy-" + std::to_string(c.busy));
    use(KaltestPcm{.busy_file = counter, .busy_count = c.busy});
    auto pcm = ex::open_hw_pcm("hw:0,0", quick);
    EXPECT_EQ(pcm.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(pcm.error(),
                "device toujours occupé après attente : ALSA function 'snd_pcm_open' failed with error "
                "'Device or resource busy (16)'");
      EXPECT_EQ(kal::test::read_file(counter), "60\n");  // 60 attempts in all
    }
  }
  // Busy for exactly as many opens as one call attempts, so the probe gives up and reports the
  // card as busy. A name that is not configured gets a different reason.
  use(KaltestPcm{.busy_file = dir.path() / "probe-busy", .busy_count = 60});
  EXPECT_EQ(ex::probe("hw:0,0", rate, channels, quick).error(), FallbackReason::AppareilOccupe);
  EXPECT_EQ(ex::probe("kal_missing", rate, channels, quick).error(), FallbackReason::Indisponible);
}

TEST_F(ExclusiveOutput, ReservationHeldForTheStreamAndItsRefusalOnlyLogged) {
  // Counts the holds alive: 1 while somebody owns the reservation, 0 once its owner has let go.
  struct Hold final : ex::CardHold {
    explicit Hold(std::atomic<int>& live) : live_(live) { ++live_; }
    ~Hold() override { --live_; }
    std::atomic<int>& live_;
  };
  std::atomic<int> live{0};
  std::vector<std::uint32_t> asked;
  ex::Seams holding{.reserve = [&](std::uint32_t card) -> std::expected<std::unique_ptr<ex::CardHold>, std::string> {
    asked.push_back(card);
    return std::make_unique<Hold>(live);
  }};
  use(KaltestPcm{.paced = true});
  auto accepted = ex::probe("hw:3,0", rate, channels, holding);
  ASSERT_TRUE(accepted);
  // The probe must not keep the card, since the output makes its own reservation next.
  EXPECT_EQ(live.load(), 0);  // released by the probe
  auto output = build(*accepted, 4096, holding, "hw:3,0");
  ASSERT_TRUE(output->start());
  EXPECT_EQ(live.load(), 1);
  output.reset();
  EXPECT_EQ(live.load(), 0);
  // One request from the probe and one from the output, both with the 3 taken from "hw:3,0".
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{3, 3}));

  const ex::Seams refusing{.reserve = [](std::uint32_t) -> std::expected<std::unique_ptr<ex::CardHold>, std::string> {
    return std::unexpected(std::string("carte prise"));
  }};
  // A refused reservation does not prevent the probe or the stream from opening. The two log
  // different words, "impossible" here and "refusée" for the output.
  EXPECT_TRUE(ex::probe("hw:3,0", rate, channels, refusing));
  EXPECT_TRUE(log.contains("🔒 Réservation carte 3 impossible : carte prise"));
  output = build(*accepted, 4096, refusing, "hw:3,0");
  ASSERT_TRUE(output->start());
  EXPECT_TRUE(log.contains("🔒 Réservation carte 3 refusée : carte prise"));
}

// A lost device ends the playback: stop_requested, the failure and the event.
TEST_F(ExclusiveOutput, LostDeviceStopsThePlaybackAndTellsThePage) {
  // The device is lost after 4 periods of 64 frames while the ring holds 100 periods, so the
  // failure comes in the middle of playback and not on an empty ring.
  use(KaltestPcm{.formats = "S32_LE", .channels_min = 2, .channels_max = 2, .period_frames = 64,
                 .fail_after_periods = 4});
  auto output = make(64 * channels * 100, std::vector<float>(64 * channels * 100, 0.25f));
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->start());
  ASSERT_TRUE(wait_until([&] { return atomics.stop_requested->load(); }));
  // The stop, the failure text and the event are waited for one by one, because they are set while
  // the test runs on and need not appear together.
  ASSERT_TRUE(wait_until([&] { return output->failure().has_value(); }));
  const std::string text = "writei S32: ALSA function 'snd_pcm_writei' failed with error 'No such device (19)'";
  EXPECT_EQ(output->failure(), text);
  EXPECT_TRUE(log.wait_for("❌ [ALSA exclusive] " + text, kal::test::event_deadline));
  EXPECT_FALSE(log.contains("🎚️  Stream ALSA exclusive fermé"));  // no drain
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(lost_events().mutex);
    return !lost_events().payloads.empty();
  }));
  std::lock_guard lock(lost_events().mutex);
  // The event carries the display name given to `build`, not the "hw:0,0" identifier.
  EXPECT_EQ(lost_events().payloads.back(), R"({"device":"Kal Card","fallback":null})");
}

// start waits for the thread's verdict: a slow reservation or a card busy
// for a second still opens, an open that fails ends the wait, and a stop
// ends the busy retries.
TEST_F(ExclusiveOutput, StartWaitsForTheVerdictAndAStopEndsTheBusyRetries) {
  use(KaltestPcm{.paced = true});
  {
    // A reservation of 2.5 s, far longer than the 60 ms of busy opens.
    const ex::Seams slow{.reserve = [](std::uint32_t) -> std::expected<std::unique_ptr<ex::CardHold>, std::string> {
                           std::this_thread::sleep_for(2500ms);
                           return std::unique_ptr<ex::CardHold>{};
                         },
                         .busy_pause = 1ms};
    // Built from a fixed format instead of a probe, which would go through the slow reservation as
    // well.
    auto output = build(ex::Accepted{64, SampleFormat::S32LE}, 4096, slow);
    auto started = output->start();
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_TRUE(log.contains("🎚️  Stream ALSA exclusive ouvert : hw:0,0 @ 48000 Hz / 2 ch (S32LE, bit-perfect)"));
    ASSERT_TRUE(wait_until([&] { return fs::exists(capture()) && fs::file_size(capture()) >= 64 * channels * 4; }));
    EXPECT_EQ(output->failure(), std::nullopt);
  }
  use(KaltestPcm{.busy_file = dir.path() / "long-busy", .busy_count = 10, .paced = true});
  // The output destroyed above left the stop set, and a stop ends the busy retries, so it is
  // cleared before the next one is built.
  atomics.stop_requested->store(false);
  {
    auto output = build(ex::Accepted{64, SampleFormat::S32LE}, 4096);
    EXPECT_TRUE(output->start());  // after about a second of busy opens
    EXPECT_EQ(kal::test::read_file(dir.path() / "long-busy"), "10\n");
  }
  use(KaltestPcm{});
  atomics.stop_requested->store(false);
  {
    auto output = build(ex::Accepted{64, SampleFormat::S32LE}, 4096, {}, "kal_missing");
    auto started = output->start();
    ASSERT_FALSE(started);
    // The error from `start` is a general one; the ALSA cause is found in `failure()`.
    EXPECT_EQ(started.error().kind(), AudioOutputError::Kind::StartFailed);
    EXPECT_EQ(started.error().text(), "le thread ALSA n'a pas confirmé l'ouverture du stream");
    ASSERT_TRUE(output->failure());
    EXPECT_TRUE(output->failure()->starts_with("ouverture kal_missing: ALSA function 'snd_pcm_open' failed"))
        << *output->failure();
    EXPECT_FALSE(atomics.stop_requested->load());  // nothing was playing yet
  }
  const fs::path counter = dir.path() / "stopped-busy";
  // Busy for far longer than the 60 attempts, so the card never opens here and only the stop can
  // end the retries early.
  use(KaltestPcm{.busy_file = counter, .busy_count = 1000});
  atomics.stop_requested->store(false);
  auto output = build(ex::Accepted{64, SampleFormat::S32LE}, 4096);
  // The counter appears before `start` is called, so opening begins as soon as the output is
  // built. Waiting for it makes sure that the stop arrives during the retries.
  ASSERT_TRUE(wait_until([&] { return fs::exists(counter); }));
  atomics.stop_requested->store(true);
  EXPECT_FALSE(output->start());
  ASSERT_TRUE(output->failure());
  EXPECT_TRUE(output->failure()->starts_with("ouverture hw:0,0: ALSA function 'snd_pcm_open' failed with error "
                                             "'Device or resource busy (16)'"))
      << *output->failure();
  // Destroyed before the counter is read, so the number is final. Below 60, it shows that the stop
  // cut the retries short; the failure text also lacks the "toujours occupé" prefix of an
  // exhausted wait.
  output.reset();
  EXPECT_LT(std::stoi(kal::test::read_file(counter)), 60);
}

}  // namespace
