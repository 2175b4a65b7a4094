/*
 * Turns a caller's path into what a renderer needs to play it: a published stream URL and its DIDL
 * description. prepare() finds the local address facing the renderer, resolves the path to a local
 * file, reads its metadata, checks the format and then publishes. The renderer's accepted formats
 * are asked for once and kept in the session state until another selection replaces it.
 */
#include "core/network_player/session/session.hpp"

#include <filesystem>

#include "core/dlna_server/library/provider.hpp"
#include "core/network_player/media/media.hpp"
#include "core/network_player/session/read_meta.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::session {
namespace {

std::mutex lookup_mutex;
CachedLookup cached_lookup;

std::optional<std::string> cached(const std::string& path) {
  // Copied under the lock and called outside it, so a slow lookup does not hold up other callers.
  CachedLookup lookup;
  {
    std::lock_guard lock(lookup_mutex);
    lookup = cached_lookup;
  }
  return lookup ? lookup(path) : std::nullopt;
}

// The lower-cased extension of a file name: after its last ".", unless the
// name is "..", the dot is its first character or the rest is not UTF-8.
std::string extension_of(const std::string& path) {
  // "/music/Song.FLAC" gives "flac"; ".flac" and "Song" give nothing.
  const std::string name = std::filesystem::path(path).filename().native();
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return {};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!platform::text::is_valid_utf8(ext)) return {};
  return platform::text::ascii_lower(ext);
}

}  // namespace

void set_cached_lookup(CachedLookup lookup) {
  std::lock_guard lock(lookup_mutex);
  cached_lookup = std::move(lookup);
}

Result<void> check_format(const Controller& controller, const std::string& local) {
  // Absent means not asked yet; an empty list means asked without a usable answer, which
  // supports() accepts for any type. The copy lets the request below run unlocked.
  std::optional<std::vector<std::string>> sinks = state()->sinks;
  if (!sinks) {
    auto fetched = controller.sink_protocols();
    sinks = fetched ? std::move(*fetched) : std::vector<std::string>();
    state()->sinks = sinks;
  }
  const std::string ext = extension_of(local);
  if (!supports(*sinks, dlna_server::guess_mime_from_extension(ext)))
    return fail(controller.renderer().name + " ne lit pas les fichiers ." + ext);
  return {};
}

Result<PreparedTrack> prepare(const std::string& path, const Controller& controller) {
  const auto local_ip = interfaces::local_ip_toward(controller.renderer().ip);
  if (!local_ip) return fail("adresse locale introuvable vers le lecteur");
  const std::string local = cached(path).value_or(path);
  // Already on the blocking pool: the analysis runs here.
  TrackInfo info;
  try {
    info = read_meta(local);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // Checked before publishing, so a refused file is never given a URL.
  if (auto checked = check_format(controller, local); !checked) return fail(checked.error());
  auto published = media::publish(local, std::move(info.cover), *local_ip);
  if (!published) return fail(published.error());
  PreparedTrack track;
  track.meta = std::move(info.meta);
  // Must precede didl::item, which takes the cover address from the metadata.
  if (published->art_url) track.meta.art_url = published->art_url;
  track.didl = didl::item(track.meta, published->url, published->mime);
  // The caller's path, not the cached copy's, since later events and next-track comparisons use
  // it.
  track.path = path;
  track.uri = std::move(published->url);
  return track;
}

}  // namespace kal::core::network_player::session
