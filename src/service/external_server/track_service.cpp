/*
 * Turns a media-server track path into what is needed to download it, and looks up its lyrics. A
 * path is split into server and song ids, which are combined with the account's transcoding choice
 * and the library's facts into a request carrying a file name. That name is then checked and
 * placed in a folder per server. The only shared state is the replaceable lyrics lookup, guarded
 * by a mutex.
 */
#include "service/external_server/track_service.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/tag_pattern/sanitize.hpp"
#include "helper/files/fd.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::service::external_server::track_service {

std::optional<RemoteTrack> parse(std::string_view path) {
  const auto account = core::remote::account_of(path);
  if (!account) return std::nullopt;
  const std::string_view rest = path.substr(std::string_view("remote://").size());
  const std::string_view song = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
  if (song.empty()) return std::nullopt;
  return RemoteTrack{*account, std::string(song)};
}

std::string safe_extension(const std::optional<std::string>& extension) {
  // An overlong extension is replaced, not cut to 8 characters.
  if (!extension || extension->empty() || extension->size() > 8) return "mp3";
  std::string out;
  for (char c : *extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // One character outside a-z and 0-9 discards the whole text: "FLAC" becomes "flac", but
    // "tar.gz" becomes "mp3".
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "mp3";
    out += c;
  }
  return out;
}

namespace {

// rate × duration × 1000 / 8 bytes, saturated.
std::uint64_t stream_bytes(std::int64_t kbps, double seconds) {
  // 192 kbit/s over 200 s gives 4,800,000 bytes.
  const double bytes = static_cast<double>(kbps) * seconds * 1000.0 * 0.125;
  // Written as a negated test so that NaN gives 0 as well, like zero and negative products.
  if (!(bytes > 0)) return 0;
  // As a double this bound is 2^64, the first value the cast below could not represent.
  if (bytes >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace

StreamRequest request_for(const RemoteTrack& track, const AccountStream& account, const TrackFacts& facts) {
  StreamRequest request;
  request.server_id = track.server_id;
  request.song_id = track.song_id;
  request.duration = facts.duration;
  const std::string base = core::tag_pattern::component(track.song_id);
  const bool transcoded = account.kind != core::remote::Kind::Dlna && account.transcode_format &&
                          !account.transcode_format->empty();
  if (transcoded) {
    // The fallback rate goes into both the request and the file name, so files made at different
    // rates get different names.
    const std::int64_t kbps = account.transcode_bitrate.value_or(192);
    request.transcode = core::remote::Transcode{*account.transcode_format, kbps};
    request.file_name = base + "-" + std::to_string(kbps) + "." + *account.transcode_format;
    // Tests the account's own rate, not `kbps`: with the 192 fallback no size is predicted.
    if (account.transcode_bitrate && *account.transcode_format == "mp3" && facts.duration) {
      // A lower library rate sets the size: a 128 kbit/s track under a 320 limit is counted at
      // 128. An unknown, zero or higher rate counts at `kbps`.
      const bool library_rate = facts.bitrate && *facts.bitrate > 0 && *facts.bitrate <= kbps;
      request.expected_size = stream_bytes(library_rate ? *facts.bitrate : kbps, *facts.duration);
    }
    return request;
  }
  const std::string extension = safe_extension(facts.extension);
  request.file_name = base + "." + extension;
  // The comparison can be in lower case because safe_extension has already folded "DSF" to "dsf".
  request.dsd = extension == "dsf" || extension == "dff";
  return request;
}

Result<std::filesystem::path> file_in(const std::filesystem::path& folder, std::int64_t server_id,
                                      std::string_view file_name) {
  constexpr std::string_view refused = "chemin distant invalide";
  // Names are refused before any folder is created, so a bad name leaves nothing on disk.
  if (file_name.empty() || file_name == "." || file_name == ".." || file_name.find('/') != std::string_view::npos ||
      file_name.find('\0') != std::string_view::npos)
    return fail(std::string(refused));
  const std::filesystem::path account = folder / std::to_string(server_id);
  std::error_code ec;
  std::filesystem::create_directories(account, ec);
  if (ec) return fail(helper::files::errno_text(ec.value()));
  const auto roots = platform::shell::canonical_roots(std::span(&account, 1));
  if (roots.empty()) return fail(std::string(refused));
  const auto target = platform::shell::contained_target((account / std::string(file_name)).native(), roots);
  // The parent must be the account folder itself: a target deeper inside it is refused too.
  if (!target || target->parent_path() != roots.front()) return fail(std::string(refused));
  return *target;
}

namespace {

std::mutex lookup_mutex;
// Read and written under `lookup_mutex`; empty means the built-in lookup.
ServerLyricsFn lookup_slot;

// Local paths have no server, and no media-server account can be reached
// yet: every track answers none.
std::optional<ServerLyrics> built_in_lookup(const std::string&) {
  return std::nullopt;
}

}  // namespace

std::optional<ServerLyrics> server_lyrics(platform::db::Pool& pool, const std::string& path,
                                          const std::string& artist, const std::string& title) {
  ServerLyricsFn lookup;
  {
    // The function is copied under the lock and called outside it, so a slow lookup blocks nobody
    // and may itself call set_server_lyrics. A call already running keeps its copy when the slot
    // is replaced.
    const std::lock_guard lock(lookup_mutex);
    lookup = lookup_slot;
  }
  if (!lookup) return built_in_lookup(path);
  return lookup(pool, path, artist, title);
}

void set_server_lyrics(ServerLyricsFn lookup) {
  const std::lock_guard lock(lookup_mutex);
  lookup_slot = std::move(lookup);
}

}  // namespace kal::service::external_server::track_service
