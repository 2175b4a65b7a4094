#pragma once
// Bytes a demuxer reads in order and moves through by seeks: a live stream
// whose length is never known. One reader thread at a time; reads may block.
#include <cstddef>
#include <cstdint>

#include "platform/result.hpp"

namespace kal::platform::ffmpeg {

class StreamSource {
 public:
  enum class Whence { start, current, end };

  virtual ~StreamSource() = default;
  // Up to `size` bytes at the current position into `buffer`, which moves
  // past them; 0 at the end. Fails with a text of its own.
  virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
  // Moves to `offset` from `whence`: the new position. Fails with a text of
  // its own and leaves the position.
  virtual Result<std::uint64_t> seek(Whence whence, std::int64_t offset) = 0;
};

}  // namespace kal::platform::ffmpeg
