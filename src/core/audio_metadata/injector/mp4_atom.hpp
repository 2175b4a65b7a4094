#pragma once
// MP4 boxes as the MP4 writer holds them: "moov" parsed only along the paths
// to the item list and the chunk-offset tables; every other atom a leaf
// whose bytes stay a view of the buffer it was read from. Pure functions
// over buffers; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audio_metadata/injector/inject_error.hpp"

namespace kal::core::audio_metadata::injector::mp4_atom {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The four type bytes in file order, the first one highest ("\xA9nam").
constexpr std::uint32_t fourcc(std::string_view s) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3]));
}

struct Atom {
  std::uint32_t type = 0;
  bool container = false;
  // A leaf's bytes: a view of the buffer it was parsed from, or `owned`.
  View body;
  std::optional<Bytes> owned;
  // A container: "meta"'s version and flags, its children, and fewer than
  // 8 bytes at its end that form no atom.
  View prefix;
  std::vector<Atom> children;
  View trailing;
  // The serialised size, set by measure().
  std::uint64_t size = 0;

  View data() const { return owned ? View(*owned) : body; }
  void set_data(Bytes bytes) {
    owned = std::move(bytes);
    body = {};
  }
};

struct AtomSize {
  std::uint64_t size = 0;
  std::uint32_t header = 8;
};

// The size of the atom whose header starts `header` (8 or 16 bytes of it),
// `available` bytes being the space that size 0 fills. Errors (texts):
// "en-tête d'atome tronqué", "taille 64 bits tronquée".
std::optional<AtomSize> atom_size(View header, std::uint64_t available, std::string_view* error);

// True when an atom of `type` is a container under `parent` (0 at the top).
bool is_container(std::uint32_t type, std::uint32_t parent);

// The atom at the start of `bytes` and the bytes it used; none when fewer
// than 8 bytes are left. Malformed "atome de {} octets dans {} disponibles",
// "« meta » tronqué"; the header errors as Malformed.
InjectResult<std::optional<std::pair<Atom, std::size_t>>> parse_atom(View bytes, std::uint32_t parent);

// The atoms filling `bytes`, and what is left at the end (under 8 bytes).
InjectResult<std::pair<std::vector<Atom>, View>> parse_children(View bytes, std::uint32_t parent);

// Sets `size` through the tree; answers the atom's size. A size of 2^32 or
// more takes the 16-byte header.
std::uint64_t measure(Atom& atom);
std::uint64_t measure_all(std::vector<Atom>& atoms);

// Appends the atom as measured.
void serialize(const Atom& atom, Bytes& out);
Bytes serialize_all(std::vector<Atom>& atoms);

// A leaf.
Atom leaf(std::uint32_t type, Bytes body);

}  // namespace kal::core::audio_metadata::injector::mp4_atom
