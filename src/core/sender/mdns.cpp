#include "core/sender/mdns.hpp"


#include <algorithm>

#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::sender::mdns {
namespace {

constexpr std::uint16_t type_a = 1, type_ptr = 12, type_txt = 16, type_srv = 33;
constexpr int name_steps = 64;

std::uint16_t be16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

std::string_view trim_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return platform::text::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TxtPairs read_txt(std::span<const std::uint8_t> data) {
  TxtPairs pairs;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t length = data[at];
    if (at + 1 + length > data.size()) break;
    std::string entry = text_of(data.subspan(at + 1, length));
    at += 1 + length;
    if (entry.empty()) continue;
    const auto eq = entry.find('=');
    if (eq == std::string::npos) pairs.emplace_back(std::move(entry), std::string());
    else pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return pairs;
}

}  // namespace

std::vector<std::uint8_t> build_query(std::string_view name, std::uint16_t type) {
  name = trim_dots(name);
  std::vector<std::uint8_t> packet = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  std::size_t start = 0;
  for (;;) {
    const auto dot = name.find('.', start);
    const auto part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    packet.push_back(static_cast<std::uint8_t>(part.size()));
    packet.insert(packet.end(), part.begin(), part.end());
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  packet.push_back(0);
  packet.insert(packet.end(), {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1});
  return packet;
}

std::optional<Name> read_name(std::span<const std::uint8_t> packet, std::size_t offset) {
  Name name;
  std::optional<std::size_t> return_offset;
  int budget = name_steps;
  for (;;) {
    if (offset >= packet.size()) return std::nullopt;
    const std::uint8_t byte = packet[offset];
    if (byte == 0) {
      name.next = return_offset ? *return_offset : offset + 1;
      return name;
    }
    if (byte >= 192) {
      if (offset + 1 >= packet.size()) return std::nullopt;
      if (!return_offset) return_offset = offset + 2;
      offset = static_cast<std::size_t>(byte & 0x3f) << 8 | packet[offset + 1];
    } else {
      if (offset + 1 + byte > packet.size()) return std::nullopt;
      name.labels.push_back(text_of(packet.subspan(offset + 1, byte)));
      offset += 1 + byte;
    }
    if (--budget == 0) return std::nullopt;
  }
}

namespace {

std::string type_key(std::string_view type) {
  std::string key(trim_dots(type));
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

std::string join(const Labels& labels) {
  std::string joined;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) joined += '.';
    joined += platform::icu::to_lower(labels[i]);
  }
  return joined;
}

void Records::read_packet(std::span<const std::uint8_t> packet, Ipv4 source, std::optional<Subnet> subnet) {
  if (packet.size() < 12 || !(packet[2] & 0x80)) return;
  std::size_t at = 12;
  for (std::uint16_t q = be16(packet, 4); q > 0; --q) {
    auto name = read_name(packet, at);
    if (!name) return;
    at = name->next + 4;
  }
  const std::size_t records = std::size_t{be16(packet, 6)} + be16(packet, 8) + be16(packet, 10);
  for (std::size_t r = 0; r < records; ++r) {
    auto owner_name = read_name(packet, at);
    if (!owner_name) return;
    at = owner_name->next;
    if (at + 10 > packet.size()) return;
    const std::uint16_t type = be16(packet, at);
    const std::size_t length = be16(packet, at + 8);
    const std::size_t data = at + 10;
    if (data + length > packet.size()) return;
    at = data + length;
    const std::string owner = join(owner_name->labels);
    switch (type) {
      case type_a: {
        if (length != 4) break;
        const Ipv4 ip = Ipv4{packet[data]} << 24 | Ipv4{packet[data + 1]} << 16 | Ipv4{packet[data + 2]} << 8 |
                        packet[data + 3];
        if (subnet && !subnet->holds(ip)) break;
        addresses[owner] = ip;
        break;
      }
      case type_ptr: {
        auto target_name = read_name(packet, data);
        if (!target_name) return;
        const std::string target = join(target_name->labels);
        if (!target_name->labels.empty()) instance_labels[target] = target_name->labels.front();
        if (!subnet || subnet->holds(source)) sources[target] = source;
        auto& list = ptr_targets[owner];
        if (std::find(list.begin(), list.end(), target) == list.end()) list.push_back(target);
        break;
      }
      case type_txt:
        txt[owner] = read_txt(packet.subspan(data, length));
        break;
      case type_srv: {
        if (length < 7) break;
        const std::uint16_t port = be16(packet, data + 4);
        auto target_name = read_name(packet, data + 6);
        if (!target_name) return;
        if (!subnet || subnet->holds(source)) sources[owner] = source;
        srv[owner] = Srv{join(target_name->labels), port};
        break;
      }
      default:
        break;
    }
  }
}

std::vector<Service> Records::services(std::string_view type) const {
  std::vector<Service> out;
  const auto entry = ptr_targets.find(type_key(type));
  if (entry == ptr_targets.end()) return out;
  for (const auto& instance : entry->second) {
    const auto s = srv.find(instance);
    if (s == srv.end()) continue;
    Service service;
    if (auto label = instance_labels.find(instance); label != instance_labels.end()) service.name = label->second;
    service.port = s->second.port;
    if (auto a = addresses.find(s->second.target); a != addresses.end()) service.address = a->second;
    else if (auto from = sources.find(instance); from != sources.end()) service.address = from->second;
    if (auto t = txt.find(instance); t != txt.end()) service.txt = t->second;
    out.push_back(std::move(service));
  }
  return out;
}

std::vector<std::pair<std::string, std::uint16_t>> Records::missing(std::string_view type) const {
  constexpr std::uint16_t type_any = 255;
  std::vector<std::pair<std::string, std::uint16_t>> out;
  const auto entry = ptr_targets.find(type_key(type));
  if (entry == ptr_targets.end()) return out;
  for (const auto& instance : entry->second) {
    const auto s = srv.find(instance);
    if (s == srv.end() || !txt.contains(instance)) out.emplace_back(instance, type_any);
    else if (!addresses.contains(s->second.target)) out.emplace_back(s->second.target, type_a);
  }
  return out;
}

}  // namespace kal::core::sender::mdns
