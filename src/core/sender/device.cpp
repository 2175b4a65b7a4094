#include "core/sender/device.hpp"

#include <algorithm>
#include <string_view>

#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::sender::device {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The value of the first pair whose two-letter key is `key`, case ignored.
const std::string* value_of(const mdns::TxtPairs& txt, std::string_view key) {
  for (const auto& [k, v] : txt)
    if (same_ascii(k, key)) return &v;
  return nullptr;
}

std::vector<std::string_view> items(std::string_view value) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto comma = value.find(',', start);
    out.push_back(platform::text::trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

bool lists(std::string_view value, std::string_view item) {
  const auto all = items(value);
  return std::find(all.begin(), all.end(), item) != all.end();
}

}  // namespace

std::optional<AirplayDevice> from_service(const mdns::Service& service) {
  const auto refuse = [&](std::string_view why) -> std::optional<AirplayDevice> {
    log::info("📡 AirPlay ignoré ({}) : {}", service.name, why);
    return std::nullopt;
  };
  if (!service.address) return refuse("adresse inconnue");
  if (const auto* pw = value_of(service.txt, "pw"); pw && same_ascii(*pw, "true"))
    return refuse("protégé par mot de passe");
  if (const auto* tp = value_of(service.txt, "tp"); tp && !lists(*tp, "UDP")) return refuse("transport UDP absent");
  if (const auto* cn = value_of(service.txt, "cn"); cn && !lists(*cn, "1")) return refuse("ALAC non accepté");
  bool encrypted = false;
  if (const auto* et = value_of(service.txt, "et"); et && !lists(*et, "0")) {
    if (!lists(*et, "1")) return refuse("chiffrement non pris en charge");
    encrypted = true;
  }
  AirplayDevice d;
  d.id = "airplay:" + service.name;
  const auto at = service.name.find('@');
  d.name = at == std::string::npos ? service.name : service.name.substr(at + 1);
  if (const auto* am = value_of(service.txt, "am")) d.model = *am;
  d.address = *service.address;
  d.port = service.port;
  d.encrypted = encrypted;
  if (const auto* md = value_of(service.txt, "md")) {
    d.metadata_text = lists(*md, "0");
    d.metadata_artwork = lists(*md, "1");
    d.metadata_progress = lists(*md, "2");
  } else {
    d.metadata_text = true;
  }
  return d;
}

}  // namespace kal::core::sender::device
