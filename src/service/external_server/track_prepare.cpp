// Remote tracks made playable: the stream request, the download start and the
// preparation for play; and the lyrics asked of a track's server.
#include <limits>
#include <system_error>
#include <utility>

#include "core/podcast/download/registry.hpp"
#include "core/remote/remote.hpp"
#include "core/subsonic/stream.hpp"
#include "platform/db/pool.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_files_repository.hpp"
#include "repository/server/server_repository.hpp"
#include "service/external_server/offline_copies.hpp"
#include "service/external_server/track_service.hpp"

namespace kal::service::external_server::track_service {
namespace {

namespace download = core::podcast::download;
namespace stream = core::subsonic::stream;
using repository::server::ServerRepository;

}  // namespace

// One instance for the whole process, created on first use. It is returned by reference, so a
// changed wait applies to later prepare calls.
Waits& waits() {
  static Waits values;
  return values;
}

// Walks a comma-separated list and compares whole trimmed entries: "transcoding, songLyrics"
// matches on its second entry, while "songLyricsV2" does not match. An empty list answers false.
bool offers_song_lyrics(std::string_view extensions) {
  for (;;) {
    const auto comma = extensions.find(',');
    if (platform::text::trim(extensions.substr(0, comma)) == "songLyrics") return true;
    if (comma == std::string_view::npos) return false;
    extensions.remove_prefix(comma + 1);
  }
}

// Fails for a path that does not parse, a failed database read, and a deleted or disabled account,
// so callers get a request only for an enabled server.
Result<StreamRequest> stream_request(platform::db::Pool& pool, std::string_view path) {
  const auto track = parse(path);
  if (!track) return fail("chemin distant invalide");
  auto account = ServerRepository::find_one(pool, track->server_id);
  if (!account) return fail(account.error().text());
  if (!*account) return fail("serveur supprimé");
  if (!(*account)->enabled) return fail("serveur désactivé");
  auto extension = repository::library::LibraryFilesRepository::find_extension_by_server_path(
      pool, track->server_id, path);
  if (!extension) return fail(extension.error().text());
  TrackFacts facts{std::move(*extension), std::nullopt, std::nullopt};
  // The cached facts are optional: a failed read or a missing row leaves duration and bitrate
  // unset and the request is still built.
  if (auto cache = repository::library::LibraryCacheRepository::find_duration_and_bitrate(pool, path);
      cache && *cache) {
    facts.duration = (*cache)->first;
    facts.bitrate = (*cache)->second;
  }
  const auto& view = **account;
  return request_for(
      *track,
      AccountStream{core::remote::Kind::parse(view.kind), view.transcode_format, view.transcode_bitrate},
      facts);
}

Result<std::shared_ptr<download::Download>> start_download(platform::db::Pool& pool,
                                                           const StreamRequest& request,
                                                           const std::filesystem::path& target,
                                                           std::function<void()> on_done) {
  auto backend = ServerRepository::server(pool, request.server_id);
  if (!backend) return fail(std::move(backend.error()));
  auto url = backend->stream_url(request.song_id, request.transcode);
  if (!url) return fail(std::move(url.error()));
  download::OnDone done;
  // on_done runs only for a download that succeeded; its errors are not passed on through this
  // callback. Without an on_done, the download gets an empty handler.
  if (on_done)
    done = [on_done = std::move(on_done)](Result<std::filesystem::path> outcome) {
      if (outcome) on_done();
    };
  auto running = download::start(std::move(*url), target, request.duration, std::move(done));
  // Stored after the start, so the download may already be running when the expected size arrives.
  if (request.expected_size) running->expected.store(*request.expected_size);
  return running;
}

// Mode 1 waits for the first head_bytes, mode 2 for the whole file, and any other mode returns
// once the path is registered. A path that is not remote, or not valid UTF-8, succeeds with
// nothing done.
Result<void> prepare(platform::db::Pool& pool, const std::string& path, std::uint8_t mode) {
  if (!platform::text::is_valid_utf8(path) || !path.starts_with("remote://")) return {};
  // Checked before the account is read, so a ready offline copy is used even when its server is
  // disabled or deleted.
  if (auto copy = offline_service::ready_file(pool, path)) {
    stream::register_(path, copy->string());
    return {};
  }
  auto request = stream_request(pool, path);
  if (!request) return fail(std::move(request.error()));
  // A DSD request does not settle for the head: mode 1 is raised to 2 and waits for the whole
  // file.
  if (mode == 1 && request->dsd) mode = 2;
  auto cache = file_in(stream::cache_root(), request->server_id, request->file_name);
  if (!cache) return fail(std::move(cache.error()));
  std::error_code ec;
  // An error, such as the file not existing yet, skips this block and leads to the download below.
  if (const auto size = std::filesystem::file_size(*cache, ec); !ec) {
    if (size > 0) {
      stream::touch(*cache);
      stream::register_(path, cache->string());
      return {};
    }
    // An empty answer left an empty file: fetched again.
    std::filesystem::remove(*cache, ec);
  }
  // A download already running for this cache file is joined, so two calls for one track do not
  // both write to it.
  auto running = download::get(*cache);
  if (!running) {
    auto started =
        start_download(pool, *request, *cache, [] { platform::runtime::spawn_blocking(stream::prune); });
    if (!started) return fail(std::move(started.error()));
    running = std::move(*started);
  }
  // Registered before the waits, so the path stays mapped to its cache file even if a wait below
  // returns an error.
  stream::register_(path, cache->string());
  if (mode == 1) return running->wait_for(head_bytes, waits().head);
  // The largest 64-bit count is more than any file holds, so the head threshold cannot end this
  // wait early.
  if (mode == 2) return running->wait_for(std::numeric_limits<std::uint64_t>::max(), waits().whole);
  return {};
}

// Lyrics are optional here: every failure answers none, and only a failed lyrics request is
// logged.
std::optional<core::subsonic::lyrics::Lyrics> ask_server_lyrics(platform::db::Pool& pool,
                                                                const std::string& path,
                                                                const std::string& artist,
                                                                const std::string& title) {
  const auto track = parse(path);
  if (!track) return std::nullopt;
  auto account = ServerRepository::find_one(pool, track->server_id);
  if (!account || !*account || !(*account)->enabled) return std::nullopt;
  // DLNA servers are ruled out before a backend is built for them.
  if (core::remote::Kind::parse((*account)->kind) == core::remote::Kind::Dlna) return std::nullopt;
  // Tells the backend whether the account's stored extension list includes songLyrics; the artist
  // and title are passed either way.
  const bool song_lyrics = offers_song_lyrics((*account)->extensions);
  auto backend = ServerRepository::server(pool, track->server_id);
  if (!backend) return std::nullopt;
  auto found = backend->lyrics(track->song_id, artist, title, song_lyrics);
  if (!found) {
    log::warn("☁️  Paroles du serveur indisponibles ({}) : {}", track->song_id, found.error());
    return std::nullopt;
  }
  return std::move(*found);
}

}  // namespace kal::service::external_server::track_service
