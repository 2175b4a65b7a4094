/*
 * Turns one received datagram into the texts of its replies, and formats the NOTIFY announcements.
 * answer_datagram drives the reply path: search_target pulls out the ST value, select_targets
 * filters the table of build_usns with it, and search_response renders each target left. When
 * either of the first two steps yields nothing, the result is an empty vector. No state is kept
 * between calls.
 */
#include "core/dlna_server/ssdp/message.hpp"

#include <fmt/core.h>

#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server::ssdp {
namespace {

constexpr std::string_view server_token = "Kalvestra/1.0 UPnP/1.0";

// Folds A to Z only, without the locale; bytes from 0x80 up must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<Target> build_usns(std::string_view uuid) {
  const auto urn = [&](std::string_view type) {
    return Target{std::string(type), fmt::format("uuid:{}::{}", uuid, type)};
  };
  // With uuid "abc", the first entry has NT "upnp:rootdevice" and USN "uuid:abc::upnp:rootdevice";
  // the bare uuid entry carries "uuid:abc" in both fields.
  return {
      urn("upnp:rootdevice"),
      {fmt::format("uuid:{}", uuid), fmt::format("uuid:{}", uuid)},
      urn("urn:schemas-upnp-org:device:MediaServer:1"),
      urn("urn:schemas-upnp-org:service:ContentDirectory:1"),
      urn("urn:schemas-upnp-org:service:ConnectionManager:1"),
  };
}

std::string location_for(Ipv4 ip, std::uint16_t port) {
  return fmt::format("http://{}:{}/description.xml", network_player::ipv4_text(ip), port);
}

std::string alive_message(std::string_view location, const Target& target) {
  return fmt::format(
      "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: {}\r\n"
      "NT: {}\r\nNTS: ssdp:alive\r\nSERVER: {}\r\nUSN: {}\r\n\r\n",
      location, target.nt, server_token, target.usn);
}

std::string byebye_message(const Target& target) {
  return fmt::format(
      "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: {}\r\nNTS: ssdp:byebye\r\nUSN: {}\r\n\r\n",
      target.nt, target.usn);
}

std::string search_response(std::string_view location, const Target& target) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: {}\r\nSERVER: {}\r\nST: {}\r\n"
      "USN: {}\r\n\r\n",
      location, server_token, target.nt, target.usn);
}

std::optional<std::string> search_target(std::string_view datagram) {
  if (datagram.size() <= 7 || !datagram.starts_with("M-SEARCH")) return std::nullopt;
  // The whole datagram is checked, so one ill-formed byte in an unrelated header also leaves it
  // unanswered.
  if (!platform::text::is_valid_utf8(datagram)) return std::nullopt;
  std::size_t at = 0;
  while (at < datagram.size()) {
    // Lines may end in CRLF or a bare LF, and a last line without either is still read.
    const auto end = datagram.find('\n', at);
    std::string_view line =
        datagram.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? datagram.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The colon must follow the two letters directly: "st:ssdp:all" is taken, "ST : ssdp:all" is
    // passed over.
    if (line.size() < 3 || (line[0] != 'S' && line[0] != 's') || (line[1] != 'T' && line[1] != 't') ||
        line[2] != ':')
      continue;
    const auto value = platform::text::trim(line.substr(3));
    // The first ST line decides; a later one with a value is not looked at.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::vector<Target> select_targets(std::string_view st, std::string_view uuid) {
  auto targets = build_usns(uuid);
  if (iequals(st, "ssdp:all")) return targets;
  std::vector<Target> selected;
  // The table is local to this call, so its strings can be moved out.
  for (auto& t : targets)
    if (iequals(t.nt, st)) selected.push_back(std::move(t));
  return selected;
}

std::vector<std::string> answer_datagram(std::string_view datagram, const Sender& sender,
                                         std::string_view uuid, std::uint16_t port, Ipv4 local_ip,
                                         const LocalIpToward& local_ip_toward) {
  const auto st = search_target(datagram);
  if (!st) return {};
  const auto targets = select_targets(*st, uuid);
  if (targets.empty()) return {};
  Ipv4 ip = local_ip;
  // Calling an empty std::function would throw, hence the test before the call. An IPv6 sender has
  // no usable `ip`, so it gets `local_ip`, as does an IPv4 peer with no route found.
  if (!sender.ipv6 && local_ip_toward) ip = local_ip_toward(sender.ip).value_or(local_ip);
  const auto location = location_for(ip, port);
  std::vector<std::string> out;
  out.reserve(targets.size());
  for (const auto& t : targets) out.push_back(search_response(location, t));
  return out;
}

}  // namespace kal::core::dlna_server::ssdp
