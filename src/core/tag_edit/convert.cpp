/*
 * Turns an edit received from the page into the edit the tag writer takes. to_tag_edit settles the
 * pictures first, through to_image_slot, then maps each text and number field to keep, clear or
 * set. A picture that can't be read or prepared fails the whole conversion, whereas an unusable
 * number just leaves its tag alone.
 */
#include "core/tag_edit/convert.hpp"

#include <fmt/core.h>

#include <utility>

#include "core/audio_metadata/injector/image_prep.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/string/number.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::tag_edit {
namespace inj = audio_metadata::injector;

namespace {

// The blank test looks at a trimmed view, but the stored text is the original: " Air " is set with
// its spaces, while "  " clears the tag.
inj::TextEdit text_field(std::optional<std::string> text) {
  if (!text) return inj::Keep{};
  if (platform::text::trim(*text).empty()) return inj::Clear{};
  return inj::Set<std::string>{std::move(*text)};
}

}  // namespace

// " 7 " sets 7 and "" clears, while "70000" exceeds 16 bits and "3/12" is not a number, so both
// keep the tag as it is.
inj::NumberEdit numeric_field(const std::optional<std::string>& text) {
  if (!text) return inj::Keep{};
  const std::string_view rest = platform::text::trim(*text);
  if (rest.empty()) return inj::Clear{};
  if (auto value = helper::string::parse_unsigned<std::uint16_t>(rest))
    return inj::Set<std::uint16_t>{*value};
  return inj::Keep{};
}

Result<inj::ImageSlot> to_image_slot(ImageSlotPayload payload) {
  inj::ImageSlot slot;
  slot.description = payload.description.value_or(std::string());
  slot.picture_type = payload.picture_type;
  // An id wins over a path given with it, and no file is read in that case.
  if (payload.id) {
    slot.source = inj::ExistingSource{std::move(*payload.id)};
    return slot;
  }
  if (!payload.path) return fail("Image sans origine : ni identifiant, ni chemin");
  const std::string& path = *payload.path;
  // A NUL would cut the name the system sees.
  auto bytes = path.find('\0') == std::string::npos
                   ? helper::files::read_file_bounded(path, max_picture_file)
                   : Result<std::vector<std::uint8_t>>(fail(std::string("Invalid path")));
  if (!bytes) return fail(fmt::format("Lecture de l'image {} : {}", path, bytes.error()));
  auto prepared = inj::image_prep::prepare(*bytes);
  if (!prepared) return fail(prepared.error().display());
  slot.source = inj::PreparedSource{std::move(prepared->bytes), std::move(prepared->mime_type),
                                    prepared->width, prepared->height};
  return slot;
}

Result<inj::TagEdit> to_tag_edit(TagEditPayload payload) {
  inj::TagEdit edit;
  // The test is on presence, so even an empty image list conflicts with a cover.
  if (payload.images && payload.cover)
    return fail(
        "Charge utile incohérente : liste d'images et pochette commune ne peuvent pas être envoyées "
        "ensemble.");
  // An empty list still produces a Replace, with no slots, which differs from sending no list at
  // all. Slots keep the order of the payload, and the first failing one ends the conversion.
  if (payload.images) {
    inj::ImagePlan::Replace replace;
    replace.slots.reserve(payload.images->size());
    for (auto& entry : *payload.images) {
      auto slot = to_image_slot(std::move(entry));
      if (!slot) return fail(std::move(slot.error()));
      replace.slots.push_back(std::move(*slot));
    }
    edit.images.plan = std::move(replace);
  } else if (payload.cover) {
    auto slot = to_image_slot(std::move(*payload.cover));
    if (!slot) return fail(std::move(slot.error()));
    edit.images.plan = inj::ImagePlan::Cover{std::move(*slot)};
  }
  edit.title = text_field(std::move(payload.title));
  edit.artist = text_field(std::move(payload.artist));
  edit.album = text_field(std::move(payload.album));
  edit.album_artist = text_field(std::move(payload.album_artist));
  edit.year = text_field(std::move(payload.year));
  edit.genre = text_field(std::move(payload.genre));
  edit.comment = text_field(std::move(payload.comment));
  edit.composer = text_field(std::move(payload.composer));
  edit.track_number = numeric_field(payload.track_number);
  edit.total_tracks = numeric_field(payload.total_tracks);
  edit.disc_number = numeric_field(payload.disc_number);
  edit.total_discs = numeric_field(payload.total_discs);
  return edit;
}

}  // namespace kal::core::tag_edit
