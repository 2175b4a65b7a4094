#pragma once
// The shell's context: the configuration record, the embedded files, the
// default icon and the package information. Built once before the shell
// exists, then read-only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/security_policy.hpp"

namespace kal::platform::shell {

struct Identity {
  std::string product_name;     // "Kalvestra"
  std::string executable_name;  // "Kalvestra"
  std::string version;          // "0.4.3"
  std::string identifier;       // "com.zembraloque.kalvestra"
};

// The product's web address, named in the user agents of its HTTP clients.
inline constexpr std::string_view product_web_address = "https://kalvestra.zembraloque.com";

// The program's own identity, as the shell context carries it.
Identity program_identity();

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// Options of one window; those that only concern other systems are left out.
struct WindowConfig {
  std::string label;
  std::string url;  // application URL of the start page
  std::string title;
  int width = 800, height = 600;
  bool decorations = true;
  Rgba background;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true;
  bool shadow = true;
  bool create = true;
  bool drag_drop_enabled = true;
  bool center = false, fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  bool zoom_hotkeys_enabled = false, incognito = false, use_https_scheme = false;
  std::optional<int> x, y, min_width, min_height, max_width, max_height;
};

struct SecurityConfig {
  std::span<const Directive> csp;  // default-src, connect-src, img-src
  bool dangerous_disable_csp_modification = false;
  std::vector<std::string> asset_scope;  // "$APPDATA/**", "$HOME/**"
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // placeholders kept literally
  std::string pubkey;                  // minisign public key file, Base64
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  UpdaterConfig updater;  // plugin settings under "updater"
};

// 512 × 512 raw 8-bit RGBA, rows top to bottom.
struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  Config config;
  const EmbeddedAssets* assets = nullptr;  // static data, outlives the shell
  Icon default_icon;
  PackageInfo package;
};

// Fills the whole record; with its constant inputs it fails only on memory
// exhaustion (std::bad_alloc).
Context build_shell_context(const EmbeddedAssets& assets);

// The program's window icon, 512 × 512 RGBA compiled into the program.
Icon default_window_icon();

}  // namespace kal::platform::shell
