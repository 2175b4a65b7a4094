/*
 * Asks a server for a newer version and replaces the program's file with it. check() stores an
 * offer whose signature text names our key and that version; download_and_install() takes the
 * stored offer and streams it into a temporary file beside the program, which is renamed over it
 * only after its contents pass the signature. The mutex guards the stored offer and the installing
 * flag and is not held during network or disk work. A failed step returns an error and leaves the
 * program file as it was.
 */
#include "core/updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/updater/minisign.hpp"
#include "platform/curl/client.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/log/log.hpp"
#include "platform/random/uuid.hpp"

namespace kal::core::updater {
namespace {

namespace curl = platform::curl;
using namespace std::chrono_literals;

constexpr std::size_t description_cap = 1024 * 1024;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string errno_text() { return std::strerror(errno); }

Result<curl::Client> client_for(const Settings& s) {
  curl::ClientOptions options = curl::program_client_options();
  options.ca_file = s.ca_file;
  options.body_cap = s.cap;
  options.total_timeout = s.download_timeout;
  return curl::Client::make(std::move(options));
}

Result<std::filesystem::path> program_file(const Settings& s) {
  std::error_code ec;
  // canonical() resolves symbolic links, so the later rename replaces the real file and not a link
  // to it. With no program set, /proc/self/exe names the running one.
  auto path = std::filesystem::canonical(s.program.empty() ? std::filesystem::path("/proc/self/exe") : s.program, ec);
  if (ec) return fail("fichier du programme introuvable : " + ec.message());
  return path;
}

// The user owns the program and may write it and its folder.
Result<void> replaceable(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("fichier du programme introuvable");
  // Replacing by rename needs write and search permission on the folder. Owner and write
  // permission of the file are checked on top, so another user's program is refused even in a
  // writable folder.
  if (st.st_uid != ::geteuid() || ::access(program.c_str(), W_OK) != 0 ||
      ::access(program.parent_path().c_str(), W_OK | X_OK) != 0) {
    return fail(std::string(system_install));
  }
  return {};
}

// The signature file itself: our key, "version:" + the offered version in
// its trusted comment. The file is checked against it after the download.
Result<Signature> acceptable_signature(const Settings& s, const Release& r, const PublicKey& key) {
  // check() runs this before storing an offer, install() again before downloading. It reads only
  // the signature's text; the cryptographic check waits until the file is there.
  auto sig = parse_signature(r.signature);
  if (!sig) return fail(std::move(sig.error()));
  if (sig->key_id != key.key_id) return fail("signature d'une autre clé");
  if (!comment_names_version(sig->trusted_comment, r.version_text)) {
    return fail("la signature ne nomme pas la version " + r.version_text);
  }
  // An equal or older version is refused whatever its signature, so an offer is never a downgrade.
  if (!newer(r.version, s.current)) return fail("version " + r.version_text + " non plus récente");
  return sig;
}

// Owns the descriptor and name of the download until it is installed. install() calls create,
// write, sync, verify, seal and rename_over in that order; an early return lets the destructor
// close and delete the file.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Result<void> create(const std::filesystem::path& beside) {
    for (int tries = 0; tries < 8; ++tries) {
      auto name = "." + beside.filename().string() + ".update-" + platform::random::uuid_v4().substr(0, 8);
      // In the program's own folder, so the rename stays within one file system and swaps the file
      // in one step.
      auto path = beside.parent_path() / name;
      // O_EXCL refuses a name that already exists, the one error that is retried, with a new name
      // each time. Until seal() the file is its owner's alone and not executable.
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        path_ = std::move(path);
        return {};
      }
      if (errno != EEXIST) return fail("fichier temporaire impossible : " + errno_text());
    }
    return fail("fichier temporaire impossible");
  }
  Result<void> write(std::string_view bytes) {
    while (!bytes.empty()) {
      // write() may take fewer bytes than given; the rest goes out in the next round.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("écriture impossible : " + errno_text());
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Result<void> sync() {
    if (::fsync(fd_) != 0) return fail("écriture impossible : " + errno_text());
    return {};
  }
  // Checked through the descriptor written, never the name.
  Result<void> verify(const PublicKey& key, const Signature& sig) const { return verify_fd(key, sig, fd_); }
  // Only once verified: executable, closed.
  Result<void> seal() {
    if (::fchmod(fd_, 0755) != 0) return fail("écriture impossible : " + errno_text());
    // fd_ is cleared before the close, so the destructor cannot close the same number again, even
    // when close() reports an error.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("écriture impossible : " + errno_text());
    return {};
  }
  // Renamed over `target`; the file is no longer ours to delete.
  Result<void> rename_over(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail("remplacement impossible : " + errno_text());
    path_.clear();
    // Syncing the folder makes the rename itself last through a power cut. A failure here is
    // ignored, as the new file is already in place.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

std::string transfer_text(const curl::TransferError& e) {
  if (e.cause == curl::Cause::cap) return "mise à jour trop volumineuse";
  if (e.stage == curl::Stage::body) return "téléchargement interrompu : " + e.text;
  return "serveur de mises à jour injoignable : " + e.text;
}

}  // namespace

Settings settings_from(std::string endpoint, std::string pubkey, SemVer current) {
  Settings s;
  s.endpoint = std::move(endpoint);
  s.pubkey = std::move(pubkey);
  s.current = current;
#if defined(__aarch64__)
  s.target = "linux-aarch64";
#endif
  // The overrides count only while KALVESTRA_AUTOMATION is exactly "1"; an unset or empty variable
  // keeps the value already set.
  if (env("KALVESTRA_AUTOMATION") == "1") {
    if (auto v = env("KALVESTRA_UPDATE_ENDPOINT"); !v.empty()) s.endpoint = v;
    if (auto v = env("KALVESTRA_UPDATE_PUBKEY"); !v.empty()) s.pubkey = v;
    if (auto v = env("KALVESTRA_UPDATE_CA"); !v.empty()) s.ca_file = v;
  }
  return s;
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

Result<std::optional<Release>> Updater::check(std::chrono::milliseconds timeout) {
  if (settings_.endpoint.empty() || settings_.pubkey.empty()) return fail(std::string(not_configured));
  const std::string url = fill_endpoint(settings_.endpoint, settings_.target, version_text(settings_.current));
  if (!url.starts_with("https://")) return fail("serveur de mises à jour non https");
  auto key = parse_public_key_base64(settings_.pubkey);
  if (!key) return fail(std::move(key.error()));
  auto client = client_for(settings_);
  if (!client) return fail(std::move(client.error()));
  curl::Request request;
  request.url = url;
  request.timeout = timeout;
  request.body_cap = description_cap;
  auto response = client->send(request);
  if (!response) return fail(transfer_text(response.error()));
  if (!response->url.starts_with("https://")) return fail("serveur de mises à jour non https");
  if (response->status == 204) {
    // No update: an offer stored by an earlier check is dropped. The error returns leave it in
    // place.
    std::lock_guard lock(mutex_);
    pending_.reset();
    return std::optional<Release>();
  }
  if (response->status != 200) return fail("serveur de mises à jour : statut " + std::to_string(response->status));
  auto release = parse_release(response->body);
  if (!release) return fail(std::move(release.error()));
  auto sig = acceptable_signature(settings_, *release, *key);
  if (!sig) return fail(std::move(sig.error()));
  std::lock_guard lock(mutex_);
  pending_ = *release;
  return std::optional<Release>(std::move(*release));
}

Result<void> Updater::download_and_install(const std::function<void(const DownloadEvent&)>& on_event) {
  std::optional<Release> release;
  {
    // The offer is copied under the lock, which is then released, so a check() can run during a
    // long install. installing_ turns away a second install meanwhile.
    std::lock_guard lock(mutex_);
    if (installing_) return fail("mise à jour déjà en cours");
    if (!pending_) return fail("aucune mise à jour à installer");
    release = pending_;
    installing_ = true;
  }
  auto done = install(*release, on_event);
  std::lock_guard lock(mutex_);
  installing_ = false;
  // A failed install keeps the offer, so it can be tried again without a new check.
  if (done) pending_.reset();
  return done;
}

Result<void> Updater::install(const Release& release, const std::function<void(const DownloadEvent&)>& on_event) {
  if (settings_.endpoint.empty() || settings_.pubkey.empty()) return fail(std::string(not_configured));
  auto key = parse_public_key_base64(settings_.pubkey);
  if (!key) return fail(std::move(key.error()));
  auto sig = acceptable_signature(settings_, release, *key);
  if (!sig) return fail(std::move(sig.error()));
  auto program = program_file(settings_);
  if (!program) return fail(std::move(program.error()));
  if (auto ok = replaceable(*program); !ok) return ok;
  auto client = client_for(settings_);
  if (!client) return fail(std::move(client.error()));

  TempFile temp;
  if (auto ok = temp.create(*program); !ok) return ok;
  curl::Request request;
  request.url = release.url;
  request.timeout = settings_.download_timeout;
  curl::Stream stream = client->open(std::move(request));
  std::optional<curl::Head> head;
  // An empty result is no error: the loop waits again until a head or an error comes.
  while (!head) {
    auto got = stream.head(1s);
    if (!got) return fail(transfer_text(got.error()));
    head = std::move(*got);
  }
  if (!head->url.starts_with("https://")) return fail("téléchargement non https");
  if (head->status != 200) return fail("téléchargement : statut " + std::to_string(head->status));
  // A declared length above the cap ends the download before a byte is written; the running count
  // below covers a length that is absent or too low.
  if (head->length && *head->length > settings_.cap) return fail("mise à jour trop volumineuse");
  on_event({DownloadEvent::Kind::started, head->length});
  std::uint64_t received = 0;
  for (;;) {
    auto next = stream.next(1s);
    if (!next) return fail(transfer_text(next.error()));
    if (next->got == curl::Stream::Got::end) break;
    if (next->got == curl::Stream::Got::idle) continue;
    received += next->bytes.size();
    if (received > settings_.cap) return fail("mise à jour trop volumineuse");
    if (auto ok = temp.write(next->bytes); !ok) return ok;
    // Carries the size of this piece, not the running total.
    on_event({DownloadEvent::Kind::progress, next->bytes.size()});
  }
  // If 1000 bytes were declared and 900 came, it stops here. Without a declared length, a short
  // file is left for the signature check to refuse.
  if (head->length && received != *head->length) return fail("téléchargement interrompu");
  on_event({DownloadEvent::Kind::finished, std::nullopt});
  if (auto ok = temp.sync(); !ok) return ok;
  // Comes before seal() and the rename, so contents that fail are neither made executable nor put
  // in place.
  if (auto ok = temp.verify(*key, *sig); !ok) {
    log::warn("mise à jour {} refusée : {}", release.version_text, ok.error());
    return fail("mise à jour refusée : " + ok.error());
  }
  if (auto ok = temp.seal(); !ok) return ok;
  if (auto ok = temp.rename_over(*program); !ok) return ok;
  log::info("mise à jour {} installée dans {}", release.version_text, program->string());
  return {};
}

}  // namespace kal::core::updater
