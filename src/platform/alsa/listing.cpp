/*
 * Copies ALSA's PCM hints and card names into owned strings, releasing ALSA's memory along the
 * way.
 */
#include "platform/alsa/listing.hpp"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace kal::platform::alsa {
namespace {

// ALSA allocates the text for the caller, so it is copied and then freed; a null pointer means the
// hint lacks that field.
std::optional<std::string> hint_text(void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace

Expected<std::vector<PcmHint>> pcm_hints() {
  void** hints = nullptr;
  if (const int rc = snd_device_name_hint(-1, "pcm", &hints); rc < 0)
    return std::unexpected(error("snd_device_name_hint", rc));
  std::vector<PcmHint> out;
  // The array ends with a null pointer. A hint without a NAME is skipped, since there is nothing
  // to open it by.
  for (void** hint = hints; *hint != nullptr; ++hint) {
    auto name = hint_text(*hint, "NAME");
    if (!name) continue;
    out.push_back(PcmHint{std::move(*name), hint_text(*hint, "DESC"), hint_text(*hint, "IOID")});
  }
  snd_device_name_free_hint(hints);
  return out;
}

std::vector<CardName> card_names() {
  std::vector<CardName> cards;
  int card = -1;
  // Starting from -1 asks for the first card, and snd_card_next sets -1 again after the last,
  // which ends the loop.
  while (snd_card_next(&card) >= 0 && card >= 0) {
    CardName entry{static_cast<std::uint32_t>(card), std::nullopt};
    char* name = nullptr;
    if (snd_card_get_name(card, &name) >= 0 && name != nullptr) {
      entry.name = name;
      std::free(name);
    }
    cards.push_back(std::move(entry));
  }
  return cards;
}

}  // namespace kal::platform::alsa
