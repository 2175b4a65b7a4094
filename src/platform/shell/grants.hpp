#pragma once
// The grant of the shell's plug-in commands ("plugin:<plugin>|<command>"):
// which calls the page may make, from where, and the scopes they get. Data
// fixed at build time; no GTK. Program commands (no "plugin:" prefix) are not
// subject to it.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace kal::platform::shell {

inline constexpr std::string_view plugin_prefix = "plugin:";

enum class ExecutionContext {
  Local,   // a page served from the embedded files
  Remote,  // a page from elsewhere, matched by URL pattern
};

struct GrantEntry {
  ExecutionContext context = ExecutionContext::Local;
  std::span<const std::string_view> urls;      // Remote only: URL glob patterns
  std::span<const std::string_view> windows;   // glob patterns on the window's label
  std::span<const std::string_view> webviews;  // glob patterns on the webview's label
  std::optional<int> scope;                    // id of a command scope
};

struct Grant {
  std::string_view key;                // "plugin:window|start_dragging"
  std::span<const GrantEntry> entries;  // equal entries repeat: one match is enough
};

// One member of a scope object, such as {"path": "$HOME/**"}.
struct ScopeValue {
  std::string_view field;  // "path" or "url"
  std::string_view pattern;
};

struct Scope {
  std::span<const ScopeValue> allow;
  std::span<const ScopeValue> deny;
};

// Every granted command, sorted by key.
std::span<const Grant> grant_table();
// The entries of `key`; null when the command is not granted.
const Grant* find_grant(std::string_view key);
// Command scope by id; null for an unknown id.
const Scope* command_scope(int id);
// Global scope of a plug-in; null when it has none.
const Scope* global_scope(std::string_view plugin);

// Where a call comes from.
struct CallOrigin {
  bool local = false;   // the page is ours (application scheme)
  std::string url;      // the page's URL
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling webview
};

// What a granted call receives.
struct GrantedCall {
  std::string_view plugin;   // "opener"
  std::string_view command;  // "open_path"
  std::vector<const Scope*> scopes;  // command scopes of the matching entries
  const Scope* global = nullptr;     // the plug-in's global scope
};

// "Command {key} not allowed by ACL"
std::string not_allowed_text(std::string_view key);

// True for a key of the form "plugin:<plugin>|<command>".
bool is_plugin_key(std::string_view name);

// Checks one call: the key must be granted and one of its entries must match
// the origin (execution context) and the calling window or webview. Fails
// with not_allowed_text(key).
Result<GrantedCall> check_call(std::string_view key, const CallOrigin& origin);

// Path scope check over the allowed and denied patterns of `scopes` ("path"
// members). $APPDATA and $HOME are replaced by the given folders; "X/**"
// matches every path below X, any other pattern only X itself. `path` must be
// canonical; a denied match wins.
bool path_allowed(std::span<const Scope* const> scopes, const std::filesystem::path& path,
                  const std::filesystem::path& app_data, const std::filesystem::path& home);

// URL scope check over the "url" members of `scopes`: glob patterns ("*"
// matches anything), the scheme compared without regard to case.
bool url_allowed(std::span<const Scope* const> scopes, std::string_view url);

}  // namespace kal::platform::shell
