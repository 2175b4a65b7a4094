#pragma once
// DLNA's fourth protocolInfo field of a served track, also the value of its
// contentFeatures.dlna.org header: byte ranges, not converted, streaming.
#include <string_view>

namespace kal::helper::dlna {

inline constexpr std::string_view content_features =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

}  // namespace kal::helper::dlna
