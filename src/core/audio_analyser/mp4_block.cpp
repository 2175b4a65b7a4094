// MP4 ilst atoms (through TagLib) to a revision.
#include <taglib/mp4coverart.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

#include <algorithm>
#include <array>

#include "core/audio_analyser/tag_blocks.hpp"
#include "platform/taglib/text.hpp"

namespace kal::core::audio_analyser::blocks {
using platform::taglib::utf8;

namespace {

// Both the table names and the names looked up are UTF-8, so they can be compared byte by byte.
struct AtomMeaning {
  std::string_view name;  // as TagLib names it: "\xA9nam" in UTF-8
  StandardKey key;
};

// The writer atom is mapped to Writer, not Composer: tags_reader takes it as the composer only for
// the MP4 family and while no composer is set.
constexpr std::array<AtomMeaning, 11> text_atoms = {{
    {"\u00A9nam", StandardKey::TrackTitle},
    {"\u00A9ART", StandardKey::Artist},
    {"\u00A9alb", StandardKey::Album},
    {"aART", StandardKey::AlbumArtist},
    {"\u00A9wrt", StandardKey::Writer},
    {"\u00A9gen", StandardKey::Genre},  // TagLib turns "gnre" numbers into this
    {"\u00A9cmt", StandardKey::Comment},
    {"cprt", StandardKey::Copyright},
    {"\u00A9too", StandardKey::Encoder},
    {"\u00A9enc", StandardKey::EncodedBy},
    {"\u00A9day", StandardKey::Date},
}};

// The value kinds TagLib gives atoms other than text, by name.
constexpr std::array<std::string_view, 5> bool_atoms = {"cpil", "pgap", "pcst", "hdvd", "shwm"};
// The table an atom stands in decides which getter read_mp4 calls on its item, so a name must be
// in the table that matches TagLib's type for it. A name in none of them is read as a list of
// strings.
constexpr std::array<std::string_view, 2> int_atoms = {"\u00A9mvi", "\u00A9mvc"};
constexpr std::array<std::string_view, 7> uint_atoms = {"tvsn", "tves", "cnID", "sfID",
                                                        "atID", "geID", "cmID"};
constexpr std::array<std::string_view, 3> byte_atoms = {"stik", "rtng", "akID"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// None makes add_tag store the atom without a standard meaning, under its own name.
std::optional<StandardKey> meaning_of(std::string_view name) {
  for (const auto& atom : text_atoms)
    if (atom.name == name) return atom.key;
  return std::nullopt;
}

// An empty result stands for a format without a known type; read_mp4 stores it as no MIME type,
// and attached_image ends up with "image/unknown".
std::string_view cover_mime(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
    case TagLib::MP4::CoverArt::JPEG:
      return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    default:
      return {};
  }
}

}  // namespace

// Walks TagLib's item map, so tags arrive in the order of the atom names and not in file order.
// Special names are handled first; whatever is left is taken as text.
void read_mp4(const TagLib::MP4::Tag& tag, std::size_t max_pictures, MetadataRevision& out) {
  for (const auto& [atom, item] : tag.itemMap()) {
    const std::string name = utf8(atom);
    if (name == "covr") {
      // Marks the first cover, which gets role 3 (front cover); later ones get 0, which
      // image_type_of maps to Other.
      bool first = true;
      for (const auto& cover : item.toCoverArtList()) {
        // Leaves the cover loop only; the atoms after "covr" are still read.
        if (out.pictures.size() >= max_pictures) break;
        const auto data = platform::taglib::bytes(cover.data());
        const auto mime = cover_mime(cover.format());
        // No roles in MP4: the first picture is the front cover, as our
        // MP4 writer numbers them.
        out.pictures.push_back(
            MetaPicture{mime.empty() ? std::nullopt : std::optional<std::string>(mime),
                        {data.begin(), data.end()},
                        first ? std::optional<std::uint8_t>(3) : std::optional<std::uint8_t>(0),
                        std::nullopt});
        first = false;
      }
    } else if (name == "trkn" || name == "disk") {
      // Either half may be missing, which shows as zero: (5, 0) adds TrackNumber 5 and no total.
      // The tests for a positive value also keep a negative one from wrapping to a huge unsigned
      // number in the cast.
      const auto pair = item.toIntPair();
      const bool track = name == "trkn";
      if (pair.first > 0)
        add_number(out, name, static_cast<std::uint64_t>(pair.first),
                   track ? StandardKey::TrackNumber : StandardKey::DiscNumber);
      if (pair.second > 0)
        add_number(out, name, static_cast<std::uint64_t>(pair.second),
                   track ? StandardKey::TrackTotal : StandardKey::DiscTotal);
    } else if (name == "tmpo") {
      // A negative tempo is raised to 0 before the unsigned cast. Unlike the pairs above, a zero
      // is still added.
      add_number(out, name, static_cast<std::uint64_t>(std::max(item.toInt(), 0)), StandardKey::Bpm);
    } else if (listed(bool_atoms, name)) {
      // Flags have no standard meaning here and become custom tags with the text "1" or "0".
      add_tag(out, name, item.toBool() ? "1" : "0");
    } else if (listed(int_atoms, name)) {
      add_tag(out, name, std::to_string(item.toInt()));
    } else if (listed(uint_atoms, name)) {
      add_tag(out, name, std::to_string(item.toUInt()));
    } else if (listed(byte_atoms, name)) {
      add_tag(out, name, std::to_string(static_cast<unsigned>(item.toByte())));
    } else if (name == "plID") {
      add_tag(out, name, std::to_string(item.toLongLong()));
    } else {
      // Text atoms and freeform "----:mean:name" atoms; binary ones have no text.
      const auto meaning = meaning_of(name);
      // Every value of the atom shares the one meaning, so two artists give two Artist tags, which
      // tags_reader joins.
      for (const auto& value : item.toStringList()) add_tag(out, name, utf8(value), meaning);
    }
  }
}

}  // namespace kal::core::audio_analyser::blocks
