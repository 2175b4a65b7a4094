/*
 * Loads and saves the small JSON settings record. Loading goes from get_config_file through
 * read_config_file to parse_config and keeps three outcomes apart: no file, unusable content, and
 * a file that could not be opened. Saving goes through save_locked, which serialises first,
 * follows symbolic links to the real file, replaces that file atomically and then syncs its
 * folder. Both saving entry points hold one mutex; load_config takes none, since update_config
 * calls it while already holding that mutex.
 */
#include "core/settings_manager/settings_manager.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <span>
#include <system_error>

#include "helper/files/atomic_write.hpp"
#include "helper/files/fd.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"

namespace kal::core::settings_manager {
namespace fs = std::filesystem;
namespace json = platform::json;
using json::Json;

namespace {

constexpr std::string_view volume_key = "volume_initial";
constexpr std::string_view device_key = "device_default";
constexpr std::string_view config_keys[] = {volume_key, device_key};
// The file holds two values; anything this large is not ours.
constexpr std::size_t max_config_bytes = 64 * 1024;
// Bounds the walk in write_target: two links that point at each other end in ELOOP instead of
// looping for ever.
constexpr int max_link_hops = 40;

std::mutex& config_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

Result<Config> config_from(const Json& volume, const Json* device) {
  Config config;
  auto v = json::read<std::uint8_t>(volume);
  if (!v) return fail(std::move(v.error()));
  config.volume_initial = *v;
  if (device != nullptr) {
    auto d = json::read<std::optional<std::string>>(*device);
    if (!d) return fail(std::move(d.error()));
    config.device_default = std::move(*d);
  }
  return config;
}

// What reading the file gave: nothing there, content, or content that could
// not be read whole (with the reason).
struct FileContent {
  bool missing = false;
  std::string text;
  std::optional<std::string> unreadable;
};

using helper::files::Fd;

// O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
Result<FileContent> read_config_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // ENOENT also covers a missing folder. Other open errors stay failures, which lets
    // update_config with keep_file stop before it writes.
    if (errno == ENOENT) return FileContent{true, {}, {}};
    return fail(error_text(errno));
  }
  Fd file(fd);
  struct stat st {};
  // Asks the open descriptor, not the path, so the type checked belongs to the very file that is
  // read below, even if the path is replaced meanwhile.
  if (::fstat(file.get(), &st) != 0) return fail(error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file"));

  FileContent content;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      content.unreadable = error_text(errno);
      return content;
    }
    if (n == 0) break;
    content.text.append(buffer, static_cast<std::size_t>(n));
    // Tested after each append, so a file of exactly 65536 bytes passes, and the text never grows
    // beyond 65536 + 8192 bytes before the loop gives up.
    if (content.text.size() > max_config_bytes) {
      content.unreadable = fmt::format("file larger than {} bytes", max_config_bytes);
      return content;
    }
  }
  return content;
}

// The end of the chain of symbolic links starting at `path` (the path itself
// when it is no link or does not exist).
Result<fs::path> write_target(fs::path path) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // A path that does not exist ends the walk as well, so for a dangling link the save creates
    // the file the link names.
    if (ec || !fs::is_symlink(status)) return path;
    fs::path link = fs::read_symlink(path, ec);
    if (ec) return fail(ec.message());
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return fail(error_text(ELOOP));
}

// Makes the rename durable; a failure only loses that guarantee.
void sync_folder(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The caller must hold config_mutex. The text is built before the disk is touched, so a record
// that cannot be serialised leaves the old file as it was.
Result<void> save_locked(const Config& config) {
  auto text = config_json(config);
  if (!text) return fail(std::move(text.error()));
  auto target = write_target(SettingsManager::get_config_file());
  if (!target) return fail(std::move(target.error()));

  struct stat before {};
  // Taken before the write, because afterwards the path names the new file and the old mode is
  // gone.
  const bool had_file = ::stat(target->c_str(), &before) == 0 && S_ISREG(before.st_mode);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
  auto written = helper::files::write_file_atomic(*target, std::span(bytes, text->size()),
                                                  helper::files::Existing::replace);
  if (!written) return fail(std::move(written.error().message));
  if (had_file) {
    // The new file was made with the default mode; keep the one the user had.
    struct stat after {};
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
    // bits.
    const mode_t wanted = before.st_mode & 07777;
    if (::stat(target->c_str(), &after) == 0 && (after.st_mode & 07777) != wanted)
      ::chmod(target->c_str(), wanted);
  }
  sync_folder(*target);
  return {};
}

}  // namespace

Result<Config> parse_config(std::string_view text) {
  // A second "volume_initial" or "device_default" in the outer object is
  // refused; other repeats are left alone (those members are ignored anyway).
  auto parsed = json::parse(text, config_keys);
  if (!parsed) return fail(std::move(parsed.error()));
  const Json& root = *parsed;
  // The array form is positional: [30, null] gives volume 30 and no device. Both elements must be
  // present, even when the device is null.
  if (root.is_array()) {
    if (root.size() != 2)
      return fail(fmt::format("invalid length {}, expected struct Config with 2 elements", root.size()));
    return config_from(root[0], &root[1]);
  }
  if (!root.is_object()) return fail(json::invalid_type(root, "struct Config"));
  // Members in document order, so the first faulty one is reported.
  Config config;
  // The default record already has a volume of 50, so the value alone cannot tell an absent member
  // from a given one.
  bool has_volume = false;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() == volume_key) {
      auto v = json::read<std::uint8_t>(*it);
      if (!v) return fail(std::move(v.error()));
      config.volume_initial = *v;
      has_volume = true;
    } else if (it.key() == device_key) {
      auto d = json::read<std::optional<std::string>>(*it);
      if (!d) return fail(std::move(d.error()));
      config.device_default = std::move(*d);
    }
  }
  if (!has_volume) return fail(json::missing_field(volume_key));
  return config;
}

Result<std::string> config_json(const Config& config) {
  Json out = Json::object();
  out[std::string(volume_key)] = config.volume_initial;
  out[std::string(device_key)] = config.device_default;
  return json::dump(out);
}

fs::path SettingsManager::get_config_file() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  // With neither variable set, the path is relative, and the folder is looked for in the current
  // directory.
  const fs::path folder = fs::path(home != nullptr ? home : "") / ".kal-vestra";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) ::mkdir(folder.c_str(), 0777);
  return folder / "config.json";
}

Result<Config> SettingsManager::load_config() {
  const fs::path path = get_config_file();
  auto content = read_config_file(path);
  if (!content) return fail(std::move(content.error()));
  if (content->missing) return Config{};
  // Unreadable and unparsable content share the warning below and load as defaults. A failure
  // therefore leaves load_config only when read_config_file itself fails, and update_config goes
  // on to write over such content even with keep_file.
  Result<Config> config = content->unreadable ? Result<Config>(fail(std::move(*content->unreadable)))
                                              : parse_config(content->text);
  if (!config) {
    log::warn("Config illisible ({}) : {} — valeurs par défaut", path.string(), config.error());
    return Config{};
  }
  return config;
}

Result<void> SettingsManager::save_config(const Config& config) {
  std::lock_guard lock(config_mutex());
  return save_locked(config);
}

Result<Config> SettingsManager::update_config(const std::function<void(Config&)>& mutate,
                                              OnLoadError on_load_error) {
  std::lock_guard lock(config_mutex());
  auto loaded = load_config();
  if (!loaded && on_load_error == OnLoadError::keep_file) return fail(std::move(loaded.error()));
  // A failed load gets this far only with start_from_defaults.
  Config config = loaded ? std::move(*loaded) : Config{};
  mutate(config);
  if (auto saved = save_locked(config); !saved) return fail(std::move(saved.error()));
  return config;
}

}  // namespace kal::core::settings_manager
