/*
 * Puts an edited ID3v2 tag at the end of a DSF file, where a little-endian pointer in the header
 * says the tag starts. `apply` uses the pointer to split the file into audio and tag, and first
 * tries to rewrite the tag at its present size in place. If that fails or there is no tag, it
 * writes a new file from a patched header, the copied audio and a fresh tag.
 */
#include <array>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/source_file.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_metadata::injector::dsf_container {
namespace fs = std::filesystem;

namespace {

// Goes from the last byte to the first, so b[0] ends up lowest; `b` must hold 8 bytes.
std::uint64_t le64(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
  return v;
}

void put_le64(std::span<std::uint8_t> b, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  auto opened = SourceFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  const SourceFile& file = *opened;
  std::array<std::uint8_t, 28> header{};
  if (file.size() < header.size() || !file.read_at(0, header))
    return std::unexpected(InjectError::malformed("fichier trop court pour un en-tête DSF"));
  if (header[0] != 'D' || header[1] != 'S' || header[2] != 'D' || header[3] != ' ')
    return std::unexpected(InjectError::malformed("signature DSF absente (« DSD » attendu)"));
  const std::uint64_t length = file.size();
  const std::uint64_t pointer = le64(std::span(header).subspan(20, 8));
  // In a 5000-byte file a pointer of 4000 leaves a 1000-byte tag. A pointer of 0, or one past the
  // end such as 6000, gives audio_end = 5000, which means no tag. The result is at least 28, as
  // the file is.
  const std::uint64_t audio_end = pointer >= 28 ? std::min(pointer, length) : length;

  std::optional<std::vector<std::uint8_t>> old_tag;
  if (audio_end < length) {
    // Everything from the pointer to the end counts as tag, so padding there is room for the
    // in-place rewrite.
    const std::uint64_t tag_size = length - audio_end;
    std::array<std::uint8_t, 3> magic{};
    // An ID3v2 header takes 10 bytes. Anything else at the pointer is refused rather than
    // overwritten.
    if (tag_size < 10 || !file.read_at(audio_end, magic) || magic[0] != 'I' || magic[1] != 'D' ||
        magic[2] != '3')
      return std::unexpected(
          InjectError::malformed("le chunk de métadonnées DSF ne contient pas de tag ID3v2"));
    if (auto capped = check_tag_cap(tag_size); !capped) return std::unexpected(capped.error());
    auto read = file.read_vector(audio_end, tag_size);
    if (!read) return std::unexpected(read.error());
    old_tag = std::move(*read);
    auto sized = id3v2_writer::rewrite_sized(*old_tag, edit, tag_size);
    if (!sized) return std::unexpected(sized.error());
    // The tag keeps its size here, so the file size and pointer in the header stay right and are
    // not rewritten.
    if (*sized) {
      const std::array<atomic_write::Region, 1> regions{{{audio_end, **sized, *old_tag}}};
      if (auto wrote = atomic_write::write_in_place(path, regions); !wrote)
        return std::unexpected(InjectError::io(wrote.error()));
      log::info("🏷  Tags DSF réécrits sur place : {}", path.string());
      return {};
    }
  }

  auto fresh = old_tag ? id3v2_writer::rewrite(std::span<const std::uint8_t>(*old_tag), edit)
                       : id3v2_writer::rewrite(std::nullopt, edit);
  if (!fresh) return std::unexpected(fresh.error());
  // Both header fields follow the new layout: audio ending at 4000 and a 1200-byte tag give a file
  // size of 5200 and a pointer of 4000.
  put_le64(std::span(header).subspan(12, 8), audio_end + fresh->size());
  put_le64(std::span(header).subspan(20, 8), audio_end);
  const int from = file.fd();
  auto wrote = atomic_write::replace_file_with(path, [&](int to) -> Result<void> {
    if (auto r = atomic_write::write_bytes(to, header); !r) return r;
    // The header comes from memory with its new fields, so the copy starts after it. The
    // subtraction cannot wrap because audio_end is at least 28.
    if (auto r = atomic_write::copy_range(from, to, header.size(), audio_end - header.size()); !r) return r;
    return atomic_write::write_bytes(to, *fresh);
  });
  if (!wrote) return std::unexpected(InjectError::io(wrote.error()));
  log::info("🏷  Tags DSF réécrits : {} (audio {} octets, tag {} octets)", path.string(), audio_end,
            fresh->size());
  return {};
}

}  // namespace kal::core::audio_metadata::injector::dsf_container
