// The opener plug-in: addresses and folders handed to the desktop's default
// handlers, files shown in the file manager. Within the scopes of the grant:
// URLs by the plug-in's URL patterns, paths by the command's path scope.
// open_path opens folders only: with "$HOME/**" in scope a page script could
// otherwise start any file's handler; files are revealed instead.
#include <filesystem>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/plugin_text.hpp"
#include "platform/shell/plugins.hpp"

namespace kal::platform::shell::plugins {
namespace {
namespace fs = std::filesystem;

// After this long without an answer ShowItems counts as failed, and the parent folder is opened
// instead.
constexpr int file_manager_timeout_ms = 5000;

// Joins the command's scopes with the plug-in's global one. URL and path scopes may share the
// list, as url_allowed reads only "url" members and path_allowed only "path" members. The pointers
// are borrowed.
std::vector<const Scope*> scopes_of(const Call& call) {
  std::vector<const Scope*> out = call.grant.scopes;
  if (call.grant.global) out.push_back(call.grant.global);
  return out;
}

std::string with_suffix(const std::optional<std::string>& with) {
  return with ? " with " + *with : "";
}

// Answers the call once the desktop has started the handler.
void launch(Call& call, const std::string& uri) {
  // The call must outlive this function, so it moves to the heap and the callback deletes it. The
  // caller's call is moved from afterwards and must not be answered again.
  auto* pending = new Call(std::move(call));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Call*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          pending->ok();
        } else {
          pending->error(error ? error->message : "the desktop has no handler for it");
          g_clear_error(&error);
        }
        delete pending;
      },
      pending);
}

std::string file_uri(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

// {url, with?}
void open_url(Call& call) {
  auto url = call.text("url");
  if (!url) return call.error(std::move(url.error()));
  auto with = call.optional_text("with");
  if (!with) return call.error(std::move(with.error()));
  const auto scopes = scopes_of(call);
  // The scope is checked before `with` is turned down, so a URL outside the scope gets the refusal
  // whether or not a program was named.
  if (has_control_character(*url) || !url_allowed(scopes, *url)) {
    return call.error("Not allowed to open url " + *url + with_suffix(*with));
  }
  if (*with) return call.error(not_supported_text("plugin:opener|open_url") + " with a chosen program");
  // The query and fragment stay out of the log: "x:page?a=1#b" is logged as "x:page". Without
  // either, find_first_of gives npos and the whole URL is logged.
  log::info("opening {} with the desktop's handler", url->substr(0, url->find_first_of("?#")));
  launch(call, *url);
}

// {path, with?}: a folder inside the scope.
void open_path(Call& call) {
  auto text = call.text("path");
  if (!text) return call.error(std::move(text.error()));
  auto with = call.optional_text("with");
  if (!with) return call.error(std::move(with.error()));
  // One text for malformed paths and for paths outside the scope.
  const std::string refused = "Not allowed to open path " + *text + with_suffix(*with);
  if (text->empty() || text->front() != '/' || has_control_character(*text)) return call.error(refused);
  std::error_code ec;
  // Links are resolved before the scope check: a link inside the home folder that leads to "/etc"
  // is judged as "/etc". The resolved path, not the caller's text, is what gets opened.
  fs::path path = fs::canonical(fs::path(*text), ec);
  // A path that cannot be resolved, such as a missing one, is only folded as text, "/a/b/../c" to
  // "/a/c", and then goes through the same checks.
  if (ec) path = fs::path(*text).lexically_normal();
  if (!path_allowed(scopes_of(call), path, paths::app_data_dir(), call.impl->options.home_dir)) return call.error(refused);
  if (*with) return call.error(not_supported_text("plugin:opener|open_path") + " with a chosen program");
  // Comes after the scope check, so this text is given only for paths inside the scope.
  if (!fs::is_directory(path, ec)) return call.error("Only folders can be opened: " + *text);
  launch(call, file_uri(path));
}

// Carries the call through the bus callbacks. `paths` is not empty when the lookup of the bus
// starts, which open_parent relies on.
struct Reveal {
  Call call;
  std::vector<fs::path> paths;
};

// No file manager answered: the folder of the first item is opened instead.
void open_parent(Reveal* reveal) {
  const fs::path& first = reveal->paths.front();
  std::error_code ec;
  const fs::path folder = fs::is_directory(first, ec) ? first : first.parent_path();
  // Moves the call out of reveal; the caller still owns and deletes the rest.
  launch(reveal->call, file_uri(folder));
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reveal = static_cast<Reveal*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer) {
    g_variant_unref(answer);
    reveal->call.ok();
  } else {
    // Any failure lands here, a timeout or a missing service included, and the call is then
    // answered by launch.
    log::debug("no file manager showed the items ({}); opening their folder", error ? error->message : "?");
    g_clear_error(&error);
    open_parent(reveal);
  }
  delete reveal;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* reveal = static_cast<Reveal*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);
    open_parent(reveal);
    delete reveal;
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const fs::path& p : reveal->paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  // "(ass)" is the list of URIs followed by a startup id, left empty. No reply type is given, so
  // any reply counts as success.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, nullptr, on_shown, reveal);
  // The call in progress holds its own reference to the connection.
  g_object_unref(bus);
}

// {path} or {paths: [...]}: existing absolute paths, shown selected in the
// file manager.
void reveal_item_in_dir(Call& call) {
  std::vector<std::string> texts;
  auto single = call.member("path", false);
  auto many = call.member("paths", false);
  if (!single) return call.error(std::move(single.error()));
  if (!many) return call.error(std::move(many.error()));
  // `path` and `paths` may come together; the single path goes first and so decides which folder
  // the fallback opens.
  if (*single) {
    if (!(*single)->is_string()) return call.error(call.invalid("path", "expected a string"));
    texts.push_back((*single)->get<std::string>());
  }
  if (*many) {
    if (!(*many)->is_array()) return call.error(call.invalid("paths", "expected a sequence of strings"));
    for (const Json& p : **many) {
      if (!p.is_string()) return call.error(call.invalid("paths", "expected a sequence of strings"));
      texts.push_back(p.get<std::string>());
    }
  }
  if (texts.empty()) return call.error(call.invalid("path", "command reveal_item_in_dir missing required key path"));
  auto* reveal = new Reveal{std::move(call), {}};
  for (const std::string& t : texts) {
    std::error_code ec;
    // canonical fails for a path that does not exist. A relative path or one with control
    // characters becomes an empty path and is refused the same way.
    fs::path p = t.starts_with('/') && !has_control_character(t) ? fs::canonical(fs::path(t), ec) : fs::path();
    if (p.empty() || ec) {
      // One bad path fails the whole call before anything is shown. The call already lives in
      // reveal, so it is answered there.
      reveal->call.error("No such file: " + t);
      delete reveal;
      return;
    }
    reveal->paths.push_back(std::move(p));
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, reveal);
}

constexpr Command commands[] = {
    {"plugin:opener|open_path", open_path},
    {"plugin:opener|open_url", open_url},
    {"plugin:opener|reveal_item_in_dir", reveal_item_in_dir},
};

}  // namespace

std::span<const Command> opener_commands() {
  return commands;
}

}  // namespace kal::platform::shell::plugins
