#pragma once
// The ALSA side of DSD playback: which hardware card stands behind a device
// name the user chose.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/alsa/listing.hpp"

namespace kal::core::dsd::dop_alsa {

// Sound-server sink names tied to a card: the name as asked → (ALSA card
// name, PCM device). Kept by card name, so a renumbered card still resolves.
// Only ever grows.
struct SoundServerNames {
  struct Entry {
    std::string card_name;
    std::uint32_t device = 0;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
};

extern SoundServerNames SOUND_SERVER_NAMES;

// Where the lookup reads the machine; tests replace the parts.
struct Lookup {
  std::function<std::vector<platform::alsa::CardName>()> cards = platform::alsa::card_names;
  // pw-dump by absolute path: the first of these that can be run.
  std::vector<std::string> pw_dump = {"/usr/bin/pw-dump", "/bin/pw-dump"};
  // pw-dump is killed past this; the lookup then counts it as failed.
  std::chrono::milliseconds pw_dump_deadline{5000};
  SoundServerNames* cache = &SOUND_SERVER_NAMES;
};

// "hw:N,0" for the first card whose name contains the device name or is
// contained in it (ignoring case); else "hw:N,D" for a sound-server sink
// whose description is the name (or the name's start before " ("), as
// pw-dump ties it to card N, device D; else none. Blocking: runs pw-dump at
// most once per name that resolves, holding the cache's mutex meanwhile
// (at most the deadline). Never fails otherwise; any thread.
std::optional<std::string> resolve_hw_id(const std::string& name, const Lookup& lookup = {});

}  // namespace kal::core::dsd::dop_alsa
