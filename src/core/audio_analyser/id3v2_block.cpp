// ID3v2 frames (through TagLib) and ID3v1 fields to a revision.
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "core/audio_analyser/tag_blocks.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "platform/taglib/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_analyser::blocks {
namespace id3 = audio_metadata::tag_format::id3v2;
using platform::taglib::utf8;

namespace {

// How read_text_frame turns one value of a frame into tags: Field stores the text as it is, Genre
// resolves numbers to names, and the pair and Bpm rules parse numbers through the shared helpers.
enum class Rule { Field, TrackPair, DiscPair, Bpm, Genre };

// One row of the frame table. The key is read for Rule::Field alone; read_text_frame names the
// keys of the other rules itself, so changing the key of a TRCK, TPOS, TBPM or TCON row has no
// effect.
struct FrameMeaning {
  std::string_view id;
  Rule rule;
  StandardKey key;
};

// Text frames with a standard meaning; every other text frame is a custom tag.
constexpr std::array<FrameMeaning, 15> text_frames = {{
    {"TIT2", Rule::Field, StandardKey::TrackTitle},
    {"TPE1", Rule::Field, StandardKey::Artist},
    {"TALB", Rule::Field, StandardKey::Album},
    {"TPE2", Rule::Field, StandardKey::AlbumArtist},
    {"TCOM", Rule::Field, StandardKey::Composer},
    {"TCON", Rule::Genre, StandardKey::Genre},
    {"TCOP", Rule::Field, StandardKey::Copyright},
    {"TENC", Rule::Field, StandardKey::EncodedBy},
    {"TSSE", Rule::Field, StandardKey::Encoder},
    {"TDRC", Rule::Field, StandardKey::Date},  // recording time (TYER of 2.3)
    {"TDRL", Rule::Field, StandardKey::Date},  // release time
    {"TYER", Rule::Field, StandardKey::Date},
    {"TBPM", Rule::Bpm, StandardKey::Bpm},
    {"TRCK", Rule::TrackPair, StandardKey::TrackNumber},
    {"TPOS", Rule::DiscPair, StandardKey::DiscNumber},
}};

// Null means the frame has no standard meaning. The pointer goes into a constant table, so it
// stays valid after the call.
const FrameMeaning* meaning_of(std::string_view id) {
  for (const auto& frame : text_frames)
    if (frame.id == id) return &frame;
  return nullptr;
}

// A genre value: ID3v1 numbers ("17", "(17)") resolved by name.
std::string genre_text(const std::string& value) {
  const std::string_view trimmed = platform::text::trim(value);
  // The length limit keeps a genre such as "1984" as text, while "17" is wrapped as "(17)", the
  // form handed to clean_genre.
  if (!trimmed.empty() && trimmed.size() <= 3 && parse_whole(trimmed)) {
    const std::string reference = "(" + std::string(trimmed) + ")";
    std::string name = id3::clean_genre(reference);
    // Getting the reference back unchanged means the number has no name; the value is then
    // returned as it was written, not in the added parentheses.
    return name == reference ? value : name;
  }
  if (!trimmed.empty() && trimmed.front() == '(') return id3::clean_genre(trimmed);
  return value;
}

// The size is passed along because a ByteVector is not a terminated string.
std::string frame_id_text(const TagLib::ByteVector& id) {
  return std::string(id.data(), id.size());
}

// Adds the values of one frame in list order, so an empty list adds nothing. For TRCK with "5/12",
// the TrackPair rule leads to two tags under the key "TRCK": TrackNumber 5 and TrackTotal 12.
void read_text_frame(const std::string& id, const TagLib::StringList& values, MetadataRevision& out) {
  const FrameMeaning* meaning = meaning_of(id);
  for (const auto& entry : values) {
    std::string value = utf8(entry);
    // Without a standard meaning the tag keeps the frame id as its key, and tags_reader later
    // files it under custom_tags.
    if (!meaning) {
      add_tag(out, id, std::move(value));
      continue;
    }
    switch (meaning->rule) {
      case Rule::Field:
        add_tag(out, id, std::move(value), meaning->key);
        break;
      case Rule::Genre:
        add_tag(out, id, genre_text(value), StandardKey::Genre);
        break;
      case Rule::Bpm:
        add_bpm(out, id, value);
        break;
      case Rule::TrackPair:
        add_number_pair(out, id, value, StandardKey::TrackNumber, StandardKey::TrackTotal);
        break;
      case Rule::DiscPair:
        add_number_pair(out, id, value, StandardKey::DiscNumber, StandardKey::DiscTotal);
        break;
    }
  }
}

}  // namespace

// Dispatches on the frame's class, and the order of the casts matters: the user text and user URL
// classes derive from the plain text and URL ones, so they must be tested first or the plain
// branch would take them. A frame of a class not tested here adds nothing.
void read_id3v2(const TagLib::ID3v2::Tag& tag, std::size_t max_pictures, MetadataRevision& out) {
  // Set only when a comment is kept, so a skipped iTunes comment in front does not use up the
  // single place.
  bool comment_seen = false;
  for (const TagLib::ID3v2::Frame* frame : tag.frameList()) {
    const std::string id = frame_id_text(frame->frameID());
    if (const auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      // TagLib puts the description at the head of this list; the values start at the second
      // entry.
      const TagLib::StringList fields = user->fieldList();
      const std::string name = utf8(user->description());
      // A description without a value still yields a tag with empty text, so the name is not lost.
      if (fields.size() <= 1) {
        add_tag(out, name, std::string());
      } else {
        for (auto it = std::next(fields.begin()); it != fields.end(); ++it) add_tag(out, name, utf8(*it));
      }
    } else if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
      read_text_frame(id, text->fieldList(), out);
    } else if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame)) {
      // As our own ID3v2 reader does: iTunes bookkeeping skipped, first comment kept.
      if (comment_seen || id3::is_itunes_comment(utf8(comment->description()))) continue;
      comment_seen = true;
      add_tag(out, id, utf8(comment->text()), StandardKey::Comment);
    } else if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
      add_tag(out, id, utf8(lyrics->text()));
    } else if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
      // Goes on with the next frame instead of ending the loop, as text frames may follow the
      // pictures.
      if (out.pictures.size() >= max_pictures) continue;
      const auto data = platform::taglib::bytes(picture->picture());
      // The picture bytes are copied into the revision, so they do not depend on the tag's
      // lifetime. An empty MIME type is stored as empty; attached_image replaces it later.
      out.pictures.push_back(MetaPicture{utf8(picture->mimeType()),
                                         {data.begin(), data.end()},
                                         static_cast<std::uint8_t>(picture->type()),
                                         utf8(picture->description())});
    } else if (const auto* popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(frame)) {
      // The star table of our own reader, carried on the 1 000 000 scale.
      const int byte = std::clamp(popm->rating(), 0, 255);
      const double stars = id3::popm_stars(static_cast<std::uint8_t>(byte));
      // The text keeps the raw byte, the number the scaled rating: 4 stars become 800 000, which
      // stars() in tags_reader.cpp turns back into 4.0.
      out.tags.push_back(MetaTag{id, std::to_string(byte), StandardKey::Rating,
                                 static_cast<std::uint64_t>(stars * 200'000.0)});
    } else if (const auto* user_url = dynamic_cast<const TagLib::ID3v2::UserUrlLinkFrame*>(frame)) {
      // Keyed by the frame id, unlike a user text frame, and the description is not carried over.
      add_tag(out, id, utf8(user_url->url()));
    } else if (const auto* url = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame*>(frame)) {
      add_tag(out, id, utf8(url->url()));
    }
  }
}

void read_id3v1(const TagLib::ID3v1::Tag& tag, MetadataRevision& out) {
  // Blank fields are left out, but a field with text is stored untrimmed; the trim serves the test
  // alone.
  const auto text = [&](const char* key, const TagLib::String& value, StandardKey standard) {
    std::string v = utf8(value);
    if (!platform::text::trim(v).empty()) add_tag(out, key, std::move(v), standard);
  };
  text("title", tag.title(), StandardKey::TrackTitle);
  text("artist", tag.artist(), StandardKey::Artist);
  text("album", tag.album(), StandardKey::Album);
  // TagLib reports an unset year or track as 0, so zero adds no tag.
  if (tag.year() != 0) add_number(out, "year", tag.year(), StandardKey::Year);
  text("comment", tag.comment(), StandardKey::Comment);
  if (tag.track() != 0) add_number(out, "track", tag.track(), StandardKey::TrackNumber);
  text("genre", tag.genre(), StandardKey::Genre);
}

}  // namespace kal::core::audio_analyser::blocks
