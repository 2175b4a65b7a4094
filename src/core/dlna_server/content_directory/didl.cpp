/*
 * Writes DIDL-Lite in one pass by appending to a single string, doc_, without building a tree. The
 * constructor puts the caller's head and the root's opening tag there, each add_ call appends one
 * whole element, and build closes the root and hands the string over. The escaped_ flag, fixed at
 * construction, decides how markup and values go in, so both pass through the put helpers that
 * honour it. The add_ methods share scratch_ for ids and links, and its content lasts only until
 * the next one is composed.
 */
#include "core/dlna_server/content_directory/didl.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/xml.hpp"
#include "helper/dlna/content_features.hpp"

namespace kal::core::dlna_server {
namespace {

// A markup literal, and its escaped form made when compiled.
template <std::size_t N>
struct Lit {
  char text[N]{};
  consteval Lit(const char (&s)[N]) { std::copy_n(s, N, text); }
  // Leaves out the literal's closing NUL, which must not reach the document.
  static constexpr std::size_t size = N - 1;
};

template <std::size_t N>
struct EscapedLit {
  // Five characters for each one is the worst case, "&amp;" for "&"; `size` counts those in use.
  char text[5 * N]{};
  std::size_t size = 0;
};

template <Lit L>
constexpr auto escaped_lit = [] {
  EscapedLit<sizeof(L.text)> e;
  for (std::size_t i = 0; i < L.size; ++i) {
    const char c = L.text[i];
    // Quotes stay as they are: the escaped form is read as element text, where a quote needs no
    // escape.
    const std::string_view r = c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string_view();
    if (r.empty()) {
      e.text[e.size++] = c;
    } else {
      for (const char k : r) e.text[e.size++] = k;
    }
  }
  return e;
}();

// Both forms are constants, so the flag only picks one and no literal is escaped at run time.
template <Lit L>
void put(std::string& doc, bool escaped) {
  if (escaped)
    doc.append(escaped_lit<L>.text, escaped_lit<L>.size);
  else
    doc.append(L.text, L.size);
}

template <class T>
void append_number(std::string& out, T value) {
  // A 64-bit integer takes at most 20 characters with its sign. to_chars writes no NUL, so the end
  // it returns bounds the append.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// "H:MM:SS.000", hours unpadded.
void append_duration(std::string& out, std::uint32_t seconds) {
  // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05.000".
  append_number(out, seconds / 3600);
  const unsigned minutes = seconds / 60 % 60, rest = seconds % 60;
  const char tail[] = {':', static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10), ':',
                       static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10), '.', '0', '0', '0'};
  out.append(tail, sizeof tail);
}

}  // namespace

std::string didl_duration(std::uint32_t seconds) {
  std::string out;
  append_duration(out, seconds);
  return out;
}

DidlBuilder::DidlBuilder(std::string base_url, DidlForm form)
    : doc_(std::move(form.head)), escaped_(form.escaped), base_url_(std::move(base_url)) {
  // Room set aside for a page of entries; the escaped form gets more because each bracket grows to
  // four characters. A longer document still grows as needed.
  doc_.reserve(escaped_ ? 24 * 1024 : 16 * 1024);
  put<"<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">">(doc_, escaped_);
}

void DidlBuilder::put_raw(std::string_view markup) {
  if (escaped_)
    append_xml_text(doc_, markup);
  else
    doc_ += markup;
}

// A value needs one escape as the text of its element and a second when the whole document is
// itself text: "&" goes in as "&amp;" or as "&amp;amp;".
void DidlBuilder::put_text(std::string_view text) {
  if (escaped_)
    append_xml_text_twice(doc_, text);
  else
    append_xml_text(doc_, text);
}

void DidlBuilder::put_attr(std::string_view text) {
  if (escaped_)
    append_xml_attr_twice(doc_, text);
  else
    append_xml_attr(doc_, text);
}

// dc:creator and upnp:artist, both the artist or "Unknown".
void DidlBuilder::put_people(const std::optional<std::string>& artist) {
  const std::string_view name = artist ? std::string_view(*artist) : "Unknown";
  put<"<dc:creator>">(doc_, escaped_);
  // Marks where the escaped name begins, so that its bytes can be copied into the second element
  // instead of being escaped again.
  const std::size_t from = doc_.size();
  put_text(name);
  const std::size_t length = doc_.size() - from;
  put<"</dc:creator><upnp:artist>">(doc_, escaped_);
  // Makes room for the copy and the closing tag, at most 20 characters when escaped, so neither
  // append has to move the buffer.
  doc_.reserve(doc_.size() + length + 32);
  doc_.append(doc_, from, length);
  put<"</upnp:artist>">(doc_, escaped_);
}

// `<{element} id="{id}" parentID="{parent}"`, both escaped.
void DidlBuilder::put_opening(std::string_view element, std::string_view id, std::string_view parent_id) {
  put<"<">(doc_, escaped_);
  put_raw(element);
  put<" id=\"">(doc_, escaped_);
  put_attr(id);
  put<"\" parentID=\"">(doc_, escaped_);
  put_attr(parent_id);
  // The tag is left open: the caller adds its further attributes and the closing bracket.
  put<"\"">(doc_, escaped_);
}

void DidlBuilder::add_container(std::string_view id, std::string_view parent_id, std::string_view title,
                                std::uint32_t child_count, std::string_view upnp_class) {
  put_opening("container", id, parent_id);
  put<" childCount=\"">(doc_, escaped_);
  append_number(doc_, child_count);
  put<"\" restricted=\"1\"><dc:title>">(doc_, escaped_);
  put_text(title);
  put<"</dc:title><upnp:class>">(doc_, escaped_);
  put_raw(upnp_class);
  put<"</upnp:class></container>">(doc_, escaped_);
}

void DidlBuilder::add_folder(std::int64_t library_id, std::string_view title, std::string_view path,
                             std::string_view parent_id) {
  scratch_.clear();
  // Encoding keeps the path's slashes from being read as separators of the id; parse_object_id
  // decodes it again.
  fmt::format_to(std::back_inserter(scratch_), "0/lib/{}/folders/{}", library_id, encode_path(path));
  put_opening("container", scratch_, parent_id);
  put<" childCount=\"1\" restricted=\"1\"><dc:title>">(doc_, escaped_);
  put_text(title);
  put<"</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>">(doc_, escaped_);
}

void DidlBuilder::add_album(std::int64_t library_id, const DlnaAlbum& album, std::string_view parent_id) {
  scratch_.assign("0/lib/");
  append_number(scratch_, library_id);
  scratch_ += "/albums/";
  scratch_ += album.id;
  put_opening("container", scratch_, parent_id);
  put<" childCount=\"">(doc_, escaped_);
  append_number(doc_, album.track_count);
  put<"\" restricted=\"1\"><dc:title>">(doc_, escaped_);
  put_text(album.title);
  put<"</dc:title><upnp:class>object.container.album.musicAlbum</upnp:class>">(doc_, escaped_);
  put_people(album.artist);
  // Only the year is known, so the date is filled up to January 1st: 1999 gives "1999-01-01".
  if (album.year) {
    put<"<dc:date>">(doc_, escaped_);
    append_number(doc_, *album.year);
    put<"-01-01</dc:date>">(doc_, escaped_);
  }
  if (album.has_cover) write_album_art_uri("album", album.id);
  put<"</container>">(doc_, escaped_);
}

void DidlBuilder::write_album_art_uri(std::string_view kind, std::string_view id) {
  // Overwrites scratch_, so callers write out their own id or link first, and `id` must not be a
  // view into scratch_.
  scratch_.assign(base_url_);
  scratch_ += "/cover/";
  scratch_ += kind;
  scratch_ += ':';
  scratch_ += id;
  put<"<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">">(doc_, escaped_);
  put_text(scratch_);
  put<"</upnp:albumArtURI>">(doc_, escaped_);
}

void DidlBuilder::add_track(const DlnaTrack& track, std::string_view parent_id) {
  // The item id extends its container's: parent "0/lib/1/albums/7" and track "42" give
  // "0/lib/1/albums/7/tracks/42".
  scratch_.clear();
  scratch_ += parent_id;
  scratch_ += "/tracks/";
  scratch_ += track.id;
  put_opening("item", scratch_, parent_id);
  put<" restricted=\"1\"><dc:title>">(doc_, escaped_);
  put_text(track.title);
  put<"</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>">(doc_, escaped_);
  put_people(track.artist);
  if (track.album) {
    put<"<upnp:album>">(doc_, escaped_);
    put_text(*track.album);
    put<"</upnp:album>">(doc_, escaped_);
  }
  if (track.track_number) {
    put<"<upnp:originalTrackNumber>">(doc_, escaped_);
    append_number(doc_, *track.track_number);
    put<"</upnp:originalTrackNumber>">(doc_, escaped_);
  }
  put<"<res protocolInfo=\"http-get:*:">(doc_, escaped_);
  put_attr(track.mime);
  put<":">(doc_, escaped_);
  doc_ += helper::dlna::content_features;  // nothing in it to escape
  put<"\"">(doc_, escaped_);
  // The attribute names and numbers need no escape.
  const auto attribute = [&](std::string_view name, auto value) {
    doc_ += ' ';
    doc_ += name;
    put<"=\"">(doc_, escaped_);
    append_number(doc_, value);
    put<"\"">(doc_, escaped_);
  };
  // A property the track does not have leaves its attribute out altogether, rather than giving it
  // as 0.
  if (track.size) attribute("size", *track.size);
  if (track.duration_secs) {
    put<" duration=\"">(doc_, escaped_);
    append_duration(doc_, *track.duration_secs);
    put<"\"">(doc_, escaped_);
  }
  // The attribute is in bytes per second, and one kilobit is 125 bytes: 320 kbps gives 40000. The
  // factor is widened to 64 bits before multiplying, so the product cannot wrap.
  if (track.bitrate_kbps) attribute("bitrate", std::uint64_t{*track.bitrate_kbps} * 125);
  if (track.sample_rate) attribute("sampleFrequency", *track.sample_rate);
  if (track.bits_per_sample) attribute("bitsPerSample", *track.bits_per_sample);
  if (track.channels) attribute("nrAudioChannels", unsigned{*track.channels});
  put<">">(doc_, escaped_);
  // The item id is already in doc_, so scratch_ is free for the media link.
  scratch_.clear();
  scratch_ += base_url_;
  scratch_ += "/media/";
  scratch_ += track.id;
  put_text(scratch_);
  put<"</res>">(doc_, escaped_);
  if (track.has_cover) write_album_art_uri("track", track.id);
  put<"</item>">(doc_, escaped_);
}

// Callable only on an rvalue, because it moves the document out; the builder is not to be used
// afterwards.
std::string DidlBuilder::build() && {
  put<"</DIDL-Lite>">(doc_, escaped_);
  return std::move(doc_);
}

}  // namespace kal::core::dlna_server
