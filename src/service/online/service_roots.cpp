/*
 * Turns stored settings into the addresses used for online catalogues and radio. Both readers
 * start from defaults and walk all settings rows, replacing a default only when the value passes
 * its check: checked_root for full URLs, a host test for radio names. Bad text therefore costs one
 * setting, not the whole read.
 */
#include "service/online/service_roots.hpp"

#include <boost/url/parse.hpp>

#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::service::online {

std::optional<std::string> checked_root(std::string_view value) {
  value = platform::text::trim(value);
  auto url = boost::urls::parse_absolute_uri(value);
  if (!url) return std::nullopt;
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!url->has_authority() || url->host().empty() || url->has_userinfo()) return std::nullopt;
  // A query or fragment would sit at the end, where a base address must allow further path
  // segments.
  if (url->has_query() || url->has_fragment()) return std::nullopt;
  while (value.ends_with('/')) value.remove_suffix(1);
  return std::string(value);
}

ServiceRoots read_service_roots(platform::db::Executor ex) {
  ServiceRoots roots{std::string(musicbrainz_default), std::string(deezer_default),
                     std::string(coverartarchive_default)};
  auto rows = repository::settings::SettingsRepository::get_all(ex);
  if (!rows) return roots;
  for (const auto& [key, value] : *rows) {
    // Points at the field the key fills; null for unrelated settings, which are skipped.
    std::string* slot = key == "musicbrainz_api_base"   ? &roots.musicbrainz
                        : key == "deezer_api_base"      ? &roots.deezer
                        : key == "coverartarchive_base" ? &roots.coverartarchive
                                                        : nullptr;
    if (slot == nullptr || platform::text::trim(value).empty()) continue;
    if (auto root = checked_root(value))
      *slot = std::move(*root);
    else
      log::warn("Adresse de service ignorée pour {} : ce n'est pas une URL http(s) absolue", key);
  }
  return roots;
}

RadioRoots read_radio_roots(platform::db::Executor ex, std::string_view media_host_default) {
  RadioRoots roots{{}, std::string(media_host_default)};
  auto rows = repository::settings::SettingsRepository::get_all(ex);
  if (!rows) return roots;
  // Shared by the three radio keys: trims, checks, and warns with the key when the name is
  // refused.
  const auto host = [](std::string_view key, std::string_view value) -> std::optional<std::string> {
    value = platform::text::trim(value);
    if (core::radio::directory::valid_host(value)) return std::string(value);
    log::warn("Hôte ignoré pour {} : ce n'est pas un nom d'hôte", key);
    return std::nullopt;
  };
  for (const auto& [key, value] : *rows) {
    if (platform::text::trim(value).empty()) continue;
    if (key == "radio_directory_host") {
      if (auto name = host(key, value)) roots.directory.server_list_host = std::move(*name);
    } else if (key == "radio_media_host") {
      if (auto name = host(key, value)) roots.media_host = std::move(*name);
    } else if (key == "radio_directory_mirrors") {
      // Gathered aside, so the default mirrors are replaced as a full set or not at all.
      std::array<std::string, 3> mirrors;
      std::size_t count = 0, start = 0;
      bool valid = true;
      while (valid && start <= value.size()) {
        // For the last name find returns npos, which is cut to the size; start then passes the end
        // and the loop stops. "a,b,c" has ends at 1, 3 and 5.
        const std::size_t end = std::min(value.find(',', start), value.size());
        // A fourth name makes the list invalid without being checked, so it gives no warning.
        auto name = count < 3 ? host(key, std::string_view(value).substr(start, end - start)) : std::nullopt;
        valid = name.has_value();
        if (valid) mirrors[count++] = std::move(*name);
        start = end + 1;
      }
      if (valid && count == 3) roots.directory.mirrors = std::move(mirrors);
    }
  }
  return roots;
}

}  // namespace kal::service::online
