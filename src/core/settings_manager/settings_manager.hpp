#pragma once
// The per-user file "$HOME/.kal-vestra/config.json": the volume to start with
// and the output device chosen last. Blocking; any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::core::settings_manager {

struct Config {
  std::uint8_t volume_initial = 50;           // percent; the reader caps it at 100
  std::optional<std::string> device_default;  // none: the system's default output
  bool operator==(const Config&) const = default;
};

// What update_config does when the file cannot be opened (content that does
// not parse already loads as the defaults).
enum class OnLoadError {
  keep_file,            // fail with the load error and write nothing
  start_from_defaults,  // apply the change to the defaults and save them
};

struct SettingsManager {
  // $HOME (else $USERPROFILE, else "") / ".kal-vestra" / "config.json". Creates
  // the folder (this one level, mode 0777 before the umask) when it is not a
  // directory; a failure to do so is ignored. Never fails.
  static std::filesystem::path get_config_file();

  // The file's record. No file: the defaults, silently. A file that cannot be
  // opened (permissions, a directory or another non-regular file in its
  // place): the system's text. Content that cannot be read or parsed logs
  // "Config illisible (<path>) : <message> — valeurs par défaut" at warning
  // level and gives the defaults. Takes no lock: saves replace the file whole.
  static Result<Config> load_config();

  // Writes the record as one JSON line to a temporary file beside the target
  // (the end of a symbolic-link chain, so the link stays), syncs it and
  // renames it over the file; the file's permissions are kept. Serialised
  // with update_config by one process-wide mutex. Error: the system's text.
  static Result<void> save_config(const Config& config);

  // Load, change, save as one step under the same mutex, so concurrent
  // updates each keep their change. `mutate` runs under the mutex and must not
  // call save_config or update_config. Gives the record saved; errors: the
  // load error (OnLoadError::keep_file) or the save error.
  static Result<Config> update_config(const std::function<void(Config&)>& mutate, OnLoadError on_load_error);
};

// The content rules of the file: an object whose "volume_initial" is an
// integer 0…255 and whose "device_default", when present, is a string or
// null, neither of them given twice, other members ignored; or the array
// [volume, device]. Error: the parser's message.
Result<Config> parse_config(std::string_view text);

// The one line the program writes, e.g. {"volume_initial":50,"device_default":null}.
// Error: the serialiser's message (a device name that is not UTF-8).
Result<std::string> config_json(const Config& config);

}  // namespace kal::core::settings_manager
