// The radio's live path per byte: the ICY splitter over chunks of 64 B to
// 64 KiB (its cost per byte should stay within 2× across sizes), and the
// live buffer's push once the ring is full (no allocation, two copies).
// The hour through icecast2 beside ffmpeg -icy 1 is not measured here.
// Section "hls": segment_audio over a transport stream of AAC at 128 kbit/s
// made by ffmpeg, cut in 2-s segments (about 32 KiB), in MB/s; compare with
// `ffmpeg -i x.ts -map 0:a -c copy -f adts -` on the same file (goal: 5×).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/live/live.hpp"
#include "core/radio/icy.hpp"
#include "core/radio/segment.hpp"

namespace {

namespace icy = kal::core::radio::icy;
namespace live = kal::core::live;

constexpr std::size_t interval = 16000;

// Four MiB of a station's wire: audio with a title block every interval.
const std::string& wire() {
  static const std::string bytes = [] {
    std::string out;
    std::mt19937 random(1);
    for (int i = 0; out.size() < (4u << 20); ++i) {
      for (std::size_t k = 0; k < interval; ++k) out.push_back(static_cast<char>(random()));
      const std::string text = "StreamTitle='Artist " + std::to_string(i) + " - Song';";
      const std::size_t l = (text.size() + 15) / 16;
      out.push_back(static_cast<char>(l));
      std::string block = text;
      block.resize(l * 16, '\0');
      out += block;
    }
    return out;
  }();
  return bytes;
}

void BM_Split(benchmark::State& state) {
  const std::string& bytes = wire();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::string audio;
  std::vector<live::TitleAt> titles;
  for (auto _ : state) {
    icy::Splitter splitter(interval);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      splitter.split(std::string_view(bytes).substr(at, chunk), audio, titles);
      benchmark::DoNotOptimize(audio.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Split)->RangeMultiplier(4)->Range(64, 64 * 1024);

void BM_PushFull(benchmark::State& state) {
  live::Live stream(std::string(), 128);
  const std::vector<std::uint8_t> chunk(static_cast<std::size_t>(state.range(0)), 7);
  for (std::uint64_t total = 0; total < live::bound_bytes(128) + chunk.size(); total += chunk.size())
    stream.push(chunk);
  for (auto _ : state) stream.push(chunk);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
// Eight minutes of AAC in MPEG-TS from ffmpeg (empty when it fails).
const std::string& transport_stream() {
  static const std::string bytes = [] {
    const auto file = std::filesystem::temp_directory_path() / ("kal-bench-hls-" + std::to_string(::getpid()) + ".ts");
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=480:r=44100 -ac 2 "
                                "-c:a aac -b:a 128k -f mpegts '" + file.string() + "'";
    std::string out;
    if (std::system(command.c_str()) == 0) {
      std::ifstream in(file, std::ios::binary);
      out.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(file);
    return out;
  }();
  return bytes;
}

void BM_SegmentAudio(benchmark::State& state) {
  const std::string& ts = transport_stream();
  if (ts.empty()) return state.SkipWithError("ffmpeg failed");
  const std::size_t segment = 188 * 175;  // 2 s at 128 kbit/s, whole packets
  kal::core::radio::Extractor extractor;
  std::size_t audio = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < ts.size(); at += segment)
      audio += kal::core::radio::segment_audio(extractor, std::string_view(ts).substr(at, segment)).size();
    benchmark::DoNotOptimize(audio);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ts.size()));
}
BENCHMARK(BM_SegmentAudio)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PushFull)->Arg(1024)->Arg(16 * 1024);

}  // namespace

BENCHMARK_MAIN();
