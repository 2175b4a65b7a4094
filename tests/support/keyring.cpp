/*
 * Runs a gnome-keyring-daemon of its own on a private bus and lets tests lock it, freeze it and
 * look into it. The constructor returns only once the daemon answers with a default collection, so
 * later calls find it ready. Questions to it go over a fresh D-Bus connection each time, while
 * secret-tool runs as a child with the same isolated environment. The daemon leads a process
 * group, and signals go to the whole group until the destructor ends it.
 */
#include "support/keyring.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>

#include "support/service.hpp"

namespace kal::test {
namespace fs = std::filesystem;
namespace {

// Also bounds a call made while the daemon is paused: it fails after 10 seconds instead of
// hanging.
constexpr int call_timeout_ms = 10000;

// A call on the private bus; the reply (unref it) or null.
GVariant* bus_call(const std::string& address, const char* method, GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    // The call further down would consume the floating arguments. On this path nothing does, so
    // they are sunk and released here.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  // Without auto start the bus does not launch a service itself while the daemon is still coming
  // up. A reply of another type than reply_type counts as an error and gives null.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                call_timeout_ms, nullptr, &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

// The object path the "default" alias names, or "" (also while the daemon is not up).
std::string default_collection(const std::string& address) {
  GVariant* reply = bus_call(address, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (!reply) return {};
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  // "/" is the service's answer for an alias that names nothing. The path points into the reply,
  // so it is copied before the unref.
  std::string out = path && std::string_view(path) != "/" ? path : "";
  g_variant_unref(reply);
  return out;
}

}  // namespace

Keyring::Keyring(const DbusDaemon& bus) : address_(bus.address()) {
  const fs::path home = dir_.path() / "home";
  const fs::path runtime = dir_.path() / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  env_ = isolated_env(home);
  set_env(env_, "XDG_RUNTIME_DIR", runtime.string());
  set_env(env_, "DBUS_SESSION_BUS_ADDRESS", address_);

  // --unlock reads the login password from standard input: an empty line
  // creates the collection with an empty password (end of file alone does not).
  const fs::path password = dir_.path() / "password";
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the daemon opens it.
  std::ofstream(password) << "\n";
  const fs::path log = dir_.path() / "keyring.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, password.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the open of descriptor 1, so that errors land in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_ = spawn_in_own_group(
      {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env_, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw std::runtime_error("gnome-keyring-daemon could not start");
  if (!wait_until([&] { return !default_collection(address_).empty(); })) {
    // A throwing constructor runs no destructor, so the daemon is killed and reaped here. The log
    // goes into the message.
    const std::string why = read_file(log);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("gnome-keyring-daemon gave no default collection: " + why);
  }
}

Keyring::~Keyring() {
  kill(-pid_, SIGCONT);  // a paused daemon ends on SIGTERM only once it runs
  kill(-pid_, SIGTERM);
  // waitpid gives 0 while the daemon still runs and its pid once it has ended and been reaped;
  // SIGKILL follows only if the wait runs out.
  if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  kill(-pid_, SIGKILL);  // whatever the group left behind
}

void Keyring::pause() const { kill(-pid_, SIGSTOP); }
void Keyring::resume() const { kill(-pid_, SIGCONT); }

void Keyring::lock() const {
  const std::string collection = default_collection(address_);
  const gchar* paths[] = {collection.c_str(), nullptr};
  GVariant* reply = bus_call(address_, "Lock", g_variant_new("(^ao)", paths), "(aoo)");
  if (!reply) throw std::runtime_error("the keyring did not lock");
  g_variant_unref(reply);
}

// Matches in unlocked collections come first, in locked ones second: a single match behind a lock
// gives {0, 1}. {-1, -1} means the call failed, as opposed to no match.
std::pair<int, int> Keyring::count_items(const std::map<std::string, std::string>& attributes) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  // g_variant_new takes over the builder's contents, so the builder needs no clearing.
  GVariant* reply = bus_call(address_, "SearchItems", g_variant_new("(a{ss})", &builder), "(aoao)");
  if (!reply) return {-1, -1};
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  std::pair<int, int> counts{static_cast<int>(g_variant_n_children(unlocked)),
                             static_cast<int>(g_variant_n_children(locked))};
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return counts;
}

// The input goes through one file that each call overwrites, so calls on the same Keyring must not
// overlap.
ProcessResult Keyring::secret_tool(const std::vector<std::string>& args, const std::string& input) const {
  const fs::path in = dir_.path() / "secret-tool-input";
  std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
  // The first word after the script becomes $0, here the input path, and the rest become "$@".
  // Arguments thus reach secret-tool without the shell parsing them, and exec makes the exit
  // status its own.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec /usr/bin/secret-tool \"$@\" < \"$0\"", in.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, env_);
}

}  // namespace kal::test
