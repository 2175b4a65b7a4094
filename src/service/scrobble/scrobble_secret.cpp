/*
 * Turns a credential into a form fit for a database column and back, using either a keyring item
 * or encryption under a local key file. Protecting tries the keyring first and then the file;
 * revealing goes by the prefix of the stored text, so both forms can exist side by side. The first
 * encryption creates the key file, while decryption only reads it.
 */
#include "service/scrobble/scrobble_secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "platform/paths/paths.hpp"
#include "platform/random/uuid.hpp"
#include "service/credentials/credentials.hpp"
#include "service/scrobble/sealed.hpp"

namespace kal::service::scrobble_secret {
namespace {

constexpr std::string_view keyring_prefix = "secret:v1:";
constexpr std::size_t key_size = 32;
using Key = sealed::Key;

std::mutex key_mutex;  // one creator of the key file in this process

std::string unavailable(std::string_view why) { return fmt::format("unavailable: {}", why); }

// Profile 3, service lastfm and column token give those three joined by the control character
// 0x1f. Changing this layout would make every value already encrypted impossible to open.
std::string associated(const Slot& slot) {
  return fmt::format("{}\x1f{}\x1f{}", slot.profile, slot.service, slot.column);
}

// Exactly key_size bytes read from the file, or nothing.
std::optional<Key> read_key(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail when the key file's own name is a symbolic link.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Key key;
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until 32 have arrived or the file
  // ends.
  while (got < key_size) {
    ssize_t n = ::read(fd, key.data() + got, key_size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  char extra;
  // Tries for one byte more: a 33-byte file is refused instead of being cut to 32.
  bool longer = ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != key_size || longer) return std::nullopt;
  return key;
}

// The key, made on first use: written whole to a private temporary file,
// then linked into place, so no reader ever sees half a key.
Result<Key> existing_or_new_key() {
  const std::filesystem::path file = key_file();
  std::lock_guard lock(key_mutex);
  // Read again under the lock, so a thread that waited finds the key the first one made.
  if (auto key = read_key(file)) return *key;
  if (auto ec = platform::paths::create_private_dirs(file.parent_path()); ec) {
    return fail(unavailable("cannot create the key folder: " + ec.message()));
  }
  Key key;
  platform::random::fill_random(key);
  const std::filesystem::path temp = file.string() + "." + platform::random::uuid_v4() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(unavailable("cannot write the key file"));
  // The data is synced before the link gives it its final name; a short write counts as failure.
  bool written = ::write(fd, key.data(), key_size) == static_cast<ssize_t>(key_size) && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a rename, link fails when the name exists, so a key already there is never replaced and
  // the values under it stay readable.
  bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
  ::unlink(temp.c_str());
  if (linked) return key;
  // Another process made it first: use theirs.
  if (auto theirs = read_key(file)) return *theirs;
  return fail(unavailable("cannot write the key file"));
}

Result<std::string> encrypt(const Slot& slot, std::string_view clear) {
  auto key = existing_or_new_key();
  if (!key) return fail(std::move(key.error()));
  auto form = sealed::seal(*key, associated(slot), clear);
  if (!form) return fail(unavailable("encryption failed"));
  return std::move(*form);
}

Result<std::string> decrypt(const Slot& slot, std::string_view stored) {
  // A missing key is an error here and not a reason to create one, as a new key could not open
  // older values.
  auto key = read_key(key_file());
  if (!key) return fail(unavailable("the key file is missing"));
  auto clear = sealed::unseal(*key, associated(slot), stored);
  if (!clear) return fail(unavailable("the encrypted value does not open"));
  return std::move(*clear);
}

}  // namespace

std::filesystem::path key_file() { return platform::paths::app_data_dir() / "keys" / "scrobble.key"; }

bool is_protected(std::string_view stored) noexcept {
  return stored.starts_with(keyring_prefix) || stored.starts_with(sealed::prefix);
}

Result<std::string> protect(const Slot& slot, std::string_view clear) {
  if (credentials::available()) {
    // 16 random bytes become a reference of 32 hex digits. Each call makes a new one, so a
    // replaced credential's old item stays until the caller forgets it.
    std::array<std::uint8_t, 16> raw;
    platform::random::fill_random(raw);
    std::string reference;
    for (std::uint8_t b : raw) reference += fmt::format("{:02x}", b);
    if (credentials::store(keyring_kind, reference, clear)) return std::string(keyring_prefix) + reference;
  }
  return encrypt(slot, clear);
}

Result<std::string> reveal(const Slot& slot, std::string_view stored) {
  if (stored.starts_with(keyring_prefix)) {
    // The slot plays no part in this form; the reference alone finds the item.
    auto found = credentials::lookup(keyring_kind, stored.substr(keyring_prefix.size()));
    if (!found) return fail(unavailable(found.error()));
    if (!*found) return fail(unavailable("the keyring item is gone"));
    return std::move(**found);
  }
  if (stored.starts_with(sealed::prefix)) return decrypt(slot, stored);
  return std::string(stored);
}

void forget(std::string_view stored) {
  if (stored.starts_with(keyring_prefix)) (void)credentials::clear(keyring_kind, stored.substr(keyring_prefix.size()));
}

}  // namespace kal::service::scrobble_secret
