/*
 * Turns MP4 bytes into a tree of atoms and back. parse_atom() and parse_children() call each
 * other: is_container() picks the few atoms opened further, and the rest become leaves that view
 * the input, so the input buffer must outlive the tree. Writing takes two passes, because a header
 * comes before its body: measure() stores sizes from the leaves up, then serialize() copies those
 * stored sizes out. After a change to the tree, measure() has to run again before serialize().
 */
#include "core/audio_metadata/injector/mp4_atom.hpp"

#include <fmt/core.h>

namespace kal::core::audio_metadata::injector::mp4_atom {

namespace {

// Big-endian read of up to 8 bytes without a bounds check; callers test the length first. Bytes 00
// 00 01 00 give 256.
std::uint64_t be(View b, std::size_t at, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Works from the body size, while put_header() works from the total, and both must pick the same
// form. A body of 2^32 - 9 bytes totals 2^32 - 1 and keeps 8 bytes; one byte more takes 16.
std::uint32_t header_for(std::uint64_t body) {
  return body + 8 < (1ull << 32) ? 8 : 16;
}

void put_header(Bytes& out, std::uint32_t type, std::uint64_t size) {
  auto put = [&](std::uint64_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  if (size < (1ull << 32)) {
    put(size, 4);
    put(type, 4);
  } else {
    // A 32-bit size of 1 announces the 64-bit size after the type, the form atom_size() reads
    // back.
    put(1, 4);
    put(type, 4);
    put(size, 8);
  }
}

}  // namespace

// Only decodes the size. The result may be smaller than the header or larger than the space, so
// parse_atom() and scan() check both.
std::optional<AtomSize> atom_size(View header, std::uint64_t available, std::string_view* error) {
  if (header.size() < 8) {
    *error = "en-tête d'atome tronqué";
    return std::nullopt;
  }
  const std::uint64_t size = be(header, 0, 4);
  if (size == 1) {
    if (header.size() < 16) {
      *error = "taille 64 bits tronquée";
      return std::nullopt;
    }
    return AtomSize{be(header, 8, 8), 16};
  }
  if (size == 0) return AtomSize{available, 8};
  return AtomSize{size, 8};
}

// The parent matters: "meta" opens under "udta", but directly under "moov" it stays a leaf and its
// bytes are copied unchanged.
bool is_container(std::uint32_t type, std::uint32_t parent) {
  switch (type) {
    case fourcc("moov"):
      return parent == 0;
    case fourcc("trak"):
    case fourcc("udta"):
      return parent == fourcc("moov");
    case fourcc("mdia"):
      return parent == fourcc("trak");
    case fourcc("minf"):
      return parent == fourcc("mdia");
    case fourcc("stbl"):
      return parent == fourcc("minf");
    case fourcc("meta"):
      return parent == fourcc("udta");
    default:
      return false;
  }
}

InjectResult<std::optional<std::pair<Atom, std::size_t>>> parse_atom(View bytes, std::uint32_t parent) {
  if (bytes.size() < 8) return std::nullopt;
  std::string_view error;
  const auto size = atom_size(bytes, bytes.size(), &error);
  if (!size) return std::unexpected(InjectError::malformed(std::string(error)));
  // The second test also keeps the subtraction below from wrapping, for instance when the size
  // field holds 5.
  if (size->size > bytes.size() || size->size < size->header)
    return std::unexpected(InjectError::malformed(
        fmt::format("atome de {} octets dans {} disponibles", size->size, bytes.size())));
  Atom atom;
  atom.type = static_cast<std::uint32_t>(be(bytes, 4, 4));
  View body = bytes.subspan(size->header, static_cast<std::size_t>(size->size - size->header));
  if (!is_container(atom.type, parent)) {
    atom.body = body;
    return std::pair(std::move(atom), static_cast<std::size_t>(size->size));
  }
  atom.container = true;
  if (atom.type == fourcc("meta")) {
    if (body.size() < 4) return std::unexpected(InjectError::malformed("« meta » tronqué"));
    // A QuickTime "meta" has no version and flags: its "hdlr" comes first.
    const bool bare = body.size() >= 8 && be(body, 4, 4) == fourcc("hdlr");
    // In the full form bytes 4 to 7 hold the first child's size; in the bare form they hold its
    // type. An empty prefix makes serialize() write the bare form again.
    if (!bare) {
      atom.prefix = body.first(4);
      body = body.subspan(4);
    }
  }
  // The recursion is shallow, since the longest chain is_container() accepts is moov, trak, mdia,
  // minf, stbl.
  auto children = parse_children(body, atom.type);
  if (!children) return std::unexpected(children.error());
  atom.children = std::move(children->first);
  atom.trailing = children->second;
  return std::pair(std::move(atom), static_cast<std::size_t>(size->size));
}

InjectResult<std::pair<std::vector<Atom>, View>> parse_children(View bytes, std::uint32_t parent) {
  std::vector<Atom> atoms;
  for (;;) {
    auto parsed = parse_atom(bytes, parent);
    if (!parsed) return std::unexpected(parsed.error());
    // Ends the loop: a parsed atom uses at least 8 bytes, so `bytes` shrinks until fewer remain.
    if (!*parsed) return std::pair(std::move(atoms), bytes);
    bytes = bytes.subspan((*parsed)->second);
    atoms.push_back(std::move((*parsed)->first));
  }
}

std::uint64_t measure(Atom& atom) {
  std::uint64_t body = 0;
  if (atom.container) {
    body = atom.prefix.size() + measure_all(atom.children) + atom.trailing.size();
  } else {
    body = atom.data().size();
  }
  atom.size = body + header_for(body);
  return atom.size;
}

std::uint64_t measure_all(std::vector<Atom>& atoms) {
  std::uint64_t total = 0;
  for (Atom& atom : atoms) total += measure(atom);
  return total;
}

void serialize(const Atom& atom, Bytes& out) {
  put_header(out, atom.type, atom.size);
  if (!atom.container) {
    const View data = atom.data();
    out.insert(out.end(), data.begin(), data.end());
    return;
  }
  out.insert(out.end(), atom.prefix.begin(), atom.prefix.end());
  for (const Atom& child : atom.children) serialize(child, out);
  out.insert(out.end(), atom.trailing.begin(), atom.trailing.end());
}

Bytes serialize_all(std::vector<Atom>& atoms) {
  Bytes out;
  // Measures first, which fills in the sizes serialize() needs and gives the exact length to
  // reserve.
  out.reserve(static_cast<std::size_t>(measure_all(atoms)));
  for (const Atom& atom : atoms) serialize(atom, out);
  return out;
}

Atom leaf(std::uint32_t type, Bytes body) {
  Atom atom;
  atom.type = type;
  atom.set_data(std::move(body));
  return atom;
}

}  // namespace kal::core::audio_metadata::injector::mp4_atom
