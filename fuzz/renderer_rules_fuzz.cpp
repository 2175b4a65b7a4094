// The renderer session's pure rules: whether a sink list accepts a MIME type,
// whether two stream URIs carry the same media token, and the address and
// MIME type a radio station is sent with. The input is four lines: a MIME
// type (also the station's codec), a Sink text (split at "," as the control
// point reads it), a URI (also the station's URL) and a second URI (also the
// renderer's manufacturer).
// Properties: an empty list and a "*" entry accept everything; adding
// entries to a list never refuses; ASCII case and surrounding spaces of the MIME type
// do not change the verdict; an entry naming the type accepts it; a URI
// matches itself, symmetrically, and with another extension or host; a
// station keeps its URL on a renderer that is not a Sonos player and its
// MIME type is one of five.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/network_player/session/session.hpp"
#include "platform/text/utf8.hpp"

namespace session = kal::core::network_player::session;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string_view line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view out = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return out;
}

std::vector<std::string> split_sinks(std::string_view text) {
  std::vector<std::string> list;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = kal::platform::text::trim(text.substr(0, comma));
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  return list;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string mime(line(rest));
  const std::vector<std::string> sinks = split_sinks(line(rest));
  const std::string a(line(rest));
  const std::string b(rest);

  const bool accepted = session::supports(sinks, mime);
  check(session::supports({}, mime));
  auto with_star = sinks;
  with_star.push_back("http-get:*:*:*");
  check(session::supports(with_star, mime));
  auto wider = sinks;
  wider.push_back("http-get:*:audio/mpeg:*");
  check(!accepted || sinks.empty() || session::supports(wider, mime));
  check(session::supports(sinks, ascii_upper(mime)) == accepted);
  check(session::supports(sinks, " " + mime + "\t") == accepted);
  if (mime.find(':') == std::string::npos) check(session::supports({"http-get:*:" + mime + ":*"}, mime));

  check(session::uri_matches(a, a));
  check(session::uri_matches(a, b) == session::uri_matches(b, a));
  check(session::uri_matches(a, a + ".mp3"));
  const std::size_t slash = a.rfind('/');
  check(session::uri_matches(a, "http://10.9.8.7:4321/stream/" + a.substr(slash == std::string::npos ? 0 : slash + 1)));

  kal::core::network_player::Renderer renderer;
  renderer.manufacturer = b;
  const session::RadioStream stream{a, "Radio", mime, std::nullopt};
  const auto [uri, type] = session::stream_address(renderer, stream);
  const bool sonos = kal::platform::text::ascii_lower(b).find("sonos") != std::string::npos;
  if (!sonos) check(uri == a);
  if (uri != a) {
    const std::size_t scheme = a.find("://");
    check(scheme != std::string::npos && uri == "x-rincon-mp3radio://" + a.substr(scheme + 3));
  }
  check(type == "application/vnd.apple.mpegurl" || type == "audio/aac" || type == "application/ogg" ||
        type == "audio/flac" || type == "audio/mpeg");
  return 0;
}
