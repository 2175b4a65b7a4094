// The FLAC writer: the metadata blocks before the audio frames are rebuilt
// with the edited Vorbis comment and pictures; every other block, every
// untouched comment field and the vendor keep their bytes. The result is
// written over the old metadata region when it fits (the padding takes the
// rest), else the file is rebuilt with 1024 bytes of padding.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/injector/source_file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata::injector::flac_container {
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

constexpr std::uint8_t streaminfo = 0, padding_type = 1, vorbis_comment = 4, picture_type = 6;
// A FLAC block header keeps the body length in 24 bits, so 16777215 bytes is the largest body that
// can be written.
constexpr std::uint32_t max_body = 0xFFFFFF;
// Body size of the padding block left by a full rebuild; its 4-byte header comes on top.
constexpr std::uint32_t fresh_padding = 1024;
// Goes into a comment block created from nothing; a vendor read from the file is written back as
// it was.
constexpr std::string_view new_vendor = "Kalvestra 0.4.3";

// The body is a view into the metadata region that apply() loads, so that buffer has to outlive
// the blocks.
struct Block {
  std::uint8_t type = 0;
  View body;
};

// One comment field as its raw bytes "name=value"; `eq` is the first "=".
struct Field {
  // Kept undecoded so that an untouched field is written back byte for byte, even when its value
  // is not valid UTF-8. name() and value() are views into it and end with the field.
  std::string raw;
  std::size_t eq = 0;
  std::string_view name() const { return std::string_view(raw).substr(0, eq); }
  std::string_view value() const { return std::string_view(raw).substr(eq + 1); }
};

struct Comment {
  std::string vendor;  // as read
  std::vector<Field> fields;
};

// A decoded picture block. The texts are copies, but `data` still points into the metadata region
// read from the file.
struct Picture {
  std::uint32_t type = 0;
  std::string mime;  // as read
  std::string description;
  View data;
  std::uint32_t width = 0, height = 0, depth = 0, colours = 0;
};

// A picture to write; its bytes live in the file's buffer or the edit.
struct NewPicture {
  std::uint32_t type = 0;
  std::string_view mime;
  std::string_view description;
  View data;
  std::uint32_t width = 0, height = 0, depth = 0, colours = 0;
};

// One tag under its possible names. A new field gets `written`; the names in `also` are removed
// along with it, so setting the year drops both DATE and YEAR and leaves a single DATE.
struct Names {
  std::string_view written;
  std::array<std::string_view, 3> also;
};

constexpr Names title_names{"TITLE", {}}, artist_names{"ARTIST", {}}, album_names{"ALBUM", {}},
    album_artist_names{"ALBUMARTIST", {"ALBUM ARTIST"}}, year_names{"DATE", {"YEAR"}},
    genre_names{"GENRE", {}}, comment_names{"COMMENT", {}}, composer_names{"COMPOSER", {}},
    track_names{"TRACKNUMBER", {"TRACK"}}, total_tracks_names{"TRACKTOTAL", {"TOTALTRACKS"}},
    disc_names{"DISCNUMBER", {"DISKNUMBER", "DISC", "DISK"}},
    total_discs_names{"DISCTOTAL", {"DISKTOTAL", "TOTALDISCS"}};

// Needs four bytes from `at`; Reader checks that before calling. Picture blocks store numbers in
// this order, while Vorbis comments use the little-endian order of le32().
std::uint32_t be32(View b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

std::uint32_t le32(View b, std::size_t at) {
  return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 1]} << 8 |
         b[at];
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_text(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return platform::text::ascii_lower(x) == platform::text::ascii_lower(y);
         });
}

// Unused places in `also` are empty strings and must be skipped: a field such as "=x" has an empty
// name and would otherwise match them and be removed by an unrelated edit.
bool names_match(const Names& names, std::string_view name) {
  if (same_name(name, names.written)) return true;
  return std::any_of(names.also.begin(), names.also.end(),
                     [&](std::string_view other) { return !other.empty() && same_name(name, other); });
}

// Length-prefixed pieces of a body; none when one runs past it.
class Reader {
 public:
  explicit Reader(View body) : body_(body) {}
  std::optional<std::uint32_t> le() {
    // pos_ never passes the end, so the subtraction cannot wrap. A failed read leaves pos_ where
    // it was.
    if (body_.size() - pos_ < 4) return std::nullopt;
    pos_ += 4;
    return le32(body_, pos_ - 4);
  }
  std::optional<std::uint32_t> be() {
    if (body_.size() - pos_ < 4) return std::nullopt;
    pos_ += 4;
    return be32(body_, pos_ - 4);
  }
  std::optional<View> take(std::uint32_t length) {
    // Compares with what is left instead of adding `length` to pos_, so a huge declared length is
    // refused without any overflow. A length of 0 gives an empty view, not a failure.
    if (body_.size() - pos_ < length) return std::nullopt;
    pos_ += length;
    return body_.subspan(pos_ - length, length);
  }

 private:
  View body_;
  std::size_t pos_ = 0;
};

std::string as_string(View bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Layout: vendor length, vendor, field count, then a length and bytes for each field. One piece
// running past the body makes the whole comment unreadable; bytes after the last field are
// ignored.
std::optional<Comment> decode_comment(View body) {
  Reader in(body);
  Comment comment;
  const auto vendor_length = in.le();
  if (!vendor_length) return std::nullopt;
  const auto vendor = in.take(*vendor_length);
  // Each read depends on the one before it, so after a failure nothing more is taken from the
  // body.
  const auto count = vendor ? in.le() : std::nullopt;
  if (!count) return std::nullopt;
  comment.vendor = as_string(*vendor);
  // The count comes from the file and is not used to reserve memory. A count of 4294967295 in a
  // short body simply ends at the first length that cannot be read.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto length = in.le();
    const auto bytes = length ? in.take(*length) : std::nullopt;
    if (!bytes) return std::nullopt;
    Field field{as_string(*bytes), 0};
    field.eq = field.raw.find('=');
    // Only fields with a "=" enter the list, which is what lets name() and value() use `eq`
    // without checking it.
    if (field.eq != std::string::npos) comment.fields.push_back(std::move(field));
  }
  return comment;
}

Comment new_comment() {
  return Comment{std::string(new_vendor), {}};
}

// Removes every field under any of the names, so repeated fields such as two ARTIST entries go
// together.
void remove(Comment& comment, const Names& names) {
  std::erase_if(comment.fields, [&](const Field& f) { return names_match(names, f.name()); });
}

void append(Comment& comment, std::string_view name, std::string_view value) {
  Field field{std::string(name) + "=" + std::string(value), name.size()};
  comment.fields.push_back(std::move(field));
}

// Keep leaves the fields and their order alone. A set value replaces all the old fields with one
// at the end of the list; any other edit only removes them.
void set(Comment& comment, const Names& names, const TextEdit& edit) {
  if (is_keep(edit)) return;
  remove(comment, names);
  if (const auto* value = std::get_if<Set<std::string>>(&edit)) append(comment, names.written, value->value);
}

void set_num(Comment& comment, const Names& names, const NumberEdit& edit) {
  if (is_keep(edit)) return;
  remove(comment, names);
  if (const auto* value = std::get_if<Set<std::uint16_t>>(&edit))
    append(comment, names.written, std::to_string(value->value));
}

// "3/12" in the number field becomes the number 3 and, when no total field
// is there, the total 12.
void split_pair(Comment& comment, const Names& number, const Names& total) {
  // Looks for the written name alone, in any letter case, and works on the first such field.
  const auto it = std::find_if(comment.fields.begin(), comment.fields.end(),
                               [&](const Field& f) { return same_name(f.name(), number.written); });
  if (it == comment.fields.end()) return;
  // A separate string, because remove() below destroys the field that `it` points to.
  const std::string value = platform::text::to_utf8_lossy(it->value());
  const auto slash = value.find('/');
  if (slash == std::string::npos) return;
  const std::string before(platform::text::trim(std::string_view(value).substr(0, slash)));
  const std::string after(platform::text::trim(std::string_view(value).substr(slash + 1)));
  remove(comment, number);
  append(comment, number.written, before);
  const bool has_total = std::any_of(comment.fields.begin(), comment.fields.end(),
                                     [&](const Field& f) { return same_name(f.name(), total.written); });
  // A total field that already exists wins over the half after the slash; "3/" has nothing after
  // it and adds no total.
  if (!after.empty() && !has_total) append(comment, total.written, after);
}

// Tells apply() whether the comment must be re-encoded. Images are left out on purpose of this
// test, as they live in their own blocks. A text or number member added to TagEdit has to appear
// both here and in apply_fields(), or an edit of that member alone would keep the old block.
bool touches_fields(const TagEdit& e) {
  return !is_keep(e.title) || !is_keep(e.artist) || !is_keep(e.album) || !is_keep(e.album_artist) ||
         !is_keep(e.year) || !is_keep(e.genre) || !is_keep(e.comment) || !is_keep(e.composer) ||
         !is_keep(e.track_number) || !is_keep(e.total_tracks) || !is_keep(e.disc_number) ||
         !is_keep(e.total_discs);
}

void apply_fields(Comment& comment, const TagEdit& edit) {
  // Splitting has to come before the numbers are set, so the half that is not edited survives.
  // With "TRACKNUMBER=3/12" and a new track number 5, the split gives 3 and TRACKTOTAL=12, then
  // set_num() replaces the 3: the result is 5 and 12.
  if (!is_keep(edit.track_number) || !is_keep(edit.total_tracks))
    split_pair(comment, track_names, total_tracks_names);
  if (!is_keep(edit.disc_number) || !is_keep(edit.total_discs))
    split_pair(comment, disc_names, total_discs_names);
  set(comment, title_names, edit.title);
  set(comment, artist_names, edit.artist);
  set(comment, album_names, edit.album);
  set(comment, album_artist_names, edit.album_artist);
  set(comment, year_names, edit.year);
  set(comment, genre_names, edit.genre);
  set(comment, comment_names, edit.comment);
  set(comment, composer_names, edit.composer);
  set_num(comment, track_names, edit.track_number);
  set_num(comment, total_tracks_names, edit.total_tracks);
  set_num(comment, disc_names, edit.disc_number);
  set_num(comment, total_discs_names, edit.total_discs);
}

// The inverse of decode_comment(). The result is at least 8 bytes long, two lengths, even with no
// vendor and no fields, which NewBlock::bytes() relies on.
Bytes encode_comment(const Comment& comment) {
  Bytes out;
  put_le32(out, static_cast<std::uint32_t>(comment.vendor.size()));
  put_text(out, comment.vendor);
  put_le32(out, static_cast<std::uint32_t>(comment.fields.size()));
  for (const Field& field : comment.fields) {
    put_le32(out, static_cast<std::uint32_t>(field.raw.size()));
    put_text(out, field.raw);
  }
  return out;
}

// Fails as a whole when any part is missing or runs past the body. The type is not checked against
// a range here; apply() narrows it when it lists the pictures.
std::optional<Picture> decode_picture(View body) {
  Reader in(body);
  Picture p;
  const auto type = in.be();
  const auto mime_length = type ? in.be() : std::nullopt;
  const auto mime = mime_length ? in.take(*mime_length) : std::nullopt;
  const auto desc_length = mime ? in.be() : std::nullopt;
  const auto desc = desc_length ? in.take(*desc_length) : std::nullopt;
  if (!desc) return std::nullopt;
  // The four reads run left to right, as separate declarators do, so they follow the order in the
  // block.
  const auto width = in.be(), height = in.be(), depth = in.be(), colours = in.be();
  const auto data_length = colours ? in.be() : std::nullopt;
  const auto data = data_length ? in.take(*data_length) : std::nullopt;
  if (!width || !height || !depth || !data) return std::nullopt;
  p.type = *type;
  p.mime = as_string(*mime);
  // Turned into valid UTF-8 because it is handed to the image plan as text; the MIME type keeps
  // its bytes.
  p.description = platform::text::to_utf8_lossy(as_string(*desc));
  p.data = *data;
  p.width = *width, p.height = *height, p.depth = *depth, p.colours = *colours;
  return p;
}

Bytes encode_picture(const NewPicture& p) {
  Bytes out;
  // 32 is the eight 4-byte numbers: type, three lengths, width, height, depth and colours.
  out.reserve(32 + p.mime.size() + p.description.size() + p.data.size());
  put_be32(out, p.type);
  put_be32(out, static_cast<std::uint32_t>(p.mime.size()));
  put_text(out, p.mime);
  put_be32(out, static_cast<std::uint32_t>(p.description.size()));
  put_text(out, p.description);
  for (const std::uint32_t v : {p.width, p.height, p.depth, p.colours}) put_be32(out, v);
  put_be32(out, static_cast<std::uint32_t>(p.data.size()));
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// The pictures to write for a plan other than Keep.
InjectResult<std::vector<NewPicture>> apply_images(const std::vector<Picture>& pictures,
                                                   const std::vector<std::string>& ids,
                                                   const std::vector<ImageSlot>& slots) {
  // The entries borrow their texts and bytes from `pictures` and `slots`, so both must stay alive
  // until encode_picture() has copied them.
  std::vector<NewPicture> out;
  bool front_written = false;
  for (const ImageSlot& slot : slots) {
    NewPicture p;
    if (const auto* existing = std::get_if<ExistingSource>(&slot.source)) {
      // `ids` and `pictures` run in parallel, so the index found here selects the picture. When
      // two pictures share an id, the first is used.
      const auto at = std::find(ids.begin(), ids.end(), existing->id);
      if (at == ids.end())
        return std::unexpected(
            InjectError::cannot_apply("image introuvable dans le fichier : " + existing->id));
      const Picture& old = pictures[static_cast<std::size_t>(at - ids.begin())];
      // Only the image and its properties come from the old block; the type and description come
      // from the slot, so a plan can rename or retype a picture without supplying its bytes again.
      p.mime = old.mime;
      p.data = old.data;
      p.width = old.width, p.height = old.height, p.depth = old.depth, p.colours = old.colours;
    } else {
      const auto& prepared = std::get<PreparedSource>(slot.source);
      p.mime = prepared.mime_type;
      p.data = prepared.bytes;
      // Zero colours is how a FLAC picture block marks an image without an indexed palette.
      p.width = prepared.width, p.height = prepared.height, p.depth = 24, p.colours = 0;
    }
    p.description = slot.description;
    // Only the first front cover stays one.
    p.type = slot.picture_type == 3 && front_written ? 0 : slot.picture_type;
    if (p.type == 3) front_written = true;
    out.push_back(p);
  }
  return out;
}

struct NewBlock {
  std::uint8_t type = 0;
  View body;  // a block of the file, or `owned`
  Bytes owned;
  // An empty `owned` means the block comes from the file. This works because encoded comments and
  // pictures are never empty. The view is made on each call, so moving the NewBlock beforehand
  // does no harm.
  View bytes() const { return owned.empty() ? body : View(owned); }
};

// Header of one byte for the last flag and type, then the length in three bytes. A last padding
// block of 1024 bytes starts with 81 00 04 00. The body must not exceed max_body, since higher
// length bits are cut off; apply() checks this for its blocks.
void put_block(Bytes& out, std::uint8_t type, bool last, View body) {
  out.push_back(static_cast<std::uint8_t>(type | (last ? 0x80 : 0)));
  out.push_back(static_cast<std::uint8_t>(body.size() >> 16));
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// "fLaC", the blocks, then padding blocks of zeros filling `gap` bytes (at
// least 4): one block, or several when the gap exceeds a 24-bit length.
Bytes serialise(const std::vector<NewBlock>& blocks, std::uint64_t gap) {
  // 4 for the "fLaC" mark; `gap` already includes the headers of the padding blocks.
  std::uint64_t total = 4 + gap;
  for (const NewBlock& b : blocks) total += 4 + b.bytes().size();
  Bytes out;
  out.reserve(static_cast<std::size_t>(total));
  put_text(out, "fLaC");
  for (const NewBlock& b : blocks) put_block(out, b.type, false, b.bytes());
  // One shared run of zeros serves all padding blocks; no block needs more than max_body of it.
  const Bytes zeros(std::min<std::uint64_t>(gap, max_body), 0);
  while (gap > 4 + max_body) {
    // Taking at most gap - 8 leaves 4 bytes for the header of a final block. With a gap of
    // 16777220, a full body would leave 1 byte; taking 16777212 leaves exactly 4, an empty last
    // block.
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(max_body, gap - 8));
    put_block(out, padding_type, false, View(zeros).first(take));
    gap -= 4 + take;
  }
  // The only block with the last flag set, so padding has to end the chain even when it has no
  // body.
  put_block(out, padding_type, true, View(zeros).first(static_cast<std::size_t>(gap - 4)));
  return out;
}

}  // namespace

// Reads the whole metadata region, builds the new block list in memory and only then picks one of
// two ways to write. Every malformed-file or impossible-edit error is returned before the first
// write, so it leaves the file as it was.
InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  auto opened = SourceFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  const SourceFile& file = *opened;
  const std::uint64_t length = file.size();
  std::array<std::uint8_t, 4> magic{};
  if (length < 4 || !file.read_at(0, magic))
    return std::unexpected(InjectError::malformed("fichier trop court pour un en-tête FLAC"));
  if (!std::equal(magic.begin(), magic.end(), "fLaC"))
    return std::unexpected(InjectError::malformed("signature FLAC absente (« fLaC » attendu)"));

  // The block chain, headers first: each body must end within the file.
  struct Span {
    std::uint8_t type;
    std::uint64_t offset;
    std::uint32_t size;
  };
  std::vector<Span> spans;
  std::uint64_t position = 4;
  for (bool last = false; !last;) {
    std::array<std::uint8_t, 4> header{};
    // `position` never exceeds `length`: it starts at 4 after the size check above and each body
    // is checked before it is skipped. The unsigned subtractions rely on that.
    if (length - position < header.size())
      return std::unexpected(InjectError::malformed("bloc FLAC tronqué"));
    if (auto read = file.read_at(position, header); !read) return std::unexpected(read.error());
    last = (header[0] & 0x80) != 0;
    const auto type = static_cast<std::uint8_t>(header[0] & 0x7F);
    // Header bytes 84 00 01 2C mean the last block, type 4, with a body of 300 bytes.
    const std::uint32_t size = std::uint32_t{header[1]} << 16 | std::uint32_t{header[2]} << 8 | header[3];
    position += 4;
    if (size > length - position)
      return std::unexpected(InjectError::malformed(
          fmt::format("bloc FLAC de type {} annonce {} octets, au-delà de la fin du fichier", type, size)));
    spans.push_back({type, position, size});
    position += size;
  }
  const std::uint64_t audio_offset = position;
  // The loop adds a block or returns an error, so there is a first element here.
  if (spans.front().type != streaminfo)
    return std::unexpected(InjectError::malformed("le premier bloc FLAC n'est pas un STREAMINFO"));
  // All blocks are views into this buffer, which therefore lives until the end of the function.
  // Its size has been checked against the file, and it holds no audio.
  auto region = file.read_vector(0, audio_offset);
  if (!region) return std::unexpected(region.error());
  const View old_region(*region);
  std::vector<Block> blocks;
  for (const Span& s : spans)
    blocks.push_back({s.type, old_region.subspan(static_cast<std::size_t>(s.offset), s.size)});

  // The comment: the first block, kept as it is when no field changes.
  const auto first_comment =
      std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.type == vorbis_comment; });
  NewBlock comment_block{vorbis_comment, {}, {}};
  std::size_t field_count = 0;
  std::optional<Comment> comment;
  if (first_comment != blocks.end()) {
    // Decoded even when no field changes, so an unreadable comment stops an edit that concerns
    // images alone.
    comment = decode_comment(first_comment->body);
    if (!comment) return std::unexpected(InjectError::malformed("commentaire Vorbis illisible"));
  }
  // A file without a comment block takes the other branch even when no field is edited, and gets a
  // block with the new vendor and no fields.
  if (comment && !touches_fields(edit)) {
    comment_block.body = first_comment->body;
    field_count = comment->fields.size();
  } else {
    Comment edited = comment ? std::move(*comment) : new_comment();
    apply_fields(edited, edit);
    comment_block.owned = encode_comment(edited);
    field_count = edited.fields.size();
  }

  // Pictures: kept block for block under Keep, else rebuilt from the plan.
  std::vector<NewBlock> picture_blocks;
  std::vector<Picture> pictures;
  std::vector<std::string> ids;
  std::vector<ExistingImage> existing;
  for (const Block& b : blocks) {
    if (b.type != picture_type) continue;
    if (edit.images.is_keep()) {
      picture_blocks.push_back({picture_type, b.body, {}});
      continue;
    }
    // A block that does not decode is not offered to the plan; ids, existing and pictures grow
    // together and keep the same indexes.
    auto picture = decode_picture(b.body);
    if (!picture) continue;
    ids.push_back(picture_id(picture->data));
    existing.push_back({ids.back(), picture->description,
                        static_cast<std::uint8_t>(picture->type > 255 ? 0 : picture->type)});
    pictures.push_back(std::move(*picture));
  }
  if (const auto slots = edit.images.resolve(existing)) {
    auto chosen = apply_images(pictures, ids, *slots);
    if (!chosen) return std::unexpected(chosen.error());
    // Encoding copies the bytes while `pictures` and `slots` are both still alive.
    for (const NewPicture& p : *chosen) picture_blocks.push_back({picture_type, {}, encode_picture(p)});
  }

  // Other blocks keep their order, so STREAMINFO stays first as FLAC requires. Old padding is
  // dropped to be used as free room, and the comment and pictures follow as a group.
  std::vector<NewBlock> out;
  for (const Block& b : blocks)
    if (b.type != padding_type && b.type != vorbis_comment && b.type != picture_type)
      out.push_back({b.type, b.body, {}});
  out.push_back(std::move(comment_block));
  for (NewBlock& b : picture_blocks) out.push_back(std::move(b));
  std::uint64_t total = 0;
  for (const NewBlock& b : out) {
    // Must precede serialise(), whose headers have no room for a longer length. A large cover
    // image is the likely case.
    if (b.bytes().size() > max_body)
      return std::unexpected(InjectError::cannot_apply(
          fmt::format("bloc FLAC de {} octets : la longueur ne tient pas sur 24 bits", b.bytes().size())));
    total += 4 + b.bytes().size();
  }

  // 8 is the "fLaC" mark plus the header of the padding block that closes the chain. With audio at
  // 8192 and 5000 bytes of blocks, the gap is 3188: a header and 3184 zeros. A result that would
  // fit only without padding goes to the rebuild.
  if (total + 8 <= audio_offset) {
    // The gap makes the new region exactly audio_offset bytes long, so the audio frames do not
    // move.
    const Bytes metadata = serialise(out, audio_offset - 4 - total);
    const std::array<atomic_write::Region, 1> regions{{{0, metadata, old_region}}};
    if (auto wrote = atomic_write::write_in_place(path, regions); !wrote)
      return std::unexpected(InjectError::io(wrote.error()));
    log::info("🏷  Tags FLAC réécrits sur place : {} ({} octets)", path.string(), metadata.size());
    return {};
  }
  const Bytes metadata = serialise(out, 4 + fresh_padding);
  const int from = file.fd();
  // The new metadata goes first, then the audio from the still open source, starting at its old
  // offset.
  auto wrote = atomic_write::replace_file_with(path, [&](int to) -> Result<void> {
    if (auto r = atomic_write::write_bytes(to, metadata); !r) return r;
    return atomic_write::copy_range(from, to, audio_offset, length - audio_offset);
  });
  if (!wrote) return std::unexpected(InjectError::io(wrote.error()));
  log::info("🏷  Tags FLAC réécrits : {} ({} champs, {} image(s), métadonnées {} octets)",
            path.string(), field_count, picture_blocks.size(), metadata.size());
  return {};
}

}  // namespace kal::core::audio_metadata::injector::flac_container
