#pragma once
// The device description and the two service descriptions (SCPDs).
#include <string>
#include <string_view>

#include "core/dlna_server/http/router.hpp"
#include "platform/http/message.hpp"

namespace kal::core::dlna_server::router {

// The MediaServer:1 device description of the configuration.
std::string device_description_text(const DlnaConfig& config);
// The SCPD of "ContentDirectory" or "ConnectionManager"; "" for another name.
std::string_view service_description_text(std::string_view name);

// 200 text/xml with the device description.
platform::http::Response device_description(const AppState& state);
// 200 with the SCPD of `name` (".xml" dropped once), else 404 "Unknown service".
platform::http::Response service_description(std::string_view name);

}  // namespace kal::core::dlna_server::router
