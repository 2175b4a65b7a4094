/*
 * Downloads a picture, checks that it can be prepared for embedding, and keeps the downloaded
 * bytes as a file whose name is derived from the URL. The hash and the extension sniffing serve
 * that name, and private_temp_dir supplies the folder. The steps run from cheap refusals to side
 * effects: nothing is written until the status, the body and the preparation have all passed. The
 * functions share no state in memory; what they share is the folder on disk.
 */
#include "commands/tags/image_download_command.hpp"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/audio_metadata/data_url.hpp"
#include "core/audio_metadata/injector/image_prep.hpp"
#include "core/audio_metadata/path_name.hpp"
#include "core/tag_edit/image_views.hpp"
#include "helper/files/atomic_write.hpp"
#include "platform/curl/client.hpp"

namespace kal::commands::tags {
namespace fs = std::filesystem;

namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // The word goes into v3 before the round and into v0 after it; a single round per word is the 1
  // in SipHash-1-3.
  void absorb(std::uint64_t m) noexcept {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::string_view extension_of(std::span<const std::uint8_t> b) {
  auto at = [&](std::size_t offset, std::string_view magic) {
    // The length test comes first, so a body shorter than the signature is never read past its
    // end.
    return b.size() >= offset + magic.size() &&
           std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
  };
  if (at(0, "\x89PNG")) return "png";
  if (at(0, "\xFF\xD8")) return "jpg";
  if (at(0, "GIF")) return "gif";
  if (b.size() >= 12 && at(0, "RIFF") && at(8, "WEBP")) return "webp";
  return "img";
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept {
  SipState s;
  // Rounds down to full 8-byte words: 13 bytes give 8, so one word is absorbed here and 5 bytes
  // are left for the last one.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Going from byte 7 down to 0 puts the first byte lowest, a little-endian read that gives the
    // same hash on every host.
    for (int k = 7; k >= 0; --k) m = (m << 8) | bytes[i + k];
    s.absorb(m);
  }
  // The length modulo 256 takes the top byte. At most 7 bytes are left over, so their shifts end
  // at 48 and never reach it.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t k = 0; whole + k < bytes.size(); ++k)
    last |= static_cast<std::uint64_t>(bytes[whole + k]) << (8 * k);
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string download_copy_name(std::string_view url, std::span<const std::uint8_t> body) {
  // The same URL gives the same hash, so fetching it again replaces the earlier copy, unless the
  // body's type, and with it the extension, has changed.
  std::vector<std::uint8_t> key(url.begin(), url.end());
  key.push_back(0xff);
  return fmt::format("kalvestra-cover-{:016x}.{}", siphash13(key), extension_of(body));
}

Result<fs::path> private_temp_dir() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  const fs::path dir = base / fmt::format("kalvestra-{}", ::getuid());
  // EEXIST is no failure, since an earlier run normally made the folder; the checks below then
  // decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::string(std::strerror(errno)));
  struct stat st {};
  // lstat describes a link itself rather than its target, so a link fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) return fail(std::string(std::strerror(errno)));
  // Any group or other permission refuses the folder: 0755 & 077 leaves 055, whereas 0700 leaves
  // 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return fail(fmt::format("dossier temporaire refusé : {}", dir.string()));
  return dir;
}

Result<mapper::tags::DownloadedImageView> prepare_image_from_url(const std::string& url) {
  platform::curl::ClientOptions options;
  options.total_timeout = std::chrono::seconds(15);
  options.body_cap = max_download;
  auto client = platform::curl::Client::make(options);
  if (!client) return fail(fmt::format("Client HTTP : {}", client.error()));
  auto response = client->get(url, [](long status) { return status >= 200 && status < 300; });
  if (!response) {
    const auto& e = response.error();
    // Tested before the stage, so an oversized body gets its own text rather than the general
    // reading error. The division drops fractions: 20971520 prints as 20.
    if (e.over_cap != 0) return fail(fmt::format("Image trop lourde ({} Mo).", e.over_cap / 1048576));
    if (e.stage == platform::curl::Stage::body) return fail(fmt::format("Lecture de l'image : {}", e.text));
    return fail(fmt::format("Téléchargement de l'image : {}", e.text));
  }
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("Téléchargement de l'image : {} {}", response->status, response->reason));
  const std::string& body = response->body;
  if (body.empty()) return fail("Image vide.");
  // Only a view: response must live until the copy has been written.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  auto prepared = core::audio_metadata::injector::image_prep::prepare(bytes);
  if (!prepared) return fail(prepared.error().display());
  auto dir = private_temp_dir();
  if (!dir) return fail(fmt::format("Écriture du fichier temporaire : {}", dir.error()));
  // The copy holds the body as received; the prepared form goes into the view's image.
  const fs::path copy = *dir / download_copy_name(url, bytes);
  if (auto written = helper::files::write_file_atomic(copy, bytes, helper::files::Existing::replace);
      !written)
    return fail(fmt::format("Écriture du fichier temporaire : {}", written.error().message));
  mapper::tags::DownloadedImageView view;
  view.path = core::audio_metadata::path_text_lossy(copy);
  view.image = core::tag_edit::prepared_image_view(std::move(*prepared));
  return view;
}

}  // namespace kal::commands::tags
