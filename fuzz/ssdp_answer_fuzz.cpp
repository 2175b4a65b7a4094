// The SSDP search responder's answer to one datagram. Properties: at most
// five answers, each a whole response whose ST is one of the device's
// targets; a search target, when found, is trimmed and holds no line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_server/ssdp/message.hpp"

namespace ssdp = kal::core::dlna_server::ssdp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view uuid = "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e";
  if (const auto st = ssdp::search_target(input)) {
    if (st->empty() || st->find('\n') != std::string::npos) __builtin_trap();
    if (st->front() == ' ' || st->back() == ' ') __builtin_trap();
  }
  const auto answers = ssdp::answer_datagram(input, {false, 0x0a4d0002}, uuid, 8200, 0x0a4d0001,
                                             [](ssdp::Ipv4) { return ssdp::Ipv4{0x0a4d0001}; });
  if (answers.size() > 5) __builtin_trap();
  const auto targets = ssdp::build_usns(uuid);
  for (const auto& a : answers) {
    if (!a.starts_with("HTTP/1.1 200 OK\r\n") || !a.ends_with("\r\n\r\n")) __builtin_trap();
    bool known = false;
    for (const auto& t : targets) known = known || a.find("\r\nST: " + t.nt + "\r\n") != std::string::npos;
    if (!known) __builtin_trap();
    if (a.find("LOCATION: http://10.77.0.1:8200/description.xml\r\n") == std::string::npos) __builtin_trap();
  }
  return 0;
}
