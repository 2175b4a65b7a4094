// Stretches a raw f32 file (interleaved) with the render callback's
// stretcher, as fast as it goes, streaming through a ring as the decoder
// would, for timing beside sox's tempo effect:
//   stretch_offline SPEED RATE CHANNELS IN.f32 OUT.f32
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/audio_output/render/time_stretcher.hpp"

namespace {

using namespace kal::core::audio_output;

// Accepts the text only if the whole of it is a number in range for T: "1.5x" fails because
// characters are left over, and 70000 fails for a 16-bit channel count.
template <class T>
bool parse(const char* text, T& value) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, value);
  return r.ec == std::errc() && r.ptr == end;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int main(int argc, char** argv) {
  float speed = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  if (argc != 6 || !parse(argv[1], speed) || !parse(argv[2], rate) || !parse(argv[3], channels) || channels == 0) {
    std::fprintf(stderr, "usage: stretch_offline SPEED RATE CHANNELS IN.f32 OUT.f32\n");
    return 2;
  }
  const File in(std::fopen(argv[4], "rb"));
  const File out(std::fopen(argv[5], "wb"));
  if (!in || !out) return 1;

  auto atomics = PlaybackAtomics::create();
  auto shared = DecodeSharedState::create(channels);
  // A chunk is a multiple of the channel count, so full chunks never split a frame.
  const std::size_t chunk = std::size_t{16384} * channels;
  auto ends = SampleRing<float>::create(chunk * 16);
  RingWriter<float> writer = std::move(ends.writer);
  SourceReader reader(std::move(ends.reader), atomics, shared);
  TimeStretcher stretcher(rate, channels);

  std::vector<float> input(chunk);
  std::vector<float> buffer(std::size_t{4096} * channels);
  bool at_end = false;
  for (;;) {
    // Tops the ring up before each fill, and reads only when a whole chunk fits, so a push never
    // exceeds the free space. A short read marks the end; a file that ends exactly on a chunk
    // gives one more read of 0 samples.
    while (!at_end && writer.free_space() >= chunk) {
      const std::size_t got = std::fread(input.data(), sizeof(float), chunk, in.get());
      writer.push(std::span<const float>(input.data(), got));
      at_end = got < chunk;
    }
    const std::size_t got = stretcher.fill(buffer, speed, reader);
    if (std::fwrite(buffer.data(), sizeof(float), got, out.get()) != got) return 1;
    // A short fill alone isn't the end; the input must be used up too. The test comes after the
    // write, so the last partial buffer still reaches the file.
    if (got < buffer.size() && at_end) break;
  }
  return 0;
}
