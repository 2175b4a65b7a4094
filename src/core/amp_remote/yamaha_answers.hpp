#pragma once
// The answers of a Yamaha receiver's extended control read into the shared
// status: plain JSON readers, no network. A key missing or of another type
// counts as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/amp_remote/model.hpp"

namespace kal::core::amp_remote::yamaha {

using Names = std::vector<std::pair<std::string, std::string>>;

// What the poll keeps from one cycle to the next.
struct Ctx {
  std::vector<std::string> net_inputs;
  Names program_names;
  std::vector<std::uint64_t> line_attributes;
  std::string art_url;
  std::uint32_t page_start = 0;
  bool features_loaded = false;
  std::uint8_t cursor = 0;
};

// The whole-receiver values of a zone status.
struct ZoneExtras {
  std::optional<std::string> program;
  std::optional<std::int32_t> bass;
  std::optional<std::int32_t> treble;
};

// True when "response_code" is the integer 0.
bool ok(const Json& answer);
ZoneExtras read_status(const Json& answer, ZoneState& zone);
std::string name_of(const Names& names, std::string_view id);
std::optional<std::string> on_net(const Status& status, const std::vector<std::string>& net_inputs);
// getFeatures and getNameText: the network inputs, the names and the caps
// (those of the main zone kept when it has none).
void apply_names_and_features(const Json& features, const Json& names, Ctx& ctx, Caps& caps);
// main/getStatus, and zone2/getStatus when there is one.
void apply_zones(const Json& main, const std::optional<Json>& zone2, const Ctx& ctx, Status& status);
// The play information's "albumart_url"; empty without one.
std::string art_url_of(const std::optional<Json>& play);
void apply_play(const Json& play, Net& net);
// One list page: its lines, their attributes and the cursor kept on them.
void apply_list(const Json& list, Ctx& ctx, Net& net);

std::optional<Amp> amp_from_upnp(std::string_view udn, std::string_view friendly_name,
                                 std::string_view manufacturer, std::string_view model_name, std::string_view ip);

}  // namespace kal::core::amp_remote::yamaha
