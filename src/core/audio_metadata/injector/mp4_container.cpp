// The MP4 writer: only "moov" is read; its item list "ilst" (in udta/meta)
// is edited and "moov" written back over itself and the "free"/"skip" atoms
// after it when it fits, the rest becoming a "free" atom in "meta";
// otherwise the file is rebuilt with 1024 bytes of padding and the chunk
// offsets behind "moov" shifted. Every other atom keeps its bytes.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/containers.hpp"
#include "core/audio_metadata/injector/mp4_atom.hpp"
#include "core/audio_metadata/injector/source_file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata::injector::mp4_container {
namespace fs = std::filesystem;
using namespace mp4_atom;

namespace {

// The largest "moov" that apply() reads into memory, and the ceiling for the span it may rewrite
// in place.
constexpr std::uint64_t moov_cap = 256ull * 1024 * 1024;
constexpr std::uint64_t fresh_padding = 1024;
constexpr std::uint32_t data_text = 1;

constexpr std::array<std::uint8_t, 4> no_flags{};
// "hdlr" of a new "meta": version and flags, pre-defined, "mdir", "appl", reserved.
constexpr std::array<std::uint8_t, 25> new_hdlr{0,   0,   0,   0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a',
                                                'p', 'p', 'l', 0, 0, 0, 0, 0, 0,   0,   0,   0};

// A top-level atom as scan() lists it. `size` counts the header, so position + size is where the
// next atom starts.
struct TopAtom {
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::uint32_t type = 0;
};

// The type code and payload of one "data" atom. `bytes` is borrowed: the item or picture behind it
// must stay alive until item() has copied it.
struct Value {
  std::uint32_t type = 0;
  View bytes;
};

std::uint64_t be(View b, std::size_t at, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

void put_be(Bytes& out, std::uint64_t v, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The first direct child of that type, or null. The pointer goes stale once parent.children grows
// or shrinks.
Atom* child(Atom& parent, std::uint32_t type) {
  const auto it = std::find_if(parent.children.begin(), parent.children.end(),
                               [&](const Atom& a) { return a.type == type; });
  return it == parent.children.end() ? nullptr : &*it;
}

Atom container(std::uint32_t type) {
  Atom atom;
  atom.type = type;
  atom.container = true;
  return atom;
}

// The "meta" of moov/udta, made when missing, holding an "ilst" and no
// "free" or "skip" atom.
Atom& meta_of(Atom& moov) {
  // Each level is found or made before the next is looked up, so the pointers taken here are not
  // invalidated by a later insertion into the same vector.
  Atom* udta = child(moov, fourcc("udta"));
  if (!udta) udta = &moov.children.emplace_back(container(fourcc("udta")));
  Atom* meta = child(*udta, fourcc("meta"));
  if (!meta) {
    Atom made = container(fourcc("meta"));
    // `prefix` and the "hdlr" body are views, which works here because both constants have static
    // storage.
    made.prefix = no_flags;
    Atom hdlr;
    hdlr.type = fourcc("hdlr");
    hdlr.body = new_hdlr;
    made.children.push_back(std::move(hdlr));
    meta = &udta->children.emplace_back(std::move(made));
  }
  // Old padding inside "meta" goes first, so its bytes count as room for the new tags when apply()
  // measures "moov".
  std::erase_if(meta->children,
                [](const Atom& a) { return a.type == fourcc("free") || a.type == fourcc("skip"); });
  if (!child(*meta, fourcc("ilst"))) {
    // The new "ilst" goes after the last "hdlr", or first when there is none. parse_atom()
    // recognises a "meta" without version and flags by "hdlr" coming first, so nothing may be put
    // before it.
    auto at = meta->children.begin();
    for (auto it = meta->children.begin(); it != meta->children.end(); ++it)
      if (it->type == fourcc("hdlr")) at = it + 1;
    meta->children.insert(at, leaf(fourcc("ilst"), {}));
  }
  return *meta;
}

// `size` is the whole atom with its 8-byte header and must be at least 8, or the subtraction
// wraps. 1024 gives 1016 zero bytes.
void push_padding(Atom& meta, std::uint64_t size) {
  meta.children.push_back(leaf(fourcc("free"), Bytes(static_cast<std::size_t>(size - 8), 0)));
}

// Copies the values into one leaf, each as a "data" atom: size, type, a zero byte with the 24-bit
// type code, four zero bytes, payload. A 3-byte text makes a "data" atom of 19 bytes and, once
// measured, an item of 27.
Atom item(std::uint32_t code, const std::vector<Value>& values) {
  Bytes body;
  for (const Value& v : values) {
    put_be(body, 16 + v.bytes.size(), 4);
    put_be(body, fourcc("data"), 4);
    put_be(body, v.type & 0xFFFFFF, 4);
    put_be(body, 0, 4);
    body.insert(body.end(), v.bytes.begin(), v.bytes.end());
  }
  return leaf(code, std::move(body));
}

// The values of an item's "data" children; none when they do not parse.
std::vector<Value> item_values(const Atom& item) {
  std::vector<Value> values;
  auto children = parse_children(item.data(), item.type);
  if (!children) return values;
  for (const Atom& c : children->first) {
    const View body = c.data();
    if (c.type != fourcc("data") || body.size() < 8) continue;
    // Skips the leading byte to read the 24-bit type code, then drops the 8 bytes that item()
    // writes before a payload. The view points into the item's own bytes, so it must be used
    // before that item is replaced.
    values.push_back({static_cast<std::uint32_t>(be(body, 1, 3)), body.subspan(8)});
  }
  return values;
}

// Removes every item `code`; a given item takes the first one's place.
void put(std::vector<Atom>& items, std::uint32_t code, std::optional<Atom> replacement) {
  // No match comes before the first one, so its index still holds after the erase. With no match
  // the index equals the size and the new item is appended.
  const auto first = std::find_if(items.begin(), items.end(), [&](const Atom& a) { return a.type == code; });
  const auto at = first - items.begin();
  std::erase_if(items, [&](const Atom& a) { return a.type == code; });
  if (replacement)
    items.insert(items.begin() + std::min<std::ptrdiff_t>(at, std::ssize(items)), std::move(*replacement));
}

void set_text(std::vector<Atom>& items, std::string_view code, std::initializer_list<std::string_view> also,
              const TextEdit& edit) {
  if (is_keep(edit)) return;
  // The alternative codes go on both Clear and Set, so setting the genre through "\xA9gen" leaves
  // no "gnre" with an older value.
  for (const std::string_view other : also) put(items, fourcc(other), std::nullopt);
  const auto* value = std::get_if<Set<std::string>>(&edit);
  if (!value) return put(items, fourcc(code), std::nullopt);
  const auto* text = reinterpret_cast<const std::uint8_t*>(value->value.data());
  // The view into the edit's string only has to last for this call, because item() copies the
  // bytes.
  put(items, fourcc(code), item(fourcc(code), {{data_text, View(text, value->value.size())}}));
}

// The value a number ends with: the old one for Keep, the new one for Set, none for Clear.
std::optional<std::uint16_t> edited(const NumberEdit& edit, std::optional<std::uint16_t> old) {
  if (is_keep(edit)) return old;
  if (const auto* value = std::get_if<Set<std::uint16_t>>(&edit)) return value->value;
  return std::nullopt;
}

// Number and total share one item, so changing one means reading the other back first. `length`
// must be at least 6, as bytes 2 to 5 are written.
void set_pair(std::vector<Atom>& items, std::uint32_t code, std::size_t length, const NumberEdit& number,
              const NumberEdit& total) {
  if (is_keep(number) && is_keep(total)) return;
  std::optional<std::uint16_t> old_number, old_total;
  const auto first = std::find_if(items.begin(), items.end(), [&](const Atom& a) { return a.type == code; });
  if (first != items.end()) {
    const auto values = item_values(*first);
    if (!values.empty()) {
      const View v = values.front().bytes;
      // A stored 0 counts as absent. With 3 of 0 on file, clearing the number therefore leaves
      // nothing and the item is removed.
      if (v.size() >= 4 && be(v, 2, 2) != 0) old_number = static_cast<std::uint16_t>(be(v, 2, 2));
      if (v.size() >= 6 && be(v, 4, 2) != 0) old_total = static_cast<std::uint16_t>(be(v, 4, 2));
    }
  }
  const auto new_number = edited(number, old_number), new_total = edited(total, old_total);
  if (!new_number && !new_total) return put(items, code, std::nullopt);
  // Two zero bytes, the number, the total, then zeros up to `length`. Track 5 of 12 in 8 bytes is
  // 00 00 00 05 00 0C 00 00; clearing the total of 3 of 10 writes 3 and 0.
  Bytes value(length, 0);
  value[2] = static_cast<std::uint8_t>(new_number.value_or(0) >> 8);
  value[3] = static_cast<std::uint8_t>(new_number.value_or(0));
  value[4] = static_cast<std::uint8_t>(new_total.value_or(0) >> 8);
  value[5] = static_cast<std::uint8_t>(new_total.value_or(0));
  put(items, code, item(code, {{0, value}}));
}

void apply_fields(std::vector<Atom>& items, const TagEdit& edit) {
  set_text(items, "\xA9nam", {}, edit.title);
  set_text(items,
           "\xA9"
           "ART",
           {}, edit.artist);
  set_text(items,
           "\xA9"
           "alb",
           {}, edit.album);
  set_text(items, "aART", {}, edit.album_artist);
  set_text(items,
           "\xA9"
           "day",
           {}, edit.year);
  set_text(items, "\xA9gen", {"gnre"}, edit.genre);
  set_text(items,
           "\xA9"
           "cmt",
           {}, edit.comment);
  set_text(items, "\xA9wrt",
           {"\xA9"
            "com"},
           edit.composer);
  set_pair(items, fourcc("trkn"), 8, edit.track_number, edit.total_tracks);
  set_pair(items, fourcc("disk"), 6, edit.disc_number, edit.total_discs);
}

// The "data" type code for a picture. Case is ignored, so "Image/PNG" gives 14; an unlisted type
// gives 0.
std::uint32_t data_type_of(std::string_view mime) {
  const std::string lower = platform::text::ascii_lower(mime);
  if (lower == "image/jpeg" || lower == "image/jpg") return 13;
  if (lower == "image/png") return 14;
  if (lower == "image/bmp") return 27;
  if (lower == "image/gif") return 12;
  return 0;
}

// Rebuilds "covr" from the picture plan. Pictures that stay are matched by the hash of their
// bytes, and their type code is carried over with them.
InjectResult<void> apply_images(std::vector<Atom>& items, const TagEdit& edit) {
  const auto covr =
      std::find_if(items.begin(), items.end(), [](const Atom& a) { return a.type == fourcc("covr"); });
  const std::vector<Value> values = covr == items.end() ? std::vector<Value>{} : item_values(*covr);
  std::vector<ExistingImage> existing;
  std::vector<std::string> ids;
  for (const Value& v : values) {
    ids.push_back(picture_id(v.bytes));
    // A "covr" value carries no picture type here, so the first counts as the front cover (3) and
    // the others as 0. A Cover plan thus replaces the first picture and keeps the rest.
    existing.push_back({ids.back(), "", static_cast<std::uint8_t>(existing.empty() ? 3 : 0)});
  }
  auto slots = edit.images.resolve(existing);
  // No slots means the plan is Keep, and "covr" stays untouched. An empty list is different: it
  // removes the item further down.
  if (!slots) return {};
  const auto front =
      std::find_if(slots->begin(), slots->end(), [](const ImageSlot& s) { return s.picture_type == 3; });
  // Moves the first slot of type 3 to the front, where the next read will take it as the cover.
  // The others keep their order: A, B, front becomes front, A, B.
  if (front != slots->end()) std::rotate(slots->begin(), front, front + 1);
  std::vector<Value> chosen;
  for (const ImageSlot& slot : *slots) {
    if (const auto* source = std::get_if<ExistingSource>(&slot.source)) {
      // `ids` and `values` run in parallel, so the index found in one serves the other. Pictures
      // with equal bytes share an id and the first is taken.
      const auto at = std::find(ids.begin(), ids.end(), source->id);
      if (at == ids.end())
        return std::unexpected(
            InjectError::cannot_apply("image introuvable dans le fichier : " + source->id));
      chosen.push_back(values[static_cast<std::size_t>(at - ids.begin())]);
    } else {
      const auto& prepared = std::get<PreparedSource>(slot.source);
      // This views bytes owned by `slots`, which lives until the function returns.
      chosen.push_back({data_type_of(prepared.mime_type), prepared.bytes});
    }
  }
  // The item is built before the old one (whose bytes `chosen` may view) goes.
  std::optional<Atom> replacement;
  if (!chosen.empty()) replacement = item(fourcc("covr"), chosen);
  put(items, fourcc("covr"), std::move(replacement));
  return {};
}

// Adds `delta` to every chunk offset at or above `threshold`.
InjectResult<void> shift_chunk_offsets(Atom& atom, std::uint64_t threshold, std::int64_t delta) {
  // Walks down to the "stco" and "co64" leaves. Containers hold no offsets themselves, and the
  // first error stops the walk.
  if (atom.container) {
    for (Atom& c : atom.children)
      if (auto shifted = shift_chunk_offsets(c, threshold, delta); !shifted) return shifted;
    return {};
  }
  const bool wide = atom.type == fourcc("co64");
  if (!wide && atom.type != fourcc("stco")) return {};
  const View body = atom.data();
  // Bytes 0 to 3 are skipped, bytes 4 to 7 hold the entry count and the entries start at 8. The
  // count has 32 bits, so count * width cannot overflow the 64-bit test below.
  const std::uint64_t count = body.size() < 8 ? 0 : be(body, 4, 4);
  const int width = wide ? 8 : 4;
  if (body.size() < 8 + count * static_cast<std::uint64_t>(width))
    return std::unexpected(InjectError::malformed("table de positions tronquée"));
  std::optional<Bytes> changed;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(8 + i * static_cast<std::uint64_t>(width));
    const std::uint64_t offset = be(body, at, width);
    // Data before the rewritten span does not move, so its offsets stay as they are.
    if (offset < threshold) continue;
    // Rejects a shift that would pass below zero or beyond 64 bits, before the sum is formed.
    if (delta < 0 ? offset < static_cast<std::uint64_t>(-delta)
                  : offset > UINT64_MAX - static_cast<std::uint64_t>(delta))
      return std::unexpected(InjectError::malformed("position négative"));
    // A negative delta becomes its two's complement, and the unsigned sum then wraps to the right
    // result: 1000 with -24 gives 976.
    const std::uint64_t moved = offset + static_cast<std::uint64_t>(delta);
    if (!wide && moved > 0xFFFFFFFFull)
      return std::unexpected(InjectError::cannot_apply("audio au-delà de 4 Go : positions 32 bits saturées"));
    // The table is copied at the first entry that moves; a table with none stays a view of the
    // source. Reads go on from `body`, so set_data() waits until the loop is over.
    if (!changed) changed.emplace(body.begin(), body.end());
    for (int k = 0; k < width; ++k)
      (*changed)[at + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(moved >> (8 * (width - 1 - k)));
  }
  if (changed) atom.set_data(std::move(*changed));
  return {};
}

// Lists the top-level atoms from their headers alone, so media data is not loaded whatever its
// size.
InjectResult<std::vector<TopAtom>> scan(const SourceFile& file) {
  std::vector<TopAtom> atoms;
  const std::uint64_t length = file.size();
  std::uint64_t position = 0;
  // The checks below keep position at or under length, so the subtraction cannot wrap. A tail
  // under 8 bytes ends the scan.
  while (length - position >= 8) {
    std::array<std::uint8_t, 16> header{};
    // Near the end of the file fewer than 16 bytes may remain, and read_at() fails on a short
    // read, so the request is cut to what exists.
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(header.size(), length - position));
    if (auto read = file.read_at(position, std::span(header).first(got)); !read)
      return std::unexpected(read.error());
    std::string_view error;
    const auto size = atom_size(std::span(header).first(got), length - position, &error);
    if (!size) return std::unexpected(InjectError::malformed(std::string(error)));
    // A size of at least one header also guarantees that the scan moves forward.
    if (size->size < size->header || size->size > length - position)
      return std::unexpected(
          InjectError::malformed(fmt::format("atome de {} octets à la position {}", size->size, position)));
    atoms.push_back({position, size->size, static_cast<std::uint32_t>(be(header, 4, 4))});
    position += size->size;
  }
  return atoms;
}

}  // namespace

// All parsing, editing and offset checks come before the first write, so an error in them leaves
// the file as it was.
InjectResult<void> apply(const fs::path& path, const TagEdit& edit) {
  auto opened = SourceFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  const SourceFile& file = *opened;
  auto top = scan(file);
  if (!top) return std::unexpected(top.error());
  if (std::any_of(top->begin(), top->end(), [](const TopAtom& a) { return a.type == fourcc("moof"); }))
    return std::unexpected(InjectError::unsupported("MP4 fragmenté"));
  if (std::count_if(top->begin(), top->end(), [](const TopAtom& a) { return a.type == fourcc("moov"); }) != 1)
    return std::unexpected(InjectError::malformed("un seul atome « moov » attendu"));
  const auto moov_at =
      std::find_if(top->begin(), top->end(), [](const TopAtom& a) { return a.type == fourcc("moov"); });
  const TopAtom old_moov = *moov_at;
  if (old_moov.size > moov_cap)
    return std::unexpected(InjectError::malformed(fmt::format("« moov » de {} octets", old_moov.size)));
  // The in-place budget: "moov" and the "free"/"skip" atoms right after it,
  // as long as the padding they become stays within the cap.
  std::uint64_t budget = old_moov.size;
  // Stops at the first other atom, since the span must be contiguous. A "moov" of 5000 bytes
  // followed by a "free" of 2000 gives a budget of 7000.
  for (auto after = moov_at + 1; after != top->end(); ++after) {
    if ((after->type != fourcc("free") && after->type != fourcc("skip")) || budget + after->size > moov_cap)
      break;
    budget += after->size;
  }

  // The tree parsed from this buffer views it, so it must live until serialize() has run.
  auto moov_bytes = file.read_vector(old_moov.position, old_moov.size);
  if (!moov_bytes) return std::unexpected(moov_bytes.error());
  auto parsed = parse_atom(*moov_bytes, 0);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return std::unexpected(InjectError::malformed("« moov » illisible"));
  Atom moov = std::move((*parsed)->first);
  if (child(moov, fourcc("mvex"))) return std::unexpected(InjectError::unsupported("MP4 fragmenté"));

  Atom& meta = meta_of(moov);
  // This reference is good until push_padding() appends to the same children vector; it is not
  // used after that.
  Atom& ilst = *child(meta, fourcc("ilst"));
  auto items = parse_children(ilst.data(), fourcc("ilst"));
  if (!items) return std::unexpected(items.error());
  apply_fields(items->first, edit);
  if (auto images = apply_images(items->first, edit); !images) return images;
  // The items may still view the bytes of "ilst", so they are serialised into a new buffer before
  // set_data() replaces those bytes. The few bytes that formed no item are put back at the end.
  Bytes ilst_body = serialize_all(items->first);
  ilst_body.insert(ilst_body.end(), items->second.begin(), items->second.end());
  ilst.set_data(std::move(ilst_body));

  const std::uint64_t new_size = measure(moov);
  const std::int64_t diff = static_cast<std::int64_t>(budget) - static_cast<std::int64_t>(new_size);
  // The new "moov" must fill the budget exactly, and a "free" atom needs 8 bytes for its header,
  // so a gap of 1 to 7 cannot be padded and forces a rebuild. With a budget of 7000 and a new size
  // of 6000, the gap of 1000 becomes a "free" with a body of 992.
  if (diff == 0 || diff >= 8) {
    if (diff > 0) {
      push_padding(meta, static_cast<std::uint64_t>(diff));
      // The padding enlarges "meta", "udta" and "moov", whose stored sizes would otherwise be out
      // of date when written.
      measure(moov);
    }
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(budget));
    serialize(moov, bytes);
    // `moov_bytes` covers the old region only when no padding atom was absorbed; otherwise an
    // empty view is passed.
    const View old = budget == old_moov.size ? View(*moov_bytes) : View();
    const std::array<atomic_write::Region, 1> regions{{{old_moov.position, bytes, old}}};
    if (auto wrote = atomic_write::write_in_place(path, regions); !wrote)
      return std::unexpected(InjectError::io(wrote.error()));
    log::info("🏷  Tags MP4 réécrits sur place : {}", path.string());
    return {};
  }

  push_padding(meta, fresh_padding);
  const std::uint64_t grown = measure(moov);
  // The gap was negative or 1 to 7 here, so with 1024 bytes of padding added delta is at least
  // 1017 and the data behind the span moves towards the end.
  const auto delta = static_cast<std::int64_t>(grown) - static_cast<std::int64_t>(budget);
  // Offsets change value but not width, so the sizes measured above still hold for serialize().
  if (auto shifted = shift_chunk_offsets(moov, old_moov.position + budget, delta); !shifted) return shifted;
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(grown));
  serialize(moov, bytes);
  const std::uint64_t budget_end = old_moov.position + budget;
  // The source handle stays open in `file` until this function returns, so it can be read
  // throughout the replacement.
  const int from = file.fd();
  auto wrote = atomic_write::replace_file_with(path, [&](int to) -> Result<void> {
    // Follows the order of the source file: the new "moov" takes the place of the old one, and the
    // "free" and "skip" atoms counted in the budget are left out.
    for (const TopAtom& atom : *top) {
      if (atom.position == old_moov.position) {
        if (auto r = atomic_write::write_bytes(to, bytes); !r) return r;
      } else if (atom.position < old_moov.position || atom.position >= budget_end) {
        if (auto r = atomic_write::copy_range(from, to, atom.position, atom.size); !r) return r;
      }
    }
    return {};
  });
  if (!wrote) return std::unexpected(InjectError::io(wrote.error()));
  log::info("🏷  Tags MP4 réécrits : {} (moov {} → {} octets)", path.string(), budget, grown);
  return {};
}

}  // namespace kal::core::audio_metadata::injector::mp4_container
