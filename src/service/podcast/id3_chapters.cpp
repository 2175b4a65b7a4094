/*
 * Reads the ID3v2 tag at the head of an audio file and turns its chapter frames into the player's
 * chapters. The parsing sees only a ReadSome callback, so a file still being downloaded and a
 * finished one share the same path. A failure gives none and an untagged file gives an empty list;
 * the caller relies on this to decide whether the answer may be stored.
 */
#include "service/podcast/id3_chapters.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "core/podcast/download/growing_file.hpp"
#include "helper/files/fd.hpp"

namespace kal::service::podcast {
namespace {

namespace id3v2 = core::audio_metadata::tag_format::id3v2;
using core::podcast::Chapter;

// The fixed ID3v2 header: "ID3", two version bytes, one flags byte and a four-byte size.
constexpr std::size_t header_bytes = 10;
// A tag body larger than this is not read (synchsafe sizes reach 256 MiB).
constexpr std::uint32_t max_tag_bytes = 64u << 20;

// Reads up to `size` bytes; 0 at the end, none on an error.
using ReadSome = std::function<std::optional<std::size_t>(std::uint8_t*, std::size_t)>;

// Fills `out` whole; false on an error or an early end.
bool read_exact(const ReadSome& read_some, std::uint8_t* out, std::size_t size) {
  // A read may return fewer bytes than asked, so it loops until the count is met. A size of 0
  // succeeds without reading.
  while (size > 0) {
    const std::optional<std::size_t> got = read_some(out, size);
    if (!got || *got == 0) return false;
    out += *got;
    size -= *got;
  }
  return true;
}

std::optional<std::vector<Chapter>> chapters_of(const ReadSome& read_some) {
  std::vector<std::uint8_t> tag(header_bytes);
  // A file shorter than the header is a failure, not an untagged file.
  if (!read_exact(read_some, tag.data(), header_bytes)) return std::nullopt;
  if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3') return std::vector<Chapter>{};
  // Synchsafe bytes carry seven bits each: 00 00 02 01 is 2 * 128 + 1 = 257. The size excludes the
  // header.
  const std::uint32_t size = id3v2::read_synchsafe(std::span<const std::uint8_t, 4>(tag.data() + 6, 4));
  // Checked before the resize, so a damaged header cannot demand a huge buffer.
  if (size > max_tag_bytes) return std::nullopt;
  tag.resize(header_bytes + size);
  if (!read_exact(read_some, tag.data() + header_bytes, size)) return std::nullopt;
  const auto parsed = id3v2::parse(tag);
  if (!parsed) return std::nullopt;
  std::vector<Chapter> list;
  // Start times go from milliseconds to seconds: 90500 becomes 90.5.
  for (const id3v2::Chapter& c : id3v2::chapters(*parsed))
    list.push_back(Chapter{static_cast<double>(c.start_ms) / 1000.0, c.title, std::nullopt});
  return core::podcast::chapters::tidy(std::move(list));
}

}  // namespace

std::optional<std::vector<Chapter>> id3_chapters(const std::filesystem::path& path) {
  auto growing = core::podcast::download::reader(path);
  if (!growing) return std::nullopt;
  // The reader has three answers: an error, a reader for a file still growing, or nothing, in
  // which case the file is opened directly.
  if (*growing) {
    auto& file = **growing;
    return chapters_of([&](std::uint8_t* out, std::size_t size) -> std::optional<std::size_t> {
      auto got = file.read(out, size);
      if (!got) return std::nullopt;
      return *got;
    });
  }
  const helper::files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  return chapters_of([&](std::uint8_t* out, std::size_t size) -> std::optional<std::size_t> {
    while (true) {
      const ssize_t got = ::read(fd.get(), out, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A signal can interrupt a read before any byte arrives; only that error is retried.
      if (errno != EINTR) return std::nullopt;
    }
  });
}

}  // namespace kal::service::podcast
