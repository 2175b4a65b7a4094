/*
 * Hands out URLs for local files and answers the renderers that fetch them. publish starts the
 * server if needed, admits the subnet of the given address, stores an Entry under a fresh token
 * and returns URLs built from that token. The server is given peer_admitted to judge peers and
 * route to answer requests; route passes the token to stream or art, which look the entry up. Both
 * sides meet in entries and subnets, each under its own mutex, and no function here holds both at
 * once.
 */
#include "core/network_player/media/media.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/dlna_server/library/provider.hpp"
#include "core/dlna_server/net.hpp"
#include "helper/dlna/content_features.hpp"
#include "platform/http/file_responder.hpp"
#include "platform/http/server.hpp"
#include "platform/http/url.hpp"
#include "platform/log/log.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::media {
namespace {

namespace http = platform::http;
using interfaces::InterfaceAddress;

// Subnets admitted beside loopback: one per local address URLs went out
// with, so a handful; the cap only bounds a caller gone wrong.
constexpr std::size_t max_subnets = 64;

// ENTRIES: oldest first, at most max_entries.
std::mutex entries_mutex;
std::vector<Entry> entries;

// PORT: 0 until the server has started, then its port for good. The start
// itself is serialised by start_mutex, so one server ever runs.
std::atomic<std::uint16_t> port_cell{0};
std::mutex start_mutex;
// Never stopped nor freed: the server lives as long as the process.
http::Server* running = nullptr;

std::mutex subnets_mutex;
std::vector<InterfaceAddress> subnets;

// Reads the subnets afresh for each peer, so one admitted after the server started counts at once.
bool peer_admitted(std::string_view peer) {
  std::lock_guard lock(subnets_mutex);
  return dlna_server::peer_allowed(peer, subnets);
}

// The subnet of a local address as the interfaces give it; a /16 for a
// link-local address (left out of usable()), else the address alone.
InterfaceAddress subnet_of(Ipv4 ip) {
  // An address listed with a zero netmask is passed over, since that mask would cover every IPv4
  // address.
  for (const auto& a : interfaces::usable())
    if (a.ip == ip && a.netmask != 0) return {ip, a.lan, a.netmask};
  if ((ip >> 16) == 0xa9fe) return {ip, true, 0xffff0000};
  return {ip, false, 0xffffffff};
}

void admit_subnet_of(Ipv4 ip) {
  if ((ip >> 24) == 127) return;  // loopback is always admitted
  const InterfaceAddress net = subnet_of(ip);
  std::lock_guard lock(subnets_mutex);
  const bool known = std::any_of(subnets.begin(), subnets.end(), [&](const InterfaceAddress& n) {
    return n.netmask == net.netmask && (n.ip & n.netmask) == (net.ip & net.netmask);
  });
  if (known) return;
  if (subnets.size() >= max_subnets) subnets.erase(subnets.begin());
  subnets.push_back(net);
}

// No control character but tab, no DEL.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// A range holding anything but tabs and printable ASCII is logged as if absent, so line breaks and
// other control bytes stay out of the log.
std::string range_for_log(std::optional<std::string_view> range) {
  if (!range) return "aucune";
  for (const char ch : *range) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c >= 0x7f)) return "aucune";
  }
  return std::string(*range);
}

// The lower-cased extension of the path's file name: after its last dot,
// unless that dot starts the name; empty for "..", for none, and for one
// that is not UTF-8.
std::string extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (!platform::text::is_valid_utf8(ext)) return {};
  std::string out(ext);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A UUID has 36 characters; without its 4 hyphens, 32 hexadecimal digits remain. With no dot among
// them, find can cut at the first dot.
std::string new_token() {
  std::string token = platform::random::uuid_v4();
  std::erase(token, '-');
  return token;
}

http::Response stream(std::string_view token, const http::Request& request) {
  const auto entry = find(token);
  if (!entry) return http::empty_response(404);
  log::debug("📡 Lecteur réseau : {} (plage {})", entry->path, range_for_log(request.header("Range")));
  http::Response response = http::serve_file(request, entry->path);
  // Set on whatever serve_file returned, errors included. A mime with control characters is left
  // out, and the response keeps the type serve_file gave it, if any.
  if (valid_header_value(entry->mime)) response.set("Content-Type", entry->mime);
  response.set("transferMode.dlna.org", "Streaming");
  response.set("contentFeatures.dlna.org", std::string(helper::dlna::content_features));
  return response;
}

http::Response art(std::string_view token) {
  const auto entry = find(token);
  if (!entry || !entry->art) return http::empty_response(404);
  if (!valid_header_value(entry->art->mime)) return http::text_response(500, "failed to parse header value");
  http::Response response;
  response.fields.emplace_back("Content-Type", entry->art->mime);
  response.body.assign(entry->art->bytes.begin(), entry->art->bytes.end());
  return response;
}

http::Response route(const http::Request& request) {
  const auto segments = http::target_segments(request.target);
  // /stream/{token}.flac gives two segments, stream and the token with its extension, which find
  // cuts off. The path is judged before the method, so a POST to an unknown path gets 404.
  if (!segments || segments->size() != 2 || (*segments)[1].empty()) return http::empty_response(404);
  const std::string& first = (*segments)[0];
  const std::string& token = (*segments)[1];
  if (first != "stream" && first != "art") return http::empty_response(404);
  if (request.method != "GET" && request.method != "HEAD") return http::method_not_allowed();
  return first == "stream" ? stream(token, request) : art(token);
}

Result<std::unique_ptr<http::Server>> bind(std::uint16_t port) {
  http::Options options;
  options.address = "0.0.0.0";
  options.port = port;
  options.reuse_address = true;
  options.accept_peer = peer_admitted;
  return http::Server::start(options, route);
}

std::string without_prefix(std::string text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

Result<std::uint16_t> ensure_started() {
  if (const auto p = port_cell.load(std::memory_order_acquire)) return p;
  std::lock_guard lock(start_mutex);
  // Checked again under the lock: another thread may have started the server while this one
  // waited.
  if (const auto p = port_cell.load(std::memory_order_acquire)) return p;
  auto server = bind(preferred_port);
  // Port 0 lets the system pick a free one, which running->port() then reports.
  if (!server) server = bind(0);
  if (!server) {
    if (server.error().starts_with("local_addr: "))
      return std::unexpected(without_prefix(server.error(), "local_addr: "));
    return std::unexpected(
        fmt::format("serveur de diffusion : {}", without_prefix(server.error(), "bind: ")));
  }
  running = server->release();
  const std::uint16_t p = running->port();
  // Stored last, with release order, so a thread that reads a nonzero port also sees the server
  // set up. After a failure the cell stays 0 and the next call tries again.
  port_cell.store(p, std::memory_order_release);
  log::info("📡 Serveur de diffusion réseau : port {}", p);
  return p;
}

Result<Published> publish(const std::string& path, std::optional<session::Cover> cover, Ipv4 ip) {
  auto started = ensure_started();
  if (!started) return std::unexpected(started.error());
  const std::uint16_t p = *started;
  // Taken from the path as given, not the resolved one: a link song.flac to a file without
  // extension still yields flac and its mime.
  const std::string ext = extension_of(path);
  std::string mime = dlna_server::guess_mime_from_extension(ext);
  std::shared_ptr<const session::Cover> shared;
  if (cover) shared = std::make_shared<const session::Cover>(std::move(*cover));
  // The file as it is now, links resolved: the responder refuses a final link.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  std::string served = ec || canonical.empty() ? path : canonical.string();
  // Done before the URL is returned, so the subnet is already listed when the renderer's first
  // request comes.
  admit_subnet_of(ip);

  std::string token;
  {
    std::lock_guard lock(entries_mutex);
    token = new_token();
    if (entries.size() >= max_entries) entries.erase(entries.begin());
    entries.push_back(Entry{token, std::move(served), mime, shared});
    // With 9 entries only i = 0 satisfies i + 8 < 9, so the oldest loses its cover but keeps its
    // file. A request that already copied the entry still holds the cover through its shared
    // pointer.
    if (entries.size() > max_covers)
      for (std::size_t i = 0; i + max_covers < entries.size(); ++i) entries[i].art.reset();
  }
  const std::string base = fmt::format("http://{}:{}", ipv4_text(ip), p);
  Published out;
  out.url = fmt::format("{}/stream/{}.{}", base, token, http::encode_segment(ext));
  if (shared) out.art_url = fmt::format("{}/art/{}", base, token);
  out.mime = std::move(mime);
  return out;
}

// Returns a copy, so a response can go on after the entry is pushed out of the list.
std::optional<Entry> find(std::string_view token) {
  const std::string_view key = token.substr(0, token.find('.'));
  std::lock_guard lock(entries_mutex);
  for (const Entry& e : entries)
    if (e.token == key) return e;
  return std::nullopt;
}

std::optional<std::uint16_t> port() {
  if (const auto p = port_cell.load(std::memory_order_acquire)) return p;
  return std::nullopt;
}

}  // namespace kal::core::network_player::media
