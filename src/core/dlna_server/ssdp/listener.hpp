#pragma once
// The SSDP search responder: UDP port 1900 of every interface, the group
// joined on each LAN address, and one unicast answer per target an M-SEARCH
// selects, to senders of the announced subnets only and within the budgets
// of ReplyBudget.
#include <expected>
#include <memory>
#include <stop_token>

#include "core/dlna_server/config.hpp"
#include "core/dlna_server/error.hpp"
#include "core/dlna_server/ssdp/budget.hpp"
#include "core/dlna_server/ssdp/message.hpp"

namespace kal::core::dlna_server::ssdp {

struct ListenerOptions {
  ReplyBudget::Limits limits;
  // The system's routing when empty.
  LocalIpToward local_ip_toward;
};

// Blocking: runs on the blocking pool; the datagrams are read and answered
// on the Asio pool. Returns once `stop` is requested, or at once (after a
// warning) when port 1900 cannot be bound (address reuse is set, so only a
// holder that does not share the port stops it). Error: Io with the system's
// text when the group can be joined nowhere.
std::expected<void, DlnaError> run_listener(std::shared_ptr<const DlnaConfig> config, std::stop_token stop,
                                            network_player::Ipv4 local_ip,
                                            const ListenerOptions& options = {});

}  // namespace kal::core::dlna_server::ssdp
