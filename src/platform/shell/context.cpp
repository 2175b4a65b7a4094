/*
 * Builds the one record the shell starts from: identity, the main window, security and updater
 * settings, the embedded assets, icon and package data. build_shell_context calls the small
 * builders and combines their results with two build-time updater strings. Little here can fail
 * visibly: a missing endpoint or an icon of the wrong size simply leaves its part of the record
 * empty.
 */
#include "platform/shell/context.hpp"

extern "C" const unsigned char kal_default_icon_rgba[];
extern "C" const unsigned char kal_default_icon_rgba_end[];

namespace kal::platform::shell {
namespace {

constexpr int icon_size = 512;

// The release server and its signing key, values of the build (CMake's
// KAL_UPDATE_ENDPOINT and KAL_UPDATE_PUBKEY); empty: no update is sought.
#ifndef KAL_UPDATE_ENDPOINT
#define KAL_UPDATE_ENDPOINT ""
#endif
#ifndef KAL_UPDATE_PUBKEY
#define KAL_UPDATE_PUBKEY ""
#endif
constexpr std::string_view updater_endpoint = KAL_UPDATE_ENDPOINT;
constexpr std::string_view updater_pubkey = KAL_UPDATE_PUBKEY;

// Fields not set here keep the defaults of WindowConfig, so the window is resizable and visible.
// The label "main" is also the one the grant entries name, so the two must change together.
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

Identity program_identity() {
  return Identity{"Kalvestra", "Kalvestra", "0.4.3", "com.zembraloque.kalvestra"};
}

Context build_shell_context(const EmbeddedAssets& assets) {
  Context c;
  c.config.identity = program_identity();
  c.config.windows.push_back(main_window());
  c.config.security.csp = configured_policy();
  c.config.security.asset_scope = {"$APPDATA/**", "$HOME/**"};
  if (!updater_endpoint.empty()) c.config.updater.endpoints = {std::string(updater_endpoint)};
  c.config.updater.pubkey = std::string(updater_pubkey);
  // Only the address is kept, so the assets must outlive each copy of the context.
  c.assets = &assets;
  c.default_icon = default_window_icon();
  c.package = PackageInfo{
      "Kalvestra",
      SemVer{0, 4, 3},
      "Zembraloque <contact@zembraloque.com>",
      "Audiophile-grade desktop music player with native DSD playback, multichannel SACD support, DLNA "
      "server, "
      "synced lyrics, and OS media controls.",
      "kalvestra",
  };
  return c;
}

Icon default_window_icon() {
  Icon icon;
  const auto bytes = static_cast<std::size_t>(kal_default_icon_rgba_end - kal_default_icon_rgba);
  // 512 × 512 × 4 is 1,048,576 bytes; any other length returns an icon of size 0 × 0 without
  // pixels.
  if (bytes != static_cast<std::size_t>(icon_size) * icon_size * 4) return icon;
  icon.width = icon_size;
  icon.height = icon_size;
  icon.rgba.assign(kal_default_icon_rgba, kal_default_icon_rgba_end);
  return icon;
}

}  // namespace kal::platform::shell
