/*
 * Puts an edited ID3v2 tag into a DFF file, whose form is a 16-byte header followed by chunks with
 * big-endian sizes. `apply` checks the header, lists the chunks and turns the form into an ordered
 * list of copied ranges and tag positions. It first tries to rewrite the tag at its present size
 * in place; otherwise a new file is assembled from that list and swapped in. The chunk offsets
 * come from one open of the path and the copied bytes from another, so the file must not change in
 * between.
 */
#include <algorithm>
#include <array>

#include "core/audio_metadata/binary_file.hpp"
#include "core/audio_metadata/file_format.hpp"
#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/source_file.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_metadata::injector::dff_container {
namespace fs = std::filesystem;

namespace {

// With `id3` set, start and length stay 0 and are not read; the size is that of the new chunk.
struct Segment {
  bool id3 = false;  // the new "ID3 " chunk goes here; else a copied range
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

void put_be64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::vector<std::uint8_t> build_id3_chunk(const std::vector<std::uint8_t>& tag) {
  std::vector<std::uint8_t> chunk{'I', 'D', '3', ' '};
  chunk.reserve(tag.size() + 13);
  put_be64(chunk, tag.size());
  chunk.insert(chunk.end(), tag.begin(), tag.end());
  // Chunks are padded to an even length, and the stored size leaves the pad out: a 5-byte tag is
  // stored with size 5 and takes 12 + 5 + 1 = 18 bytes.
  if (tag.size() % 2) chunk.push_back(0);
  return chunk;
}

}  // namespace

InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  auto opened = SourceFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  const SourceFile& file = *opened;
  std::array<std::uint8_t, 16> header{};
  if (file.size() < header.size() || !file.read_at(0, header))
    return std::unexpected(InjectError::malformed("fichier trop court pour un en-tête DFF"));
  if (!std::equal(header.begin(), header.begin() + 4, "FRM8"))
    return std::unexpected(InjectError::malformed("signature DFF absente (« FRM8 » attendu)"));
  if (!std::equal(header.begin() + 12, header.end(), "DSD "))
    return std::unexpected(InjectError::malformed("formulaire DFF inattendu (« DSD » attendu)"));
  const std::uint64_t length = file.size();
  std::uint64_t form_size = 0;
  for (std::size_t i = 4; i < 12; ++i) form_size = form_size << 8 | header[i];
  // The stored size does not count the 12 bytes of id and size before it. In a 1000-byte file, a
  // size of 900 ends the form at 912, and 995 is cut to 1000. Comparing with `length` first keeps
  // a huge size from overflowing in the + 12.
  const std::uint64_t form_end =
      std::max<std::uint64_t>(16, form_size > length ? length : std::min(form_size + 12, length));

  auto chunks_file = BinaryFile::open(path);
  if (!chunks_file) return std::unexpected(InjectError::io(chunks_file.error().message()));
  auto chunks = dff::list_chunks_in_range(*chunks_file, 16, form_end);
  if (!chunks) return std::unexpected(InjectError::io(chunks.error().message()));

  std::vector<Segment> segments;
  std::uint64_t copy_start = 16;
  std::optional<dff::DffChunk> tag_chunk;
  for (const dff::DffChunk& chunk : *chunks) {
    if (chunk.id != FourCc{'I', 'D', '3', ' '}) continue;
    // data_offset points past the chunk's id and size, which take 12 bytes, so this is where the
    // chunk begins.
    const std::uint64_t position = chunk.data_offset - 12;
    if (position > copy_start) segments.push_back({false, copy_start, position - copy_start});
    segments.push_back({true, 0, 0});
    // The first chunk is the tag, as the reader takes it.
    if (!tag_chunk) tag_chunk = chunk;
    // Skips the pad byte too: a tag with data at 512 and size 101 resumes the copy at 614.
    copy_start = chunk.data_offset + chunk.size + (chunk.size & 1);
  }
  if (form_end > copy_start) segments.push_back({false, copy_start, form_end - copy_start});

  std::optional<std::vector<std::uint8_t>> old_tag;
  if (tag_chunk) {
    // Checked before the read, so a tag over the cap is not loaded into memory.
    if (auto capped = check_tag_cap(tag_chunk->size); !capped) return std::unexpected(capped.error());
    auto read = file.read_vector(tag_chunk->data_offset, tag_chunk->size);
    if (!read) return std::unexpected(read.error());
    old_tag = std::move(*read);
    auto sized = id3v2_writer::rewrite_sized(*old_tag, edit, tag_chunk->size);
    if (!sized) return std::unexpected(sized.error());
    // Empty when the edited tag does not fit. When it does, the tag keeps its size, so the chunk
    // size and form size in the file stay right and only the tag's bytes are written.
    if (*sized) {
      const std::array<atomic_write::Region, 1> regions{{{tag_chunk->data_offset, **sized, *old_tag}}};
      if (auto wrote = atomic_write::write_in_place(path, regions); !wrote)
        return std::unexpected(InjectError::io(wrote.error()));
      log::info("🏷  Tags DFF réécrits sur place : {}", path.string());
      return {};
    }
  }

  auto fresh = old_tag ? id3v2_writer::rewrite(std::span<const std::uint8_t>(*old_tag), edit)
                       : id3v2_writer::rewrite(std::nullopt, edit);
  if (!fresh) return std::unexpected(fresh.error());
  const std::vector<std::uint8_t> new_chunk = build_id3_chunk(*fresh);
  // Comes after the last copied range, so a first tag lands at the end of the form but before any
  // bytes that follow it.
  if (!tag_chunk) segments.push_back({true, 0, 0});
  // Starts at 4 for the form type "DSD ", which the size counts, unlike the id and the size field.
  std::uint64_t new_form_size = 4;
  for (const Segment& segment : segments) new_form_size += segment.id3 ? new_chunk.size() : segment.length;
  std::vector<std::uint8_t> new_header{'F', 'R', 'M', '8'};
  put_be64(new_header, new_form_size);
  new_header.insert(new_header.end(), {'D', 'S', 'D', ' '});
  // `file` must stay open until the replacement is done, since the ranges are copied from this
  // descriptor.
  const int from = file.fd();
  auto wrote = atomic_write::replace_file_with(path, [&](int to) -> Result<void> {
    if (auto r = atomic_write::write_bytes(to, new_header); !r) return r;
    for (const Segment& segment : segments) {
      auto r = segment.id3 ? atomic_write::write_bytes(to, new_chunk)
                           : atomic_write::copy_range(from, to, segment.start, segment.length);
      if (!r) return r;
    }
    // Bytes after the form stay after it, outside its size.
    if (length > form_end) return atomic_write::copy_range(from, to, form_end, length - form_end);
    return {};
  });
  if (!wrote) return std::unexpected(InjectError::io(wrote.error()));
  log::info("🏷  Tags DFF réécrits : {} (tag {} octets)", path.string(), fresh->size());
  return {};
}

}  // namespace kal::core::audio_metadata::injector::dff_container
