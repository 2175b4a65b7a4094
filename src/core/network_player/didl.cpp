/*
 * Builds the one-line XML that describes to a renderer what it plays, appending to one string: a
 * fixed head, the metadata elements, the class, one res element and the shared tail. item covers a
 * file with optional metadata, broadcast a stream with a title and perhaps a cover. An absent
 * field leaves no element or attribute at all. Text from callers is XML-escaped, numbers are
 * formatted as they are, and nothing is kept between calls.
 */
#include "core/network_player/didl.hpp"

#include <fmt/format.h>

#include <cmath>

#include "helper/dlna/content_features.hpp"
#include "helper/xml/xml.hpp"

namespace kal::core::network_player::didl {
namespace {

constexpr std::string_view item_head =
    R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/" xmlns:dlna="urn:schemas-dlna-org:metadata-1-0/"><item id="0" parentID="-1" restricted="1">)";
constexpr std::string_view broadcast_head =
    R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/"><item id="0" parentID="-1" restricted="1">)";
constexpr std::string_view tail = "</item></DIDL-Lite>";
// Pins both heads to their exact byte counts, so an edit that adds or drops a single space stops
// the build.
static_assert(item_head.size() == 251 && broadcast_head.size() == 203);

// Only value is escaped: open and close are written as given, so they must be literal markup and
// never hold caller text.
void element(std::string& out, std::string_view open, std::string_view value, std::string_view close) {
  out += open;
  out += helper::xml::escape(value);
  out += close;
}

}  // namespace

std::string item(const TrackMeta& meta, std::string_view url, std::string_view mime) {
  std::string out(item_head);
  element(out, "<dc:title>", meta.title, "</dc:title>");
  if (meta.artist) {
    element(out, "<dc:creator>", *meta.artist, "</dc:creator>");
    element(out, "<upnp:artist>", *meta.artist, "</upnp:artist>");
  }
  if (meta.album_artist) element(out, R"(<upnp:artist role="AlbumArtist">)", *meta.album_artist, "</upnp:artist>");
  if (meta.album) element(out, "<upnp:album>", *meta.album, "</upnp:album>");
  if (meta.art_url) element(out, "<upnp:albumArtURI>", *meta.art_url, "</upnp:albumArtURI>");
  out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class>";
  out += R"(<res protocolInfo="http-get:*:)";
  out += helper::xml::escape(mime);
  out += ':';
  // media sends the same constant as contentFeatures.dlna.org when it streams a file, so
  // announcement and response agree.
  out += helper::dlna::content_features;
  out += '"';
  // Zero, negative and NaN durations all fail this test and write no attribute. 3725.6 seconds
  // round to n = 3726 and give 1:02:06.000.
  if (meta.duration && *meta.duration > 0) {
    // Past any real length, the count stays in range.
    const auto n = static_cast<std::uint64_t>(std::llround(std::min(*meta.duration, 1e15)));
    fmt::format_to(std::back_inserter(out), R"( duration="{}:{:02}:{:02}.000")", n / 3600, (n / 60) % 60, n % 60);
  }
  const auto attribute = [&](std::string_view name, const auto& value) {
    // Values go in unescaped, which holds as long as only numbers are passed.
    if (value) fmt::format_to(std::back_inserter(out), R"( {}="{}")", name, *value);
  };
  attribute("size", meta.size);
  attribute("sampleFrequency", meta.sample_rate);
  if (meta.bits_per_sample && *meta.bits_per_sample != 0) attribute("bitsPerSample", meta.bits_per_sample);
  attribute("nrAudioChannels", meta.channels);
  out += '>';
  out += helper::xml::escape(url);
  out += "</res>";
  out += tail;
  return out;
}

std::string broadcast(std::string_view title, std::string_view url, std::string_view mime,
                      const std::optional<std::string>& cover_url) {
  std::string out(broadcast_head);
  element(out, "<dc:title>", title, "</dc:title>");
  if (cover_url) element(out, "<upnp:albumArtURI>", *cover_url, "</upnp:albumArtURI>");
  out += "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class>";
  out += R"(<res protocolInfo="http-get:*:)";
  out += helper::xml::escape(mime);
  out += R"(:*">)";
  out += helper::xml::escape(url);
  out += "</res>";
  out += tail;
  return out;
}

}  // namespace kal::core::network_player::didl
