/*
 * Builds the chooser's device list from the host's configuration ranges, the kernel's stream files
 * and the player's current choice. The command entry packs the choice and two lookup functions
 * into a ListingInputs, and the listing works from that and the host alone. For each device that
 * passes the filters the ranges are scanned first, a host other than ALSA then replaces those
 * figures, and the high-resolution flag is derived from whatever stands at the end. Entries are
 * made unique by display name, a held card is added if needed, and the list is sorted last.
 */
#include "commands/audio/device_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <unordered_set>

#include "core/audio_output/device_lookup.hpp"
#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_player/player_slot.hpp"
#include "core/dsd/dop_alsa.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/string/number.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::commands::audio {
namespace {

namespace seam = platform::audio;
using seam::SampleFormat;

// A range is reported as the members of this list that it contains: 44100 to 96000 shows as 44100,
// 48000, 88200 and 96000. A rate taken from a default stream is not filtered through it.
constexpr std::array<std::uint32_t, 10> standard_rates = {44100,  48000,  88200,  96000,  176400,
                                                          192000, 352800, 384000, 705600, 768000};
// Buffer sizes from this up are a plugin's "anything", not a device's limit.
constexpr std::uint32_t unbounded_buffer = 2147483647;
constexpr std::uint64_t stream_file_cap = 1 << 20;

// Compared with lower-cased text, so entries must be lower case. They match as prefixes, not whole
// words, so a short entry widens the filter; the colon in "hw:" is part of the match.
constexpr std::string_view virtual_words[] = {
    "surround",   "front",     "rear",   "side",     "center_lfe", "iec958", "spdif",
    "hdmi",       "dmix",      "dsnoop", "plughw",   "hw:",        "plug:",  "usbstream",
    "samplerate", "speexrate", "upmix",  "vdownmix", "null",       "jack",   "oss",
};

bool is_standard(std::uint32_t rate) {
  return std::find(standard_rates.begin(), standard_rates.end(), rate) != standard_rates.end();
}

// A format without a label adds nothing to a range scan, while the default-stream path writes
// "unknown" for it.
std::optional<std::string_view> format_label(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "8-bit int";
    case SampleFormat::I16:
      return "16-bit int";
    case SampleFormat::I32:
      return "32-bit int";
    case SampleFormat::I64:
      return "64-bit int";
    case SampleFormat::U8:
      return "8-bit uint";
    case SampleFormat::U16:
      return "16-bit uint";
    case SampleFormat::U32:
      return "32-bit uint";
    case SampleFormat::U64:
      return "64-bit uint";
    case SampleFormat::F32:
      return "32-bit float";
    case SampleFormat::F64:
      return "64-bit float";
    default:
      return std::nullopt;  // 24-bit and DSD formats
  }
}

// Byte order and packing are dropped, so S24_LE and S24_3LE merge into one label. A file that
// names only unlisted formats yields no label, and the caller then falls back to the default
// stream.
std::optional<std::string_view> stream_file_label(std::string_view format) {
  static constexpr std::pair<std::string_view, std::string_view> labels[] = {
      {"S16_LE", "16-bit int"},     {"S16_BE", "16-bit int"},  {"S24_LE", "24-bit int"},
      {"S24_BE", "24-bit int"},     {"S24_3LE", "24-bit int"}, {"S24_3BE", "24-bit int"},
      {"S32_LE", "32-bit int"},     {"S32_BE", "32-bit int"},  {"FLOAT_LE", "32-bit float"},
      {"FLOAT_BE", "32-bit float"},
  };
  for (const auto& [value, label] : labels)
    if (value == format) return label;
  return std::nullopt;
}

// What the Playback section of a USB audio stream file offers, all interfaces
// and alternate settings together.
struct StreamOffer {
  // Sets merge repeated alternate settings and iterate in ascending order, which is the order the
  // listing's fields promise.
  std::set<std::uint32_t> rates;
  std::set<std::string> labels;
  std::uint16_t channels = 0;
};

// Collects the digit runs first, then decides how to read them. "44100 - 96000 (continuous)" is a
// span and adds the four standard rates inside it; "44100, 48000, 50000" is a list and adds only
// the first two.
void read_rates(std::string_view rest, std::set<std::uint32_t>& rates) {
  std::vector<std::uint32_t> numbers;
  for (std::size_t i = 0; i < rest.size();) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
    if (auto n = helper::string::parse_unsigned<std::uint32_t>(rest.substr(i, end - i)))
      numbers.push_back(*n);
    i = end;
  }
  if (rest.find(" - ") != std::string_view::npos) {
    // A span needs both ends; with one number the line adds nothing.
    if (numbers.size() < 2) return;
    for (auto rate : standard_rates)
      if (numbers[0] <= rate && rate <= numbers[1]) rates.insert(rate);
    return;
  }
  for (auto n : numbers)
    if (is_standard(n)) rates.insert(n);
}

StreamOffer read_playback_section(std::string_view text) {
  StreamOffer offer;
  const auto start = text.find("Playback:");
  if (start == std::string_view::npos) return offer;
  // The newline in the pattern ties the cut to a line that starts with "Capture:". Without the
  // cut, the rates of a headset's microphone would be merged into those of its output.
  const auto end = text.find("\nCapture:", start);
  std::string_view section =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  while (!section.empty()) {
    const auto lf = section.find('\n');
    std::string_view line = section.substr(0, lf);
    // The last line may have no newline. npos + 1 wraps to 0, so substr would hand back the same
    // section and the loop would never end; the empty view stops it.
    section = lf == std::string_view::npos ? std::string_view() : section.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = platform::text::trim(line);
    if (line.starts_with("Format: ")) {
      if (auto label = stream_file_label(platform::text::trim(line.substr(8)))) offer.labels.emplace(*label);
    } else if (line.starts_with("Channels: ")) {
      // The widest alternate setting wins: counts of 2 and 8 give 8.
      if (auto n = helper::string::parse_unsigned<std::uint16_t>(platform::text::trim(line.substr(10))))
        offer.channels = std::max(offer.channels, *n);
    } else if (line.starts_with("Rates: ")) {
      read_rates(line.substr(7), offer.rates);
    }
  }
  return offer;
}

// The kernel's stream description of the card behind `name`, when there is one.
std::optional<std::string> stream_file_of(const std::string& name, const ListingInputs& inputs) {
  // Each step can end the search: name to hardware id, id to card index, index to file. Card 2
  // leads to card2/stream0 under proc_asound. The function is tested first because calling an
  // empty std::function throws.
  if (!inputs.resolve_hw_id) return std::nullopt;
  const auto hw_id = inputs.resolve_hw_id(name);
  if (!hw_id) return std::nullopt;
  const auto card = core::audio_output::device_reservation::card_index_from_hw_id(*hw_id);
  if (!card) return std::nullopt;
  auto bytes = helper::files::read_file_bounded(inputs.proc_asound / fmt::format("card{}", *card) / "stream0",
                                                stream_file_cap);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Capabilities from the device's configuration ranges.
void scan_ranges(const seam::OutputDevice& device, AudioDeviceInfo& info) {
  const auto ranges = device.output_configs();
  // A failed query leaves the fields at their defaults; the device itself is still listed.
  if (!ranges) return;
  std::set<std::uint32_t> rates;
  std::set<std::string> labels;
  for (const auto& range : *ranges) {
    for (auto rate : standard_rates)
      if (range.min_rate <= rate && rate <= range.max_rate) rates.insert(rate);
    if (auto label = format_label(range.sample_format)) labels.emplace(*label);
    info.max_channels = std::max(info.max_channels, range.channels);
    // A range whose maximum counts as unbounded contributes neither limit, not even its minimum.
    // The others are joined into one envelope: 64 to 4096 and 128 to 8192 give 64 and 8192.
    if (range.buffer_size && range.buffer_size->max < unbounded_buffer) {
      info.min_buffer_frames =
          std::min(info.min_buffer_frames.value_or(range.buffer_size->min), range.buffer_size->min);
      info.max_buffer_frames =
          std::max(info.max_buffer_frames.value_or(range.buffer_size->max), range.buffer_size->max);
    }
  }
  info.sample_rates.assign(rates.begin(), rates.end());
  info.sample_formats.assign(labels.begin(), labels.end());
}

// On the sound-server host: the card's stream file when it tells enough,
// else the device's default stream. Buffer limits are never reported there.
void sound_server_capabilities(const seam::OutputDevice& device, const std::string& name,
                               const ListingInputs& inputs, AudioDeviceInfo& info) {
  // The range scan has already filled these, so they are cleared before any of the returns below.
  info.min_buffer_frames.reset();
  info.max_buffer_frames.reset();
  if (const auto text = stream_file_of(name, inputs)) {
    const auto offer = read_playback_section(*text);
    // Rates and labels are taken together or not at all, so figures from the file are not mixed
    // with those of the default stream.
    if (!offer.rates.empty() && !offer.labels.empty()) {
      info.sample_rates.assign(offer.rates.begin(), offer.rates.end());
      info.sample_formats.assign(offer.labels.begin(), offer.labels.end());
      // The count is still 0 when the section gave no usable "Channels: " line; it is then shown
      // as 1.
      info.max_channels = std::max<std::uint16_t>(offer.channels, 1);
      return;
    }
  }
  // The fallback narrows the entry to the one rate and format of the default stream. If that query
  // fails too, the rates, formats and channels from the range scan stay in place.
  const auto config = device.default_output_config();
  if (!config) return;
  info.sample_rates = {config->rate};
  info.sample_formats = {std::string(format_label(config->sample_format).value_or("unknown"))};
  info.max_channels = config->channels;
}

// Depth and rate are judged over the whole device, not per configuration. 24-bit with 96000
// qualifies; 32-bit float with nothing above 48000 does not. 88200 is the lowest rate that counts.
bool is_hires(const AudioDeviceInfo& info) {
  const bool deep =
      std::any_of(info.sample_formats.begin(), info.sample_formats.end(), [](const std::string& f) {
        return f.find("32-bit") != std::string::npos || f.find("24-bit") != std::string::npos ||
               f.find("64-bit") != std::string::npos;
      });
  const bool high =
      std::any_of(info.sample_rates.begin(), info.sample_rates.end(), [](auto r) { return r >= 88200; });
  return deep && high;
}

// The driver stands in for a missing manufacturer. "Headphones" with vendor "Card 1" becomes
// "Headphones (Card 1)", while "CARD 1 Headphones" stays as it is, since the search ignores case.
// An empty vendor text is found in any name and so adds no brackets.
std::string display_name(const seam::DeviceDescription& description) {
  const auto& vendor = description.manufacturer ? description.manufacturer : description.driver;
  if (vendor &&
      platform::icu::to_lower(description.name).find(platform::icu::to_lower(*vendor)) == std::string::npos)
    return fmt::format("{} ({})", description.name, *vendor);
  return description.name;
}

std::optional<std::string> name_of(const seam::OutputDevice& device) {
  auto description = device.description();
  if (!description) return std::nullopt;
  return std::move(description->name);
}

constexpr const char* windows_only = "WASAPI exclusive est disponible uniquement sur Windows.";

}  // namespace

void to_json(platform::json::Json& out, const AudioDeviceInfo& info) {
  out = platform::json::Json{
      {"name", info.name},
      {"displayName", info.display_name},
      {"manufacturer", info.manufacturer},
      {"driver", info.driver},
      {"isDefault", info.is_default},
      {"sampleRates", info.sample_rates},
      {"sampleFormats", info.sample_formats},
      {"maxChannels", info.max_channels},
      {"wasapiId", info.wasapi_id},
      {"minBufferFrames", info.min_buffer_frames},
      {"maxBufferFrames", info.max_buffer_frames},
      {"isHires", info.is_hires},
      {"bus", info.bus},
      {"isSelected", info.is_selected},
  };
}

void to_json(platform::json::Json& out, const WasapiDeviceInfo& info) {
  out = platform::json::Json{{"id", info.id}, {"friendly_name", info.friendly_name}};
}

bool is_alsa_virtual_device(std::string_view name) {
  const std::string lower = platform::icu::to_lower(name);
  for (std::string_view word : virtual_words) {
    if (lower.starts_with(word)) return true;
    // The space keeps a word inside another from matching: "my surround" is caught here,
    // "mysurround" is not.
    if (lower.find(fmt::format(" {}", word)) != std::string::npos) return true;
  }
  return false;
}

Result<std::vector<AudioDeviceInfo>> list_output_devices(seam::Host& host, const ListingInputs& inputs) {
  const bool alsa_host = host.kind() == seam::HostKind::Alsa;
  std::optional<std::string> selected;  // the player's choice as the host names it
  // The choice goes through the lookup instead of being compared as text. If no device is found,
  // `selected` stays empty, and the held-card step after the loop depends on that.
  if (inputs.selected)
    if (auto device = core::audio_output::device_lookup::find(host, *inputs.selected))
      selected = name_of(*device);
  const auto default_name = name_of(host.default_output_device());

  auto devices = host.devices();
  if (!devices) return fail(fmt::format("Failed to get output devices: {}", devices.error()));

  std::vector<AudioDeviceInfo> list;
  std::unordered_set<std::string> seen;
  for (const auto& device : *devices) {
    if (!device.supports_output()) continue;
    auto description = device.description();
    if (!description) continue;
    // Only an ALSA host is filtered; on another host a device called "HDMI 2" stays in the list.
    if (alsa_host && (is_alsa_virtual_device(description->name) ||
                      (description->driver && is_alsa_virtual_device(*description->driver))))
      continue;
    AudioDeviceInfo info;
    info.name = description->name;
    info.display_name = display_name(*description);
    scan_ranges(device, info);
    // Must follow the range scan, whose figures it overwrites, and precede the high-resolution
    // check, which reads the result.
    if (!alsa_host) sound_server_capabilities(device, description->name, inputs, info);
    info.is_hires = is_hires(info);
    const auto again = name_of(device);
    info.is_default = default_name && again && *again == *default_name;
    info.is_selected = selected && *selected == description->name;
    // Moved out only now, because the filter and the display name above still read both fields.
    info.manufacturer = std::move(description->manufacturer);
    info.driver = std::move(description->driver);
    // The first device with a given label stays, flags included, so the host's order decides
    // between duplicates.
    if (!seen.insert(info.display_name).second) continue;
    list.push_back(std::move(info));
  }

  // A chosen device that the host no longer offers is still shown when its card is held. The
  // lookup's answer is tested for presence, not value, so card 0 counts. Nothing is probed, which
  // leaves the capabilities empty.
  if (inputs.selected && !selected && inputs.held_card && inputs.held_card(*inputs.selected)) {
    AudioDeviceInfo held;
    held.name = held.display_name = *inputs.selected;
    held.is_selected = true;
    list.push_back(std::move(held));
  }
  // Runs after the held entry is added, so that entry takes its place by name. Names compare by
  // bytes, which puts "Z" before "a".
  std::stable_sort(list.begin(), list.end(), [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
    if (a.is_default != b.is_default) return a.is_default;
    return a.display_name < b.display_name;
  });
  return list;
}

Result<std::vector<AudioDeviceInfo>> get_output_devices() {
  const auto host = seam::default_host();
  ListingInputs inputs;
  // Without a player there is no selection, so no entry is marked as selected and no held card is
  // added.
  if (const auto player = core::audio_player::AUDIO_PLAYER.get())
    inputs.selected = player->get_selected_device_name();
  inputs.resolve_hw_id = [](const std::string& name) { return core::dsd::dop_alsa::resolve_hw_id(name); };
  inputs.held_card = core::audio_output::device_lookup::held_card;
  return list_output_devices(*host, inputs);
}

// This command and the three below fail before touching a host or a player, whatever they are
// given.
Result<std::vector<WasapiDeviceInfo>> wasapi_list_output_devices() {
  return fail(windows_only);
}
Result<std::string> wasapi_default_device_name() {
  return fail(windows_only);
}
Result<void> wasapi_test_format_negotiation(std::uint32_t, std::uint16_t) {
  return fail(windows_only);
}
Result<void> wasapi_probe_device_capabilities(const std::string&) {
  return fail(windows_only);
}

}  // namespace kal::commands::audio
