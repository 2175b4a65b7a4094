// FFmpeg's metadata dictionaries, for containers TagLib has no reader for
// (ADTS AAC, Matroska and WebM, …).
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <array>

#include "core/audio_analyser/tag_blocks.hpp"
#include "core/audio_metadata/text.hpp"

namespace kal::core::audio_analyser::blocks {

namespace {

// How a value is turned into tags: whole under one standard key, split into a number and a total,
// or as a tempo.
enum class Rule { Field, TrackPair, DiscPair, Bpm };

// The standard key is read for Rule::Field alone. The other rules name their keys in the switch of
// read_dictionary, so changing it in such a row has no effect.
struct KeyMeaning {
  std::string_view key;  // compared ignoring ASCII case
  Rule rule;
  StandardKey standard;
};

// Several keys may lead to one standard key, as "comment" and "description" do, but a key must not
// appear twice, even in another case: the lookup keeps the last matching row.
constexpr std::array<KeyMeaning, 18> dictionary_keys = {{
    {"title", Rule::Field, StandardKey::TrackTitle},
    {"artist", Rule::Field, StandardKey::Artist},
    {"album", Rule::Field, StandardKey::Album},
    {"album_artist", Rule::Field, StandardKey::AlbumArtist},
    {"composer", Rule::Field, StandardKey::Composer},
    {"genre", Rule::Field, StandardKey::Genre},
    {"comment", Rule::Field, StandardKey::Comment},
    {"description", Rule::Field, StandardKey::Comment},
    {"copyright", Rule::Field, StandardKey::Copyright},
    {"encoded_by", Rule::Field, StandardKey::EncodedBy},
    {"encoder", Rule::Field, StandardKey::Encoder},
    {"date", Rule::Field, StandardKey::Date},
    {"date_recorded", Rule::Field, StandardKey::Date},
    {"date_released", Rule::Field, StandardKey::Date},
    {"track", Rule::TrackPair, StandardKey::TrackNumber},
    {"disc", Rule::DiscPair, StandardKey::DiscNumber},
    {"TBPM", Rule::Bpm, StandardKey::Bpm},
    {"bpm", Rule::Bpm, StandardKey::Bpm},
}};

// Stream properties the demuxers put among a track's tags.
constexpr std::array<std::string_view, 8> technical_keys = {
    "DURATION", "language", "handler_name",     "vendor_id",
    "ENCODER",  "BPS",      "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
};

// FFmpeg names picture types with the ID3v2 descriptions.
constexpr std::array<std::string_view, 21> picture_types = {
    "Other",
    "32x32 pixels 'file icon'",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media (e.g. label side of CD)",
    "Lead artist/lead performer/soloist",
    "Artist/performer",
    "Conductor",
    "Band/Orchestra",
    "Composer",
    "Lyricist/text writer",
    "Recording Location",
    "During recording",
    "During performance",
    "Movie/video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band/artist logotype",
    "Publisher/Studio logotype",
};

// The prefix is matched in exact case, the listed keys in any case. Since this test comes before
// the key table, a track's "encoder" is dropped although the table has a row for it; the
// container's own "encoder" is read without this filter and stays.
bool technical(std::string_view key) {
  if (key.starts_with("_STATISTICS_")) return true;
  for (auto t : technical_keys)
    if (equals_ignoring_case(t, key)) return true;
  return false;
}

void read_dictionary(const AVDictionary* dictionary, bool skip_technical, MetadataRevision& out) {
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and handing back the previous
  // entry resumes after it. A null dictionary, which is how FFmpeg represents no tags, ends the
  // loop at once.
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    const std::string key = audio_metadata::utf8_lossy(std::string_view(entry->key));
    if (skip_technical && technical(key)) continue;
    std::string value = audio_metadata::utf8_lossy(std::string_view(entry->value));
    const KeyMeaning* meaning = nullptr;
    for (const auto& k : dictionary_keys)
      if (equals_ignoring_case(k.key, key)) meaning = &k;
    // A key without a row is not lost: it is added under its own name, with no standard key.
    if (!meaning) {
      add_tag(out, key, std::move(value));
      continue;
    }
    switch (meaning->rule) {
      case Rule::Field:
        add_tag(out, key, std::move(value), meaning->standard);
        break;
      case Rule::TrackPair:
        // FFmpeg gives the position and the total in one value, such as "3/12", hence the two
        // standard keys.
        add_number_pair(out, key, value, StandardKey::TrackNumber, StandardKey::TrackTotal);
        break;
      case Rule::DiscPair:
        add_number_pair(out, key, value, StandardKey::DiscNumber, StandardKey::DiscTotal);
        break;
      case Rule::Bpm:
        add_bpm(out, key, value);
        break;
    }
  }
}

// The type stated in the stream's own tags, as for Matroska attachments, wins over the one derived
// from the codec. With neither, the picture is still taken, just without a type.
std::optional<std::string> picture_mime(const AVStream* stream) {
  if (const auto* m = av_dict_get(stream->metadata, "mimetype", nullptr, 0)) return std::string(m->value);
  switch (stream->codecpar->codec_id) {
    case AV_CODEC_ID_MJPEG:
      return "image/jpeg";
    case AV_CODEC_ID_PNG:
      return "image/png";
    case AV_CODEC_ID_BMP:
      return "image/bmp";
    case AV_CODEC_ID_GIF:
      return "image/gif";
    case AV_CODEC_ID_WEBP:
      return "image/webp";
    case AV_CODEC_ID_TIFF:
      return "image/tiff";
    default:
      return std::nullopt;
  }
}

// The index in picture_types is the ID3v2 type number, so the order of that table must not change:
// "Cover (front)" is entry 3 and gives 3. The text has to match exactly; any other comment falls
// through to the file name.
std::optional<std::uint8_t> picture_type(const AVStream* stream) {
  if (const auto* c = av_dict_get(stream->metadata, "comment", nullptr, 0)) {
    for (std::size_t i = 0; i < picture_types.size(); ++i)
      if (picture_types[i] == c->value) return static_cast<std::uint8_t>(i);
  }
  // Matroska cover attachments are named "cover.jpg", "cover.png".
  if (const auto* f = av_dict_get(stream->metadata, "filename", nullptr, 0)) {
    const std::string_view name = f->value;
    // The dot is part of the comparison: "Cover.PNG" counts as a front cover, "cover_land.jpg"
    // does not.
    if (name.size() >= 6 && equals_ignoring_case(name.substr(0, 6), "cover.")) return 3;
  }
  return std::nullopt;
}

}  // namespace

// Appends to `out` without clearing it, the container's tags ahead of the track's. A negative
// `audio_stream` leaves out the track's tags but not the pictures.
void read_ffmpeg(const AVFormatContext* context, int audio_stream, std::size_t max_pictures,
                 MetadataRevision& out) {
  read_dictionary(context->metadata, false, out);
  const std::string_view container = context->iformat->name;
  // The demuxer's name is a list, "matroska,webm", so its start is compared. Matroska can attach
  // tags to a single track; there the demuxer's stream properties are mixed in, which is why this
  // call filters them.
  if (audio_stream >= 0 && container.starts_with("matroska"))
    read_dictionary(context->streams[audio_stream]->metadata, true, out);

  // The limit counts pictures already in `out` before the call too; a limit of 0 takes none.
  for (unsigned i = 0; i < context->nb_streams && out.pictures.size() < max_pictures; ++i) {
    const AVStream* stream = context->streams[i];
    // FFmpeg shows an embedded cover as a stream whose single packet is kept in attached_pic. A
    // stream marked so but holding no bytes is passed over and does not use up the limit.
    if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0) continue;
    const std::uint8_t* data = stream->attached_pic.data;
    std::optional<std::string> description;
    if (const auto* t = av_dict_get(stream->metadata, "title", nullptr, 0))
      description = audio_metadata::utf8_lossy(std::string_view(t->value));
    out.pictures.push_back(MetaPicture{picture_mime(stream),
                                       {data, data + stream->attached_pic.size},
                                       picture_type(stream),
                                       std::move(description)});
  }
}

}  // namespace kal::core::audio_analyser::blocks
