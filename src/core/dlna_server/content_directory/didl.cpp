#include "core/dlna_server/content_directory/didl.hpp"

#include <fmt/core.h>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/xml.hpp"

namespace kal::core::dlna_server {
namespace {

constexpr std::string_view header =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
constexpr std::string_view dlna_flags =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

template <class T>
void append_number(std::string& out, T value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}

// dc:creator and upnp:artist, both the artist or "Unknown".
void append_people(std::string& doc, const std::optional<std::string>& artist) {
  const std::string_view name = artist ? std::string_view(*artist) : "Unknown";
  doc += "<dc:creator>";
  const std::size_t from = doc.size();
  append_xml_text(doc, name);
  const std::size_t length = doc.size() - from;
  doc += "</dc:creator><upnp:artist>";
  doc.reserve(doc.size() + length + 16);
  doc.append(doc, from, length);
  doc += "</upnp:artist>";
}

// `<{element} id="{id}" parentID="{parent}"`, both escaped.
void append_opening(std::string& doc, std::string_view element, std::string_view id,
                    std::string_view parent_id) {
  doc += '<';
  doc += element;
  doc += " id=\"";
  append_xml_attr(doc, id);
  doc += "\" parentID=\"";
  append_xml_attr(doc, parent_id);
  doc += '"';
}

}  // namespace

std::string didl_duration(std::uint32_t seconds) {
  return fmt::format("{}:{:02}:{:02}.000", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

DidlBuilder::DidlBuilder(std::string base_url) : base_url_(std::move(base_url)) {
  doc_.reserve(16 * 1024);
  doc_ += header;
}

void DidlBuilder::add_container(std::string_view id, std::string_view parent_id, std::string_view title,
                                std::uint32_t child_count, std::string_view upnp_class) {
  append_opening(doc_, "container", id, parent_id);
  doc_ += " childCount=\"";
  append_number(doc_, child_count);
  doc_ += "\" restricted=\"1\"><dc:title>";
  append_xml_text(doc_, title);
  doc_ += "</dc:title><upnp:class>";
  doc_ += upnp_class;
  doc_ += "</upnp:class></container>";
}

void DidlBuilder::add_folder(std::int64_t library_id, std::string_view title, std::string_view path,
                             std::string_view parent_id) {
  scratch_.clear();
  fmt::format_to(std::back_inserter(scratch_), "0/lib/{}/folders/{}", library_id, encode_path(path));
  append_opening(doc_, "container", scratch_, parent_id);
  doc_ += " childCount=\"1\" restricted=\"1\"><dc:title>";
  append_xml_text(doc_, title);
  doc_ += "</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>";
}

void DidlBuilder::add_album(std::int64_t library_id, const DlnaAlbum& album, std::string_view parent_id) {
  scratch_.clear();
  fmt::format_to(std::back_inserter(scratch_), "0/lib/{}/albums/{}", library_id, album.id);
  append_opening(doc_, "container", scratch_, parent_id);
  doc_ += " childCount=\"";
  append_number(doc_, album.track_count);
  doc_ += "\" restricted=\"1\"><dc:title>";
  append_xml_text(doc_, album.title);
  doc_ += "</dc:title><upnp:class>object.container.album.musicAlbum</upnp:class>";
  append_people(doc_, album.artist);
  if (album.year) {
    doc_ += "<dc:date>";
    append_number(doc_, *album.year);
    doc_ += "-01-01</dc:date>";
  }
  if (album.has_cover) write_album_art_uri("album", album.id);
  doc_ += "</container>";
}

void DidlBuilder::write_album_art_uri(std::string_view kind, std::string_view id) {
  scratch_.clear();
  fmt::format_to(std::back_inserter(scratch_), "{}/cover/{}:{}", base_url_, kind, id);
  doc_ += "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">";
  append_xml_text(doc_, scratch_);
  doc_ += "</upnp:albumArtURI>";
}

void DidlBuilder::add_track(const DlnaTrack& track, std::string_view parent_id) {
  scratch_.clear();
  scratch_ += parent_id;
  scratch_ += "/tracks/";
  scratch_ += track.id;
  append_opening(doc_, "item", scratch_, parent_id);
  doc_ += " restricted=\"1\"><dc:title>";
  append_xml_text(doc_, track.title);
  doc_ += "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>";
  append_people(doc_, track.artist);
  if (track.album) {
    doc_ += "<upnp:album>";
    append_xml_text(doc_, *track.album);
    doc_ += "</upnp:album>";
  }
  if (track.track_number) {
    doc_ += "<upnp:originalTrackNumber>";
    append_number(doc_, *track.track_number);
    doc_ += "</upnp:originalTrackNumber>";
  }
  doc_ += "<res protocolInfo=\"http-get:*:";
  append_xml_attr(doc_, track.mime);
  doc_ += ':';
  doc_ += dlna_flags;
  doc_ += '"';
  const auto attribute = [&](std::string_view name, auto value) {
    doc_ += ' ';
    doc_ += name;
    doc_ += "=\"";
    append_number(doc_, value);
    doc_ += '"';
  };
  if (track.size) attribute("size", *track.size);
  if (track.duration_secs) {
    doc_ += " duration=\"";
    const std::uint32_t seconds = *track.duration_secs;
    fmt::format_to(std::back_inserter(doc_), "{}:{:02}:{:02}.000", seconds / 3600, seconds / 60 % 60, seconds % 60);
    doc_ += '"';
  }
  if (track.bitrate_kbps) attribute("bitrate", std::uint64_t{*track.bitrate_kbps} * 125);
  if (track.sample_rate) attribute("sampleFrequency", *track.sample_rate);
  if (track.bits_per_sample) attribute("bitsPerSample", *track.bits_per_sample);
  if (track.channels) attribute("nrAudioChannels", unsigned{*track.channels});
  doc_ += '>';
  scratch_.clear();
  scratch_ += base_url_;
  scratch_ += "/media/";
  scratch_ += track.id;
  append_xml_text(doc_, scratch_);
  doc_ += "</res>";
  if (track.has_cover) write_album_art_uri("track", track.id);
  doc_ += "</item>";
}

std::string DidlBuilder::build() && {
  doc_ += "</DIDL-Lite>";
  return std::move(doc_);
}

}  // namespace kal::core::dlna_server
