/*
 * Pure decisions on strings, without state or requests: whether a renderer accepts a MIME type,
 * whether two URIs name the same stream, and how a radio station is addressed. Preparation, the
 * monitor and the radio start rely on them.
 */
#include "core/network_player/session/session.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::network_player::session {
namespace {

// "audio/x-flac" and "audio/flac" compare equal.
std::string normal_mime(std::string_view mime) {
  std::string out = platform::text::ascii_lower(platform::text::trim(mime));
  // In "audio/x-flac" the match is at 5, and erasing two characters from 6 leaves "audio/flac".
  for (std::size_t at = out.find("/x-"); at != std::string::npos; at = out.find("/x-", at + 1))
    out.erase(at + 1, 2);
  return out;
}

// The last "/" segment of a URI up to its first ".".
std::string_view media_token(std::string_view uri) {
  const std::size_t slash = uri.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  // "/media/ab12.flac" gives "ab12", so a changed host or extension does not matter.
  return segment.substr(0, segment.find('.'));
}

}  // namespace

bool supports(const std::vector<std::string>& sinks, std::string_view mime) {
  // An empty list means the formats are unknown, so the renderer is left to decide.
  if (sinks.empty()) return true;
  const std::string wanted = normal_mime(mime);
  for (const auto& entry : sinks) {
    const std::size_t first = entry.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::size_t third = entry.find(':', second + 1);
    // The third colon-separated field: in "http-get:*:audio/flac:*" the colons are at 8, 10 and
    // 21, giving 10 characters from 11. Entries with fewer than two colons are skipped above.
    const std::string_view field = std::string_view(entry).substr(
        second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    if (field == "*" || normal_mime(field) == wanted) return true;
  }
  return false;
}

bool uri_matches(std::string_view a, std::string_view b) { return media_token(a) == media_token(b); }

std::pair<std::string, std::string> stream_address(const Renderer& transport, const RadioStream& stream) {
  const std::string codec = platform::text::ascii_lower(stream.codec.value_or("mp3"));
  std::string uri = stream.url;
  const std::size_t scheme = stream.url.find("://");
  if (platform::text::ascii_lower(transport.manufacturer).find("sonos") != std::string::npos &&
      scheme != std::string::npos && codec == "mp3")
    uri = "x-rincon-mp3radio://" + stream.url.substr(scheme + 3);
  // Query and fragment are cut so that "live.m3u8?id=1" is still seen as a playlist.
  const std::string bare = platform::text::ascii_lower(stream.url.substr(0, stream.url.find_first_of("?#")));
  std::string mime;
  // The playlist suffix wins over the codec, which describes the audio inside it; an unrecognised
  // codec falls through to MPEG.
  if (bare.ends_with(".m3u8")) {
    mime = "application/vnd.apple.mpegurl";
  } else if (codec == "aac" || codec == "aac+") {
    mime = "audio/aac";
  } else if (codec == "ogg" || codec == "opus" || codec == "vorbis") {
    mime = "application/ogg";
  } else if (codec == "flac") {
    mime = "audio/flac";
  } else {
    mime = "audio/mpeg";
  }
  return {std::move(uri), std::move(mime)};
}

}  // namespace kal::core::network_player::session
