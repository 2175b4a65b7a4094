#pragma once
// POST "/control/{service}": the ContentDirectory and ConnectionManager
// actions, their SOAP answers and UPnP faults.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_server/http/router.hpp"
#include "core/dlna_server/library/provider.hpp"
#include "platform/http/message.hpp"

namespace kal::core::dlna_server {

platform::http::Response soap_control(const router::AppState& state, std::string_view service,
                                      const platform::http::Request& request);
platform::http::Response connection_manager(std::string_view soap_action);
platform::http::Response browse_response(std::string_view didl, std::uint32_t number_returned,
                                         std::uint32_t total_matches, std::uint32_t update_id);
// With a cache, an answer of the library's present generation is given
// again as kept; those not read from the disk are kept.
platform::http::Response handle_browse_action(LibraryProvider& library, std::string_view base_url,
                                              std::string_view body, BrowseCache* cache = nullptr);

}  // namespace kal::core::dlna_server
