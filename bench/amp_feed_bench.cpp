// The amplifier codecs' decoding of 1 MiB of received Denon lines and of
// Onkyo frames, buffered as the session buffers them (append, feed, drop
// what was used), in 16-KiB reads and in one-byte reads.
// Goals: one-byte reads within 3x of 16-KiB reads; both under 50 ns a byte.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/amp_remote/denon.hpp"
#include "core/amp_remote/onkyo.hpp"

namespace {

namespace ar = kal::core::amp_remote;
// This is a lower bound, not the exact size: both inputs grow by whole messages until they reach
// it, so each ends on a complete message and overshoots by less than one.
constexpr std::size_t total = 1U << 20U;

const std::string& denon_input() {
  static const std::string bytes = [] {
    // The folder entry is written as two literals because F is a hex digit and would otherwise be
    // read as part of the \x02 escape.
    const std::vector<std::string> lines{"MV505", "MUOFF", "SICD", "MSSTEREO", "PSBAS 50", "Z2ON", "Z240",
                                         "NSE0Music Server", "NSE1\x09Song One", "NSE2\x02" "Folder", "PWON"};
    std::string out;
    for (std::size_t i = 0; out.size() < total; ++i) out += lines[i % lines.size()] + "\r";
    return out;
  }();
  return bytes;
}

// Builds one frame: the magic, the header size 16 and the payload size as big-endian 32-bit
// numbers, four more header bytes, then the payload. For PWR01 the payload is 2 + 5 + 3 = 10
// bytes, so the size field is 00 00 00 0A and the frame has 26 bytes.
std::string incoming(std::string_view message) {
  std::string payload = "!1" + std::string(message) + "\x1a\r\n";
  std::string frame = "ISCP";
  for (std::uint32_t v : {16U, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((v >> shift) & 0xFFU);
  // The length 4 must be given: without it the string would end at the first zero byte and the
  // header would be 13 bytes instead of 16.
  frame += std::string("\x01\0\0\0", 4);
  return frame + payload;
}

const std::string& onkyo_input() {
  static const std::string bytes = [] {
    const std::vector<std::string> frames{incoming("PWR01"), incoming("MVL28"), incoming("SLI2B"),
                                          incoming("NTISome Song Title"), incoming("NLSU0-Internet Radio"),
                                          incoming("NTM01:23/04:56"), incoming("LMD0C")};
    std::string out;
    for (std::size_t i = 0; out.size() < total; ++i) out += frames[i % frames.size()];
    return out;
  }();
  return bytes;
}

template <class Codec>
void feed_in_reads(benchmark::State& state, const std::string& input, ar::Brand brand) {
  const auto read = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // Codec, status and buffer are new in each iteration, so no iteration starts from the state
    // the previous one left.
    Codec codec;
    ar::Status status = ar::initial_status(brand);
    std::string buffer;
    std::size_t scanned = 0;
    for (std::size_t at = 0; at < input.size(); at += read) {
      // append stops at the end of the input, so the last read may be shorter than the others.
      buffer.append(input, at, read);
      const std::size_t used = codec.feed(buffer, status, scanned);
      // What feed did not use stays at the front and the next read is added behind it. With
      // one-byte reads a message is therefore put together over many calls.
      buffer.erase(0, used);
    }
    benchmark::DoNotOptimize(status);
  }
  // The inverse of gigabytes a second.
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(input.size()) * 1e-9 * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(input.size()) * state.iterations());
}

void BM_DenonFeed(benchmark::State& state) { feed_in_reads<ar::DenonCodec>(state, denon_input(), ar::Brand::Denon); }
void BM_OnkyoFeed(benchmark::State& state) { feed_in_reads<ar::OnkyoCodec>(state, onkyo_input(), ar::Brand::Onkyo); }

BENCHMARK(BM_DenonFeed)->Arg(16384)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnkyoFeed)->Arg(16384)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
