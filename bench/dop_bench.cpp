// DoP: encode_blocks in MB/s of DSD input (goal ≥ 500 MB/s, 90× DSD512
// stereo), the build of one 2048-frame block (goal < 10 µs; a block lasts
// 11.6 ms at 176.4 kHz), and play_track on a capture PCM paced by a
// PulseAudio null sink: a first play (new engine) against a track change on
// the open engine, to its return and to the first music frame. There is no
// DoP peer on Debian to run beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/dsd/dop_encoder.hpp"
#include "core/dsd/dop_engine.hpp"
#include "core/dsd/dop_render.hpp"
#include "support/alsa_config.hpp"
#include "support/dsd_writer.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"

namespace {

namespace dop = kal::core::dsd::dop_engine;
using kal::core::audio_player::PlaybackSession;
using Clock = std::chrono::steady_clock;

kal::core::dsd::DsdBlocks random_blocks(std::size_t bytes, std::size_t channels) {
  std::mt19937 gen(1);
  kal::core::dsd::DsdBlocks blocks(channels, std::vector<std::uint8_t>(bytes));
  for (auto& channel : blocks)
    for (auto& b : channel) b = static_cast<std::uint8_t>(gen());
  return blocks;
}

// One read of the DSF reader (4096 bytes per channel) or a larger one.
void BM_EncodeBlocks(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto channels = static_cast<std::size_t>(state.range(1));
  const auto blocks = random_blocks(bytes, channels);
  for (auto _ : state) {
    auto words = kal::core::dsd::dop_encoder::encode_blocks(blocks, static_cast<std::uint8_t>(channels));
    benchmark::DoNotOptimize(words.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * channels));
}
BENCHMARK(BM_EncodeBlocks)->Args({4096, 2})->Args({65536, 2})->Args({4096, 6});

void BM_BuildBlock(benchmark::State& state) {
  namespace dop_alsa = kal::core::dsd::dop_alsa;
  const auto channels = static_cast<std::uint16_t>(state.range(0));
  const auto music = kal::core::dsd::dop_encoder::encode_blocks(random_blocks(2 * dop_alsa::block_frames, channels),
                                                                static_cast<std::uint8_t>(channels));
  std::vector<std::uint32_t> out(dop_alsa::block_frames * channels);
  const std::size_t n = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    dop_alsa::build_block(out, music, n, channels);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildBlock)->Args({2, 2048})->Args({2, 1024})->Args({2, 0})->Args({6, 2048})->Unit(benchmark::kMicrosecond);

// The sound server, the capture PCM and two DSD64 tracks, made once.
struct Stage {
  kal::test::SoundServer server{kal::test::SoundServerKind::PulseAudio, {kal::test::NullSink{"bench", "Bench", "Kal"}}};
  kal::test::TempDir dir;
  kal::test::AlsaConfig alsa{dir.path(), {{"kal_dop_bench", dir.path() / "dop-%r.raw", std::nullopt, "bench"}}};
  std::filesystem::path track = dir.path() / "a.dsf";
  Stage() {
    const auto blocks = random_blocks(35'280, 2);  // 0.1 s
    kal::test::write_bytes(track, kal::test::make_dsf_of({blocks[0], blocks[1]}, 2'822'400));
  }
};
Stage& stage() {
  static auto* s = new Stage;
  return *s;
}

struct Timed {
  double returned_ms = 0;
  double music_ms = 0;
};

Timed one_play() {
  auto reader = kal::core::dsd::open_container(stage().track);
  if (!reader) throw std::runtime_error("no track");
  auto session = std::make_shared<PlaybackSession>(stage().track.string(), (*reader)->duration_seconds());
  const auto began = Clock::now();
  auto played = dop::play_track("Bench", dop::CibleDop{"kal_dop_bench", nullptr}, kal::core::audio_output::make_cell(false),
                                176'400, 2, std::move(*reader), session);
  if (!played) throw std::runtime_error(played.error());
  const auto returned = Clock::now();
  const auto until = began + std::chrono::seconds(30);
  while (played->handle.frames_played->load() == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto music = Clock::now();
  // As the playback thread does once the track has played.
  while (!played->handle.track_finished->load() || played->handle.frames_played->load() < 17'640)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  dop::end_track(false);
  return Timed{std::chrono::duration<double, std::milli>(returned - began).count(),
               std::chrono::duration<double, std::milli>(music - began).count()};
}

void run(benchmark::State& state, bool first) {
  stage();
  dop::teardown_engine();
  if (!first) one_play();
  double returned = 0, music = 0;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      dop::teardown_engine();
      state.ResumeTiming();
    }
    const Timed t = one_play();
    returned += t.returned_ms;
    music += t.music_ms;
    state.SetIterationTime(t.music_ms / 1e3);
  }
  dop::teardown_engine();
  const auto n = static_cast<double>(state.iterations());
  state.counters["play_track_ms"] = benchmark::Counter(returned / n);
  state.counters["first_music_ms"] = benchmark::Counter(music / n);
}

void BM_FirstPlay(benchmark::State& state) { run(state, true); }
void BM_TrackChange(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FirstPlay)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackChange)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dop::teardown_engine();
  delete &stage();
  return 0;
}
