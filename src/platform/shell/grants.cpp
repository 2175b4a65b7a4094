/*
 * Decides whether a plug-in command may run for a given caller, and with which path or URL limits.
 * Constant groups of commands are expanded once into a sorted table of keys such as
 * "plugin:window|close". check_call looks a key up there, tests the caller's origin against the
 * grant's entries and returns the split name with the scopes that apply. path_allowed and
 * url_allowed then test an actual argument against such scopes. Whatever no entry or pattern names
 * is refused.
 */
#include "platform/shell/grants.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"

namespace kal::platform::shell {
namespace {

constexpr std::string_view main_window[] = {"main"};
// An entry for local callers under the label "main", with no scope id.
constexpr GrantEntry local_main{ExecutionContext::Local, {}, main_window, {}, std::nullopt};

// The repeats mirror how many permissions grant the same command. For check_call one match is
// enough, so once, twice and four_times give the same decision.
constexpr GrantEntry once[] = {local_main};
constexpr GrantEntry twice[] = {local_main, local_main};
constexpr GrantEntry four_times[] = {local_main, local_main, local_main, local_main};
// The last value is a scope id, which command_scope turns into open_path_scope.
constexpr GrantEntry open_path_entries[] = {{ExecutionContext::Local, {}, main_window, {}, 1}};

// Granted through the core default set and again the plug-in's own default set.
constexpr std::string_view app_commands[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
    "version", "shell_version"};
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view path_commands[] = {"basename", "dirname", "extname",  "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view resources_commands[] = {"close"};

// Core default set only.
constexpr std::string_view menu_commands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"};
constexpr std::string_view tray_commands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
// Ours: whether the tray icon is shown (the page's close button hides the
// window only then).
constexpr std::string_view tray_queries[] = {"is_icon_shown"};
constexpr std::string_view webview_commands[] = {"get_all_webviews", "internal_toggle_devtools",
                                                 "webview_position", "webview_size"};

// The window's default set (queries) and the actions granted one by one.
constexpr std::string_view window_queries[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_maximizable", "is_minimizable", "is_minimized", "is_resizable",
    "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
    "scene_identifier", "theme", "title"};
// Queries granted by the default set and again by a single permission.
constexpr std::string_view window_queries_twice[] = {"inner_size", "is_fullscreen", "is_maximized"};
constexpr std::string_view window_actions[] = {
    "center", "close", "hide", "maximize", "minimize", "set_always_on_top", "set_fullscreen", "set_min_size",
    "set_position", "set_resizable", "set_size", "show", "start_dragging", "toggle_maximize", "unmaximize"};

constexpr std::string_view autostart_commands[] = {"disable", "enable", "is_enabled"};
constexpr std::string_view notification_commands[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
    "list_channels", "permission_state", "register_action_types", "register_listener", "remove_active",
    "remove_listener", "show"};
constexpr std::string_view notification_twice[] = {"is_permission_granted", "notify", "request_permission"};
constexpr std::string_view opener_default[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view process_commands[] = {"exit", "restart"};
constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};

// Gives every command in one list the same entries. A plug-in may have several groups when its
// commands differ in their entries.
struct Group {
  std::string_view plugin;
  std::span<const std::string_view> commands;
  std::span<const GrantEntry> entries;
};

constexpr std::string_view message_command[] = {"message"};  // also the ask and confirm dialogs
constexpr std::string_view file_dialogs[] = {"open", "save"};
constexpr std::string_view open_path_command[] = {"open_path"};

// The order is free, since table sorts the keys. A command must stand in only one group of its
// plug-in: find_grant returns a single grant, so the entries of a second one would not be
// consulted.
constexpr Group groups[] = {
    {"app", app_commands, twice},
    {"event", event_commands, twice},
    {"image", image_commands, twice},
    {"menu", menu_commands, once},
    {"path", path_commands, twice},
    {"resources", resources_commands, twice},
    {"tray", tray_commands, once},
    {"tray", tray_queries, once},
    {"webview", webview_commands, once},
    {"window", window_queries, once},
    {"window", window_queries_twice, twice},
    {"window", window_actions, once},
    {"autostart", autostart_commands, once},
    {"dialog", message_command, four_times},
    {"dialog", file_dialogs, twice},
    {"notification", notification_commands, once},
    {"notification", notification_twice, twice},
    {"opener", opener_default, once},
    {"opener", open_path_command, open_path_entries},
    {"process", process_commands, once},
    {"updater", updater_commands, once},
};

constexpr ScopeValue open_path_allow[] = {
    {"path", "$APPDATA"}, {"path", "$APPDATA/**"}, {"path", "$HOME"}, {"path", "$HOME/**"}};
constexpr Scope open_path_scope{open_path_allow, {}};

// Matched by glob after lower_scheme, so the schemes here must be written in lower case.
constexpr ScopeValue opener_urls[] = {
    {"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}};
constexpr Scope opener_global_scope{opener_urls, {}};

struct Table {
  std::vector<std::string> keys;  // own the "plugin:…|…" texts
  std::vector<Grant> grants;
};

// Built on the first call, which C++ makes safe across threads, and unchanged afterwards.
const Table& table() {
  static const Table t = [] {
    Table out;
    std::size_t count = 0;
    for (const Group& g : groups) count += g.commands.size();
    out.keys.reserve(count);
    std::vector<std::span<const GrantEntry>> entries;
    for (const Group& g : groups) {
      for (std::string_view c : g.commands) {
        out.keys.push_back(std::string(plugin_prefix) + std::string(g.plugin) + "|" + std::string(c));
        entries.push_back(g.entries);
      }
    }
    // A second pass, made when keys has stopped growing: each grant refers to the text of its key,
    // and a reallocation could move short strings. Entries pair with keys by index, so this also
    // has to come before the sort.
    for (std::size_t i = 0; i < out.keys.size(); ++i) out.grants.push_back({out.keys[i], entries[i]});
    // find_grant searches by halving and relies on this order.
    std::sort(out.grants.begin(), out.grants.end(), [](const Grant& a, const Grant& b) { return a.key < b.key; });
    return out;
  }();
  return t;
}

bool glob(std::string_view pattern, std::string_view text) {
  return ::fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0;
}

bool any_glob(std::span<const std::string_view> patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return glob(p, text); });
}

// A local entry needs a local origin; any other needs a non-local one whose URL fits a pattern.
// After that either the window or the webview label is enough. An empty pattern list matches
// nothing, so an entry with neither label list never applies.
bool entry_matches(const GrantEntry& e, const CallOrigin& origin) {
  if (e.context == ExecutionContext::Local) {
    if (!origin.local) return false;
  } else if (origin.local || !any_glob(e.urls, origin.url)) {
    return false;
  }
  return any_glob(e.windows, origin.window) || any_glob(e.webviews, origin.webview);
}

// "$APPDATA/…" and "$HOME/…" expanded; the folder made canonical when it exists.
std::optional<std::filesystem::path> expand(std::string_view pattern, const std::filesystem::path& app_data,
                                            const std::filesystem::path& home) {
  // Stays empty when no variable matched or when the matching folder is itself empty; a pattern
  // starting with "$" is then refused below.
  std::filesystem::path base;
  std::string_view rest;
  for (const auto& [name, folder] : {std::pair{std::string_view("$APPDATA"), &app_data},
                                     std::pair{std::string_view("$HOME"), &home}}) {
    // The name must end the pattern or be followed by a slash, so "$HOMEWORK/a" is not read as
    // "$HOME".
    if (pattern.starts_with(name) && (pattern.size() == name.size() || pattern[name.size()] == '/')) {
      base = *folder;
      rest = pattern.substr(name.size());
    }
  }
  if (base.empty()) {
    if (!pattern.starts_with('/')) return std::nullopt;
    base = "/";
    rest = pattern.substr(1);
  }
  std::error_code ec;
  // Only the base folder has its links resolved. If home is "/home/u", a link to "/data/u", then
  // "$HOME/Music" becomes "/data/u/Music".
  std::filesystem::path canonical = std::filesystem::canonical(base, ec);
  if (ec) canonical = base.lexically_normal();
  while (rest.starts_with('/')) rest.remove_prefix(1);
  // The leading slashes had to go first: appending an absolute path would replace the base instead
  // of extending it.
  if (!rest.empty()) canonical /= std::string(rest);
  return canonical;
}

bool path_matches(std::string_view pattern, const std::filesystem::path& path,
                  const std::filesystem::path& app_data, const std::filesystem::path& home) {
  const bool below = pattern.ends_with("/**");
  if (below) pattern.remove_suffix(3);
  const auto folder = expand(pattern, app_data, home);
  if (!folder) return false;
  if (below) return path != *folder && is_within(path, *folder);
  return path == *folder;
}

// Schemes ignore case but the rest of a URL may not, so only the part before the first colon
// changes: "TEL:Ab" becomes "tel:Ab". Without a colon the whole text is lowered.
std::string lower_scheme(std::string_view url) {
  std::string out(url);
  const auto colon = out.find(':');
  for (std::size_t i = 0; i < colon && i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

// The `field` members of `scopes`: some allowed pattern matches and no denied
// one does (a denied match wins).
template <class Match>
bool scopes_allow(std::span<const Scope* const> scopes, std::string_view field, Match matches) {
  // An allowed match does not end the search, since a later scope may still deny. With no scopes
  // at all the answer is no.
  bool allowed = false;
  for (const Scope* s : scopes) {
    // Null entries are skipped, so the result of global_scope can be put in the list unchecked.
    if (!s) continue;
    for (const ScopeValue& v : s->deny) {
      if (v.field == field && matches(v.pattern)) return false;
    }
    for (const ScopeValue& v : s->allow) {
      if (v.field == field && matches(v.pattern)) allowed = true;
    }
  }
  return allowed;
}

}  // namespace

std::span<const Grant> grant_table() {
  return table().grants;
}

// Returns a pointer into the static table, or null for an unknown key. The search stops at the
// first key not below the wanted one, so equality is tested too: "plugin:app|nam" lands on
// "plugin:app|name" and is rejected.
const Grant* find_grant(std::string_view key) {
  const auto& grants = table().grants;
  auto it = std::lower_bound(grants.begin(), grants.end(), key,
                             [](const Grant& g, std::string_view k) { return g.key < k; });
  return it != grants.end() && it->key == key ? &*it : nullptr;
}

// Each scope id used in a GrantEntry needs its case here; check_call leaves out an id that gives
// null, and the call then lacks that scope.
const Scope* command_scope(int id) {
  return id == 1 ? &open_path_scope : nullptr;
}

const Scope* global_scope(std::string_view plugin) {
  return plugin == "opener" ? &opener_global_scope : nullptr;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + platform::text::excerpt(key) + " not allowed by ACL";
}

// Both halves must be non-empty: "plugin:window|" and "plugin:|close" fail. Only the form is
// checked, not whether the command exists.
bool is_plugin_key(std::string_view name) {
  if (!name.starts_with(plugin_prefix)) return false;
  name.remove_prefix(plugin_prefix.size());
  const auto bar = name.find('|');
  return bar != std::string_view::npos && bar > 0 && bar + 1 < name.size();
}

// A malformed key, an unknown command and a wrong origin all fail with the same text, so the
// caller cannot tell which it was.
Result<GrantedCall> check_call(std::string_view key, const CallOrigin& origin) {
  const Grant* grant = is_plugin_key(key) ? find_grant(key) : nullptr;
  if (!grant) return fail(not_allowed_text(key));
  GrantedCall call;
  bool matched = false;
  // Goes through all entries even after a match, to gather the scopes of each one that applies.
  for (const GrantEntry& e : grant->entries) {
    if (!entry_matches(e, origin)) continue;
    matched = true;
    if (e.scope) {
      const Scope* s = command_scope(*e.scope);
      // Scopes are static objects, so comparing addresses is enough to keep each one once.
      if (s && std::find(call.scopes.begin(), call.scopes.end(), s) == call.scopes.end()) call.scopes.push_back(s);
    }
  }
  if (!matched) return fail(not_allowed_text(key));
  // The names are cut from the table's key, not from the argument, so views of them stay valid
  // after the caller's string is gone.
  std::string_view rest = grant->key.substr(plugin_prefix.size());
  const auto bar = rest.find('|');
  call.plugin = rest.substr(0, bar);
  call.command = rest.substr(bar + 1);
  call.global = global_scope(call.plugin);
  return call;
}

bool path_allowed(std::span<const Scope* const> scopes, const std::filesystem::path& path,
                  const std::filesystem::path& app_data, const std::filesystem::path& home) {
  // Scope values of another field are ignored, so path and URL scopes may share one list.
  return scopes_allow(scopes, "path",
                      [&](std::string_view pattern) { return path_matches(pattern, path, app_data, home); });
}

bool url_allowed(std::span<const Scope* const> scopes, std::string_view url) {
  const std::string text = lower_scheme(url);
  return scopes_allow(scopes, "url", [&](std::string_view pattern) { return glob(pattern, text); });
}

}  // namespace kal::platform::shell
