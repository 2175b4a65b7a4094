// The tag writers on arbitrary files: byte 0 picks the container (MP3, DSF,
// DSDIFF, FLAC, MP4), byte 1 one of three edits, the rest is the file. A
// write that succeeds leaves a tag, block chain or atom list that parses,
// and the bytes outside the metadata unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "core/audio_metadata/injector/id3v2_writer.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "fuzz_file.hpp"

namespace inj = kal::core::audio_metadata::injector;
namespace id3v2 = kal::core::audio_metadata::tag_format::id3v2;
using Bytes = std::vector<std::uint8_t>;

namespace {

inj::TagEdit edit_number(std::uint8_t which) {
  inj::TagEdit edit;
  switch (which % 3) {
    case 0:
      edit.title = inj::Set<std::string>{"Fuzz title €"};
      break;
    case 1:
      edit.title = inj::Set<std::string>{std::string(3000, 't')};
      edit.track_number = inj::Set<std::uint16_t>{5};
      edit.comment = inj::Clear{};
      break;
    default:
      edit.images = inj::ImagePlan{inj::ImagePlan::Cover{
          inj::ImageSlot{"c", inj::PreparedSource{Bytes(100, 0xAB), "image/png", 1, 1}, 3}}};
      edit.total_tracks = inj::Clear{};
      edit.year = inj::Set<std::string>{"2001"};
  }
  return edit;
}

Bytes read_all(const std::filesystem::path& file) {
  Bytes bytes;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) std::abort();
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

std::uint64_t le64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void check_mp3(const Bytes& old_file, const Bytes& now) {
  const std::uint64_t new_tag = inj::id3v2_writer::declared_tag_size(now).value_or(0);
  check(new_tag > 0 && new_tag <= now.size() && id3v2::parse(now).has_value());
  std::uint64_t old_tag = inj::id3v2_writer::declared_tag_size(old_file).value_or(0);
  if (old_tag > old_file.size()) old_tag = old_file.size();
  const std::size_t old_audio = old_file.size() - old_tag, new_audio = now.size() - new_tag;
  check(old_audio == new_audio);
  const std::size_t keep = old_audio >= 128 ? old_audio - 128 : old_audio;
  check(std::equal(old_file.begin() + old_tag, old_file.begin() + old_tag + keep, now.begin() + new_tag));
}

void check_dsf(const Bytes& old_file, const Bytes& now) {
  check(now.size() >= 28);
  const std::uint64_t pointer = le64(now, 20);
  check(pointer >= 28 && pointer < now.size() && id3v2::parse(std::span(now).subspan(pointer)).has_value());
  check(pointer <= old_file.size() &&
        std::equal(old_file.begin() + 28, old_file.begin() + pointer, now.begin() + 28));
}

// The first "ID3 " chunk of the form as the writer scans it: its body
// offset and size, none when the scan finds none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> first_id3(const Bytes& file) {
  if (file.size() < 16) return std::nullopt;
  std::uint64_t form = 0;
  for (std::size_t i = 4; i < 12; ++i) form = form << 8 | file[i];
  const std::uint64_t end =
      form > file.size() ? file.size() : std::min<std::uint64_t>(form + 12, file.size());
  std::uint64_t p = 16;
  while (p + 12 <= end) {
    std::uint64_t size = 0;
    for (std::size_t i = 4; i < 12; ++i) size = size << 8 | file[p + i];
    if (size > end - p - 12) break;
    if (std::equal(file.begin() + p, file.begin() + p + 4, "ID3 ")) return std::pair(p + 12, size);
    p += 12 + size + (size & 1);
  }
  return std::nullopt;
}

// With a tag chunk in the old form, the first one of the new form holds the
// new tag. (Without one, a chunk that overran the old form may cover the
// appended chunk: not checked.)
void check_dff(const Bytes& old_file, const Bytes& now) {
  check(now.size() >= 16);
  if (!first_id3(old_file)) return;
  const auto chunk = first_id3(now);
  check(chunk.has_value() && id3v2::parse(std::span(now).subspan(chunk->first, chunk->second)).has_value());
}

// The block chain from offset 4: the audio offset, none when it does not
// end within the file or STREAMINFO is not first.
std::optional<std::size_t> flac_audio_offset(const Bytes& file) {
  if (file.size() < 4 || !std::equal(file.begin(), file.begin() + 4, "fLaC")) return std::nullopt;
  std::size_t p = 4;
  for (bool last = false, first = true; !last; first = false) {
    if (file.size() - p < 4) return std::nullopt;
    if (first && (file[p] & 0x7F) != 0) return std::nullopt;
    last = file[p] & 0x80;
    const std::size_t size = std::size_t{file[p + 1]} << 16 | std::size_t{file[p + 2]} << 8 | file[p + 3];
    if (size > file.size() - p - 4) return std::nullopt;
    p += 4 + size;
  }
  return p;
}

void check_flac(const Bytes& old_file, const Bytes& now) {
  const auto old_audio = flac_audio_offset(old_file), new_audio = flac_audio_offset(now);
  check(old_audio && new_audio && old_file.size() - *old_audio == now.size() - *new_audio);
  check(std::equal(old_file.begin() + *old_audio, old_file.end(), now.begin() + *new_audio));
}

struct TopAtom {
  std::size_t position, size;
  std::uint32_t type;
};

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

// The top-level atoms; none when one does not fit.
std::optional<std::vector<TopAtom>> top_atoms(const Bytes& file) {
  std::vector<TopAtom> atoms;
  std::size_t p = 0;
  while (file.size() - p >= 8) {
    std::uint64_t size = be32(file, p);
    std::size_t header = 8;
    if (size == 1) {
      if (file.size() - p < 16) return std::nullopt;
      size = std::uint64_t{be32(file, p + 8)} << 32 | be32(file, p + 12);
      header = 16;
    } else if (size == 0) {
      size = file.size() - p;
    }
    if (size < header || size > file.size() - p) return std::nullopt;
    atoms.push_back({p, static_cast<std::size_t>(size), be32(file, p + 4)});
    p += static_cast<std::size_t>(size);
  }
  return atoms;
}

constexpr std::uint32_t fourcc(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Every top-level atom but "moov" and the "free"/"skip" atoms after it
// keeps its bytes and its order.
void check_mp4(const Bytes& old_file, const Bytes& now) {
  const auto before = top_atoms(old_file), after = top_atoms(now);
  check(before && after);
  auto others = [](const Bytes& file, const std::vector<TopAtom>& atoms) {
    std::vector<Bytes> out;
    bool after_moov = false;
    for (const TopAtom& a : atoms) {
      const bool padding = a.type == fourcc("free") || a.type == fourcc("skip");
      if (a.type == fourcc("moov") || (after_moov && padding)) {
        after_moov = true;
        continue;
      }
      after_moov = false;
      out.emplace_back(file.begin() + a.position, file.begin() + a.position + a.size);
    }
    return out;
  };
  check(std::count_if(after->begin(), after->end(),
                      [](const TopAtom& a) { return a.type == fourcc("moov"); }) == 1);
  check(others(old_file, *before) == others(now, *after));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const bool ready = [] {
    ::setenv("XDG_DATA_HOME", kal::fuzz::folder().c_str(), 1);
    return true;
  }();
  (void)ready;
  const std::uint8_t kind = data[0] % 5;
  const char* names[] = {"f.mp3", "f.dsf", "f.dff", "f.flac", "f.m4a"};
  const auto file = kal::fuzz::folder() / names[kind];
  const Bytes old_file(data + 2, data + size);
  kal::fuzz::write_file(file, old_file.data(), old_file.size());
  if (!inj::apply(file, edit_number(data[1]))) return 0;
  const Bytes now = read_all(file);
  if (kind == 0)
    check_mp3(old_file, now);
  else if (kind == 1)
    check_dsf(old_file, now);
  else if (kind == 2)
    check_dff(old_file, now);
  else if (kind == 3)
    check_flac(old_file, now);
  else
    check_mp4(old_file, now);
  return 0;
}
