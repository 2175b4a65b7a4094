/*
 * Holds the service addresses behind a mutex and judges which base addresses are acceptable. hosts
 * hands out a copy, so a caller keeps a consistent set even if set_hosts replaces it meanwhile.
 */
#include "core/scrobble/hosts.hpp"

#include <mutex>

namespace kal::core::scrobble {
namespace {

std::mutex hosts_mutex;
Hosts current;

bool loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

Hosts hosts() {
  std::lock_guard lock(hosts_mutex);
  return current;
}

void set_hosts(Hosts value) {
  std::lock_guard lock(hosts_mutex);
  current = std::move(value);
}

bool allowed_base(std::string_view base) {
  bool https = base.starts_with("https://");
  if (!https && !base.starts_with("http://")) return false;
  std::string_view rest = base.substr(https ? 8 : 7);
  if (rest.find_first_of("?#@\\ \t\r\n") != std::string_view::npos) return false;
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return false;
  if (https) return true;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // Without a "]", npos + 1 wraps to 0, the host is empty and the address is refused.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return loopback_host(host);
}

}  // namespace kal::core::scrobble
