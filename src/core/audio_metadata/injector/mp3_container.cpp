/*
 * Writes an edit into an MP3 file laid out as an optional ID3v2 tag, the audio and an optional
 * ID3v1 block. It first tries to rebuild the tag at its old size and overwrite it in place, so the
 * audio does not move. Without an old tag, or when the frames do not fit, it builds a replacement
 * file from a new tag, the copied audio and the refreshed ID3v1 block.
 */
#include <algorithm>
#include <array>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/source_file.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_metadata::injector::mp3_container {
namespace fs = std::filesystem;

InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  auto opened = SourceFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  const SourceFile& file = *opened;
  const std::uint64_t length = file.size();

  std::uint64_t old_size = 0;
  if (length >= 10) {
    std::array<std::uint8_t, 10> header{};
    if (auto read = file.read_at(0, header); !read) return std::unexpected(read.error());
    // A declared size past the end of the file is cut to the file length, which also keeps the
    // subtractions from length below from wrapping.
    if (const auto declared = id3v2_writer::declared_tag_size(header)) old_size = std::min(*declared, length);
  }
  std::optional<std::vector<std::uint8_t>> old_tag;
  if (old_size > 0) {
    auto read = file.read_vector(0, old_size);
    if (!read) return std::unexpected(read.error());
    old_tag = std::move(*read);
  }
  std::array<std::uint8_t, 128> v1{};
  // Room is counted after the old tag, so tag bytes are not taken for an ID3v1 block: a 5000-byte
  // file with a 4900-byte tag leaves 100, too few.
  const bool has_v1_room = length - old_size >= v1.size();
  if (has_v1_room)
    if (auto read = file.read_at(length - v1.size(), v1); !read) return std::unexpected(read.error());

  if (old_tag) {
    auto sized = id3v2_writer::rewrite_sized(*old_tag, edit, old_size);
    if (!sized) return std::unexpected(sized.error());
    // An empty optional is not an error: the frames need more than old_size, and control goes on
    // to the full rewrite.
    if (*sized) {
      const auto& tag = **sized;
      std::vector<atomic_write::Region> regions{{0, tag, *old_tag}};
      if (has_v1_room && id3v2_writer::sync_trailing_id3v1(v1, tag))
        regions.push_back({length - v1.size(), v1});
      if (auto wrote = atomic_write::write_in_place(path, regions); !wrote)
        return std::unexpected(InjectError::io(wrote.error()));
      log::info("🏷  Tags MP3 réécrits sur place : {}", path.string());
      return {};
    }
  }

  auto fresh = old_tag ? id3v2_writer::rewrite(std::span<const std::uint8_t>(*old_tag), edit)
                       : id3v2_writer::rewrite(std::nullopt, edit);
  if (!fresh) return std::unexpected(fresh.error());
  const bool synced = has_v1_room && id3v2_writer::sync_trailing_id3v1(v1, *fresh);
  // A synced block is left out of the copy and written from v1 instead; otherwise the last bytes
  // are copied unchanged. With length 5000000, old_size 2048 and a synced block, 4997824 bytes are
  // copied.
  const std::uint64_t audio_end = synced ? length - v1.size() : length;
  const int from = file.fd();
  auto wrote = atomic_write::replace_file_with(path, [&](int to) -> Result<void> {
    if (auto r = atomic_write::write_bytes(to, *fresh); !r) return r;
    if (auto r = atomic_write::copy_range(from, to, old_size, audio_end - old_size); !r) return r;
    if (synced) return atomic_write::write_bytes(to, v1);
    return {};
  });
  if (!wrote) return std::unexpected(InjectError::io(wrote.error()));
  log::info("🏷  Tags MP3 réécrits : {} (tag {} → {} octets)", path.string(), old_size, fresh->size());
  return {};
}

}  // namespace kal::core::audio_metadata::injector::mp3_container
