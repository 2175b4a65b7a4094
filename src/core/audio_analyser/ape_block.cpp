// APE items and RIFF INFO chunks (through TagLib) to a revision.
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/infotag.h>

#include <array>

#include "core/audio_analyser/tag_blocks.hpp"
#include "platform/taglib/text.hpp"

namespace kal::core::audio_analyser::blocks {
using platform::taglib::utf8;

namespace {

// How `apply` stores a value: Field passes it on whole under one standard key, the pair rules hand
// it over with a number key and a total key, and Bpm has a path of its own.
enum class Rule { Field, TrackPair, DiscPair, Bpm };

// One row of a key table. `standard` is read only for Rule::Field; for the other rules `apply`
// names the standard keys itself, so changing it in such a row has no effect.
struct KeyMeaning {
  std::string_view key;
  Rule rule;
  StandardKey standard;
};

// APE keys, compared ignoring ASCII case.
constexpr std::array<KeyMeaning, 16> ape_keys = {{
    {"TITLE", Rule::Field, StandardKey::TrackTitle},
    {"ARTIST", Rule::Field, StandardKey::Artist},
    {"ALBUM", Rule::Field, StandardKey::Album},
    {"ALBUM ARTIST", Rule::Field, StandardKey::AlbumArtist},
    {"ALBUMARTIST", Rule::Field, StandardKey::AlbumArtist},
    {"COMPOSER", Rule::Field, StandardKey::Composer},
    {"GENRE", Rule::Field, StandardKey::Genre},
    {"COMMENT", Rule::Field, StandardKey::Comment},
    {"COPYRIGHT", Rule::Field, StandardKey::Copyright},
    {"ENCODED BY", Rule::Field, StandardKey::EncodedBy},
    {"ENCODER", Rule::Field, StandardKey::Encoder},
    {"YEAR", Rule::Field, StandardKey::Date},
    {"DATE", Rule::Field, StandardKey::Date},
    {"TRACK", Rule::TrackPair, StandardKey::TrackNumber},
    {"DISC", Rule::DiscPair, StandardKey::DiscNumber},
    {"BPM", Rule::Bpm, StandardKey::Bpm},
}};

// RIFF INFO chunk ids, exact.
constexpr std::array<KeyMeaning, 10> info_chunks = {{
    {"INAM", Rule::Field, StandardKey::TrackTitle},
    {"IART", Rule::Field, StandardKey::Artist},
    {"IPRD", Rule::Field, StandardKey::Album},
    {"ICMT", Rule::Field, StandardKey::Comment},
    {"IGNR", Rule::Field, StandardKey::Genre},
    {"ICRD", Rule::Field, StandardKey::Date},
    {"ICOP", Rule::Field, StandardKey::Copyright},
    {"ISFT", Rule::Field, StandardKey::Encoder},
    {"ITRK", Rule::TrackPair, StandardKey::TrackNumber},
    {"IPRT", Rule::TrackPair, StandardKey::TrackNumber},
}};

// "Cover Art (Front)" and its siblings: the ID3v2 picture type of each.
struct CoverName {
  // The text between the parentheses of the key, matched ignoring ASCII case.
  std::string_view name;
  std::uint8_t type;
};
constexpr std::array<CoverName, 21> ape_covers = {{
    {"Other", 0},
    {"Icon", 1},
    {"Other Icon", 2},
    {"Front", 3},
    {"Back", 4},
    {"Leaflet", 5},
    {"Media", 6},
    {"Lead Artist", 7},
    {"Artist", 8},
    {"Conductor", 9},
    {"Band", 10},
    {"Composer", 11},
    {"Lyricist", 12},
    {"Recording Location", 13},
    {"During Recording", 14},
    {"During Performance", 15},
    {"Video Capture", 16},
    {"Fish", 17},
    {"Illustration", 18},
    {"Band Logotype", 19},
    {"Publisher Logotype", 20},
}};

// `key` is the spelling found in the file, not the one in the table, and is handed on with the
// value. Each rule returns from the switch, so a new rule needs its own case or its values are
// dropped.
void apply(const KeyMeaning& meaning, const std::string& key, std::string value, MetadataRevision& out) {
  switch (meaning.rule) {
    case Rule::Field:
      return add_tag(out, key, std::move(value), meaning.standard);
    case Rule::TrackPair:
      return add_number_pair(out, key, value, StandardKey::TrackNumber, StandardKey::TrackTotal);
    case Rule::DiscPair:
      return add_number_pair(out, key, value, StandardKey::DiscNumber, StandardKey::DiscTotal);
    case Rule::Bpm:
      return add_bpm(out, key, value);
  }
}

// The picture type of a "Cover Art (…)" key, none for other keys.
std::optional<std::uint8_t> cover_type(std::string_view key) {
  constexpr std::string_view prefix = "COVER ART (";
  // The length test comes first and asks for at least one character between the parentheses: the
  // prefix has 11, so "Cover Art ()" with 12 is refused. It also keeps back() away from an empty
  // key.
  if (key.size() <= prefix.size() + 1 || !equals_ignoring_case(key.substr(0, prefix.size()), prefix) ||
      key.back() != ')')
    return std::nullopt;
  // For "Cover Art (Front)" this is 17 - 11 - 1 = 5 characters from position 11, "Front".
  const std::string_view inner = key.substr(prefix.size(), key.size() - prefix.size() - 1);
  for (const auto& cover : ape_covers)
    if (equals_ignoring_case(cover.name, inner)) return cover.type;
  // A key of the right form with an unknown name is still a picture, so it gets type 0 instead of
  // being dropped.
  return std::uint8_t{0};
}

}  // namespace

void read_ape(const TagLib::APE::Tag& tag, std::size_t max_pictures, MetadataRevision& out) {
  for (const auto& [upper, item] : tag.itemListMap()) {
    // The item's own key keeps the spelling of the file, where the map key is upper-cased.
    const std::string key = utf8(item.key());
    if (item.type() == TagLib::APE::Item::Binary) {
      const auto type = cover_type(key);
      // Binary items only ever become pictures: one with another key is skipped, not stored as a
      // tag. The limit counts pictures already in `out`, whoever put them there.
      if (!type || out.pictures.size() >= max_pictures) continue;
      // The file name the picture came from, a zero byte, then the picture.
      const auto data = platform::taglib::bytes(item.binaryData());
      std::size_t zero = 0;
      while (zero < data.size() && data[zero] != 0) ++zero;
      // Without a zero byte there is no telling where the picture starts, so the item is skipped.
      // With "a.jpg" in front, `zero` is 5 and the picture starts at 6.
      if (zero >= data.size()) continue;
      const auto picture = data.subspan(zero + 1);
      out.pictures.push_back(
          MetaPicture{std::nullopt, {picture.begin(), picture.end()}, *type, std::nullopt});
      continue;
    }
    if (item.type() != TagLib::APE::Item::Text) continue;
    const KeyMeaning* meaning = nullptr;
    for (const auto& entry : ape_keys)
      if (equals_ignoring_case(entry.key, key)) meaning = &entry;
    // One item can hold several values, and each is added on its own under the same key. A key
    // outside the table is kept too, without a standard key.
    for (const auto& value : item.values()) {
      if (meaning)
        apply(*meaning, key, utf8(value), out);
      else
        add_tag(out, key, utf8(value));
    }
  }
}

void read_riff_info(const TagLib::RIFF::Info::Tag& tag, MetadataRevision& out) {
  for (const auto& [id, value] : tag.fieldListMap()) {
    // Built from pointer and length, as the chunk id is raw bytes with no promise of an ending
    // zero. The comparison below is exact, so "inam" is not taken for "INAM" and is stored as a
    // plain tag.
    const std::string key(id.data(), id.size());
    const KeyMeaning* meaning = nullptr;
    for (const auto& entry : info_chunks)
      if (entry.key == key) meaning = &entry;
    if (meaning)
      apply(*meaning, key, utf8(value), out);
    else
      add_tag(out, key, utf8(value));
  }
}

}  // namespace kal::core::audio_analyser::blocks
