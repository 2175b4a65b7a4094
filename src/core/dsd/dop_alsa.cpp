/*
 * Maps a chosen device name to an ALSA "hw:" id in two stages. resolve_hw_id first compares the
 * name with the card names; only if none fits does it turn to the sound server, through the cache
 * or a pw-dump run whose sinks find_sink searches. Both stages use one card list read at the start
 * of the call. The cache is shared between calls and guarded by its own mutex.
 */
#include "core/dsd/dop_alsa.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include "core/audio_output/holding/pipewire_profile.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/process/run_tool.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dsd::dop_alsa {

SoundServerNames SOUND_SERVER_NAMES;

namespace {

using audio_output::pipewire_profile::number;
using platform::json::Json;

// pw-dump of a busy desktop is a few hundred KiB.
constexpr std::size_t pw_dump_cap = 64u << 20;

// `hw` is preset to PCM device 0, the answer for a direct name match; the sound-server path builds
// its id from `index` and the sink's device instead.
struct Card {
  std::string hw;
  std::string name;
  std::uint32_t index = 0;
};

std::vector<Card> read_cards(const Lookup& lookup) {
  std::vector<Card> cards;
  for (auto& card : lookup.cards()) {
    // A card whose name is missing or not UTF-8 stays in the list under a made-up name, "Carte 2"
    // for index 2.
    std::string name = card.name && platform::text::is_valid_utf8(*card.name)
                           ? std::move(*card.name)
                           : fmt::format("Carte {}", card.index);
    cards.push_back(Card{fmt::format("hw:{},0", card.index), std::move(name), card.index});
  }
  return cards;
}

// The index comes from the current card list: an entry for card "DAC", device 0, gives "hw:1,0"
// today and "hw:2,0" once that card has become number 2. A card that is absent gives none, while
// its entry stays for when it returns.
std::optional<std::string> cached_answer(const std::vector<Card>& cards,
                                         const SoundServerNames::Entry& entry) {
  for (const auto& card : cards)
    if (card.name == entry.card_name) return fmt::format("hw:{},{}", card.index, entry.device);
  return std::nullopt;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_string(const Json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::optional<std::uint32_t> number_at(const Json& props, const char* key) {
  const Json* value = member(props, key);
  return value ? number(*value) : std::nullopt;
}

// pw-dump's answer, or none when it cannot run, fails or outlives the deadline.
std::optional<Json> run_pw_dump(const Lookup& lookup) {
  for (const auto& path : lookup.pw_dump) {
    // Only absolute paths count, so the search path of the environment plays no part.
    if (path.empty() || path.front() != '/' || ::access(path.c_str(), X_OK) != 0) continue;
    auto run = platform::process::run_tool({path}, lookup.pw_dump_deadline, pw_dump_cap);
    // The first runnable path settles the matter: if its run fails, the next one is not tried.
    if (!run.started || run.timed_out || !run.exited || run.exit_code != 0) return std::nullopt;
    auto parsed = platform::json::parse(run.out, {});
    if (!parsed || !parsed->is_array()) return std::nullopt;
    return std::move(*parsed);
  }
  return std::nullopt;
}

struct Sink {
  std::uint32_t card = 0;
  std::uint32_t device = 0;
};

// The first sink node of `name` that carries a card number.
std::optional<Sink> find_sink(const Json& dump, const std::string& name) {
  for (const Json& element : dump) {
    if (!is_string(member(element, "type"), "PipeWire:Interface:Node")) continue;
    const Json* info = member(element, "info");
    const Json* props = info ? member(*info, "props") : nullptr;
    if (props == nullptr || !is_string(member(*props, "media.class"), "Audio/Sink")) continue;
    const Json* description = member(*props, "node.description");
    if (description == nullptr || !description->is_string()) continue;
    const auto& text = description->get_ref<const std::string&>();
    // The name "USB DAC (Analog)" matches the description "USB DAC". Requiring " (" after it keeps
    // "USB DAC 2" from matching as well.
    if (name != text && !name.starts_with(text + " (")) continue;
    auto card = number_at(*props, "api.alsa.pcm.card");
    // The "api.alsa.pcm" properties take precedence, with the plain "alsa" ones as fallback. A
    // sink with neither card number is passed over and the search goes on, whereas a missing
    // device number counts as 0.
    if (!card) card = number_at(*props, "alsa.card");
    if (!card) continue;
    auto device = number_at(*props, "api.alsa.pcm.device");
    if (!device) device = number_at(*props, "alsa.device");
    return Sink{*card, device.value_or(0)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_hw_id(const std::string& name, const Lookup& lookup) {
  const auto cards = read_cards(lookup);
  const std::string needle = platform::icu::to_lower(name);
  for (const auto& card : cards) {
    const std::string lower = platform::icu::to_lower(card.name);
    // An empty string is found in every string, so a nameless card would match whatever was asked.
    if (lower.empty()) continue;
    // Containment works both ways: "dac" finds the card "USB DAC", and "USB DAC Analog Stereo"
    // finds it too. The first card in list order wins.
    if (needle.find(lower) != std::string::npos || lower.find(needle) != std::string::npos) return card.hw;
  }

  // Held until the function returns, so two threads asking for the same new name do not both run
  // pw-dump. Direct matches above never wait for it.
  std::lock_guard lock(lookup.cache->mutex);
  auto& entries = lookup.cache->entries;
  // A known name ends here even when its card is absent; pw-dump is not run again for it.
  if (const auto it = entries.find(name); it != entries.end()) return cached_answer(cards, it->second);

  const auto dump = run_pw_dump(lookup);
  // Failures are not stored, so a later call for this name tries pw-dump again.
  if (!dump) return std::nullopt;
  const auto sink = find_sink(*dump, name);
  if (!sink) return std::nullopt;
  const Card* card = nullptr;
  for (const auto& c : cards)
    if (c.index == sink->card) {
      card = &c;
      break;
    }
  // The sink's card number must also be in ALSA's list, since the cache needs that card's name.
  if (card == nullptr) return std::nullopt;
  log::info("🎚️  Sortie « {} » : carte ALSA « {} » (hw:{},{})", name, card->name, card->index,
            sink->device);
  const auto& entry = entries.emplace(name, SoundServerNames::Entry{card->name, sink->device}).first->second;
  return cached_answer(cards, entry);
}

}  // namespace kal::core::dsd::dop_alsa
