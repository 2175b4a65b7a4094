#include "platform/shell/context.hpp"

namespace kal::platform::shell {
namespace {

constexpr const char* updater_endpoint =
    "https://releases.zembraloque.com/api/releases/{{target}}/{{current_version}}";
constexpr const char* updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDY5RTU5MDVEN0NBMEJBMQpSV1NoQzhyWEJWbWVSbEhESTB2OVlhbVQr"
    "U1ExYXlOYnEraFVhTVFKZFFUOG5HdWdiS2NlWkxlcAo=";

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Kalvestra";
  w.width = 1280;
  w.height = 900;
  w.decorations = false;
  w.background = Rgba{11, 13, 12, 255};
  w.shadow = true;
  return w;
}

}  // namespace

Context build_shell_context(const EmbeddedAssets& assets) {
  Context c;
  c.config.identity = Identity{"Kalvestra", "Kalvestra", "0.4.3", "com.zembraloque.kalvestra"};
  c.config.windows.push_back(main_window());
  c.config.security.csp = configured_policy();
  c.config.security.asset_scope = {"$APPDATA/**", "$HOME/**"};
  c.config.updater.endpoints = {updater_endpoint};
  c.config.updater.pubkey = updater_pubkey;
  c.assets = &assets;
  c.default_icon = default_window_icon();
  c.package = PackageInfo{
      "Kalvestra",
      SemVer{0, 4, 3},
      "Zembraloque <contact@zembraloque.com>",
      "Audiophile-grade desktop music player with native DSD playback, multichannel SACD support, DLNA server, "
      "synced lyrics, and OS media controls.",
      "kalvestra",
  };
  return c;
}

}  // namespace kal::platform::shell
