#pragma once
// Finding the receivers the remote can drive: Onkyo ones by an eISCP query
// broadcast and swept over each LAN /24, Denon/Marantz and Yamaha ones among
// the UPnP renderers. Blocking; nothing is kept between searches.
#include <chrono>
#include <vector>

#include "core/amp_remote/model.hpp"

namespace kal::core::amp_remote::discovery {

// Every eISCP answer within `timeout` after the two sending passes, in
// arrival order, repeats included.
std::vector<Amp> onkyo_search(std::chrono::milliseconds timeout);
// The renderers of the UPnP search that a brand recognises, in their order.
std::vector<Amp> upnp_search(std::chrono::milliseconds timeout);
// Both searches at once; one entry per id (eISCP first), sorted by the
// lower-cased name.
std::vector<Amp> discover_amps(std::chrono::milliseconds timeout);

}  // namespace kal::core::amp_remote::discovery
