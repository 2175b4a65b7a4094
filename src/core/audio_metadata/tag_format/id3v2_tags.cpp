// Frames onto AudioTags, and the chapter list.
#include <algorithm>
#include <array>
#include <tuple>

#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/tag_format/id3v2.hpp"
#include "core/audio_metadata/text.hpp"
#include "helper/string/normalize.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_metadata::tag_format::id3v2 {
using entity::audio::AttachedImage;
using entity::audio::AudioTags;
using entity::audio::ImageType;

namespace {

using OptText = std::optional<std::string>;

// Text frames that set one field.
struct TextField {
  FrameId id;
  // A pointer to member, so one loop can write whichever field the table names.
  OptText AudioTags::*field;
};

// Frames here are copied unchanged into their field. An ID that needs its own conversion is
// handled by a branch in apply_text, which is tried before this table.
constexpr std::array<TextField, 21> text_fields = {{
    {frame_id("TIT2"), &AudioTags::title},
    {frame_id("TALB"), &AudioTags::album},
    {frame_id("TCOM"), &AudioTags::composer},
    {frame_id("TCOP"), &AudioTags::copyright},
    {frame_id("TBPM"), &AudioTags::bpm},
    {frame_id("TENC"), &AudioTags::encoded_by},
    {frame_id("TEXT"), &AudioTags::lyricist},
    {frame_id("TFLT"), &AudioTags::file_type},
    {frame_id("TIT3"), &AudioTags::subtitle},
    {frame_id("TKEY"), &AudioTags::key},
    {frame_id("TLAN"), &AudioTags::language},
    {frame_id("TMED"), &AudioTags::media_type},
    {frame_id("TMOO"), &AudioTags::mood},
    {frame_id("TOPE"), &AudioTags::original_artist},
    {frame_id("TPE3"), &AudioTags::conductor},
    {frame_id("TPE4"), &AudioTags::remix_artist},
    {frame_id("TPUB"), &AudioTags::publisher},
    {frame_id("TRSN"), &AudioTags::internet_radio_station_name},
    {frame_id("TRSO"), &AudioTags::internet_radio_station_owner},
    {frame_id("TSRC"), &AudioTags::isrc},
    {frame_id("TSSE"), &AudioTags::encoding_settings},
}};

constexpr std::array<TextField, 5> url_fields = {{
    {frame_id("WOAS"), &AudioTags::official_audio_source_url},
    {frame_id("WOAF"), &AudioTags::official_audio_file_url},
    {frame_id("WOAR"), &AudioTags::official_artist_url},
    {frame_id("WPAY"), &AudioTags::payment_url},
    {frame_id("WPUB"), &AudioTags::publisher_url},
}};

// Compared whole and case-sensitively with a comment's description.
constexpr std::array<std::string_view, 8> itunes_comments = {
    "iTunNORM", "iTunSMPB", "iTunPGAP", "iTunMOVI", "iTunEXTC", "iTunEXTI", "iTunes_CDDB_1", "iTunes_CDDB_TrackNumber",
};

// Maps ranges of the rating byte to stars: 128 falls in 106 to 143 and gives 3.0, 196 falls in 174
// to 209 and gives 4.0. The smallest non-zero rating already gives 1.0, so 0.5 does not occur.
double stars(std::uint8_t rating) noexcept {
  if (rating == 0) return 0.0;
  if (rating <= 17) return 1.0;
  if (rating <= 41) return 1.5;
  if (rating <= 79) return 2.0;
  if (rating <= 105) return 2.5;
  if (rating <= 143) return 3.0;
  if (rating <= 173) return 3.5;
  if (rating <= 209) return 4.0;
  if (rating <= 239) return 4.5;
  return 5.0;
}

std::string id_text(const FrameId& id) { return latin1_to_utf8(id); }

// Applies one text frame; frames arrive in tag order. Repeated TPE1 or TPE2 frames are joined by
// append_multi, while for the other mapped fields a later frame replaces an earlier one. TDRC and
// TYER share the year, so whichever comes last sets it.
void apply_text(AudioTags& tags, const FrameId& id, const std::string& text) {
  if (id == frame_id("TPE1")) {
    tags.artist = append_multi(tags.artist, text);
  } else if (id == frame_id("TPE2")) {
    tags.album_artist = append_multi(tags.album_artist, text);
  } else if (id == frame_id("TCON")) {
    tags.genre = clean_genre(text);
  } else if (id == frame_id("TCMP")) {
    tags.compilation = platform::text::trim(text) == "1";
  } else if (id == frame_id("TDRC") || id == frame_id("TYER")) {
    tags.year = helper::string::normalize_year(text);
  } else if (id == frame_id("TRCK")) {
    // Both halves are assigned together, so a later "3" after "2/12" also clears the total.
    std::tie(tags.track_number, tags.total_tracks) = parse_slash_pair(text);
  } else if (id == frame_id("TPOS")) {
    std::tie(tags.disc_number, tags.total_discs) = parse_slash_pair(text);
  } else {
    for (const TextField& f : text_fields) {
      if (f.id == id) {
        tags.*f.field = text;
        return;
      }
    }
    // An ID without a field of its own is kept under its four characters, so its text is not lost.
    tags.custom_tags.emplace_back(id_text(id), text);
  }
}

void apply_url(AudioTags& tags, const FrameId& id, const std::string& url) {
  if (id == frame_id("WXXX")) {
    // Every WXXX frame gets this same key, because decoding has already dropped its description.
    tags.custom_tags.emplace_back("WXXX", url);
    return;
  }
  for (const TextField& f : url_fields) {
    if (f.id == id) {
      tags.*f.field = url;
      return;
    }
  }
  tags.custom_tags.emplace_back(id_text(id), url);
}

AttachedImage picture(const PictureFrame& frame) {
  AttachedImage image;
  // Only 1 to 20 are cast to the enum; 0 and anything above 20 become Other, so an unlisted byte
  // never turns into an enum value.
  image.image_type =
      frame.picture_type >= 1 && frame.picture_type <= 20 ? static_cast<ImageType>(frame.picture_type) : ImageType::Other;
  image.mime_type = frame.mime_type;
  // An empty description leaves the field unset instead of storing an empty string.
  if (!frame.description.empty()) image.description = frame.description;
  image.bytes = frame.data;
  image.image_src = image_data_url(frame.mime_type, frame.data);
  return image;
}

}  // namespace

double popm_stars(std::uint8_t rating) noexcept { return stars(rating); }

bool is_itunes_comment(std::string_view description) noexcept {
  return std::find(itunes_comments.begin(), itunes_comments.end(), description) != itunes_comments.end();
}

// Dispatches on the decoded kind first and then on the ID. A frame that decoding left opaque, such
// as a COMM of three bytes or fewer, matches no branch and adds nothing.
AudioTags to_audio_tags(const Id3v2Tag& tag) {
  AudioTags tags;
  tags.id3_version = "ID3v2." + std::to_string(tag.version);
  bool comment_taken = false;
  for (const Id3v2Frame& frame : tag.frames) {
    const FrameId& id = frame.frame_id;
    if (const auto* text = std::get_if<TextFrame>(&frame.kind)) {
      apply_text(tags, id, text->text);
    } else if (const auto* url = std::get_if<UrlFrame>(&frame.kind)) {
      apply_url(tags, id, url->url);
    } else if (const auto* user = std::get_if<UserTextFrame>(&frame.kind)) {
      if (id == frame_id("TXXX")) tags.custom_tags.emplace_back(user->description, user->value);
    } else if (const auto* comment = std::get_if<CommentFrame>(&frame.kind)) {
      if (id == frame_id("USLT")) {
        // The last USLT frame wins, whereas for COMM the first acceptable one does.
        tags.unsynchronised_lyrics = comment->text;
      } else if (id == frame_id("COMM") && !comment_taken &&
                 std::find(itunes_comments.begin(), itunes_comments.end(), comment->description) ==
                     itunes_comments.end()) {
        tags.comment = comment->text;
        comment_taken = true;
      }
    } else if (const auto* popm = std::get_if<PopularimeterFrame>(&frame.kind)) {
      if (id == frame_id("POPM")) tags.rating = stars(popm->rating);
    } else if (const auto* pic = std::get_if<PictureFrame>(&frame.kind)) {
      if (id == frame_id("APIC")) tags.attached_images.push_back(picture(*pic));
    }
  }
  return tags;
}

// Parses the raw CHAP bodies: an element ID ended by zero, four 32-bit fields of which only the
// first, the start time, is used, then embedded frames. With the ID "ch0" the zero is at 3, the
// start time at 4 to 7 and the embedded frames begin at 20.
std::vector<Chapter> chapters(const Id3v2Tag& tag) {
  std::vector<Chapter> out;
  for (const Id3v2Frame& frame : tag.frames) {
    if (frame.frame_id != frame_id("CHAP")) continue;
    const auto* opaque = std::get_if<OpaqueFrame>(&frame.kind);
    if (opaque == nullptr || opaque->body.empty()) continue;
    const std::span<const std::uint8_t> b = opaque->body;
    const std::size_t n = b.size();
    const auto zero = std::find(b.begin(), b.end(), 0);
    if (zero == b.end()) continue;
    const std::size_t z = static_cast<std::size_t>(zero - b.begin());
    // The four start time bytes, z + 1 to z + 4, must all exist.
    if (z + 5 > n) continue;
    Chapter chapter;
    chapter.start_ms = (static_cast<std::uint32_t>(b[z + 1]) << 24) | (static_cast<std::uint32_t>(b[z + 2]) << 16) |
                       (static_cast<std::uint32_t>(b[z + 3]) << 8) | static_cast<std::uint32_t>(b[z + 4]);
    bool dropped = false;
    // Room for one embedded frame header is needed before the loop reads b[q]. A chapter without
    // it is still kept, with an empty title.
    if (z + 27 <= n) {
      std::size_t q = z + 17;
      // On each pass q + 10 <= n holds, from the check above at first and from the one at the end
      // of the loop later. The header span relies on it.
      while (b[q] != 0) {
        const auto header = b.subspan(q, 10);
        const std::uint64_t size =
            tag.version == 4 ? read_synchsafe(header.subspan<4, 4>())
                             : (static_cast<std::uint64_t>(header[4]) << 24) | (header[5] << 16) | (header[6] << 8) |
                                   header[7];
        const std::uint64_t next = q + 10 + size;
        if (next > n) {
          // An embedded frame that overruns the body discards the whole chapter, even if a title
          // was already read.
          dropped = true;
          break;
        }
        // A later TIT2 replaces the title of an earlier one.
        if (std::equal(header.begin(), header.begin() + 4, "TIT2")) {
          const auto body = b.subspan(q + 10, static_cast<std::size_t>(size));
          if (body.empty()) {
            chapter.title.clear();
          } else {
            const std::string text = strip_trailing_nulls(decode_string(body[0], body.subspan(1)));
            chapter.title = platform::text::trim(text);
          }
        }
        q = static_cast<std::size_t>(next);
        if (q + 10 > n) break;
      }
    }
    if (!dropped) out.push_back(std::move(chapter));
  }
  // Chapters with equal start times stay in tag order.
  std::stable_sort(out.begin(), out.end(), [](const Chapter& a, const Chapter& c) { return a.start_ms < c.start_ms; });
  return out;
}

}  // namespace kal::core::audio_metadata::tag_format::id3v2
