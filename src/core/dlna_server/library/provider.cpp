/*
 * Turns a catalogue track view into the flat DlnaTrack record and holds the small text rules this
 * takes. track_view_to_dlna relies on guess_mime_from_extension when the view has no usable MIME
 * type, and on is_local_picture for the cover flag. None of it keeps state or touches the disk.
 */
#include "core/dlna_server/library/provider.hpp"

#include <cmath>
#include <limits>

namespace kal::core::dlna_server {
std::string_view debug_name(CoverKind kind) {
  switch (kind) {
    case CoverKind::Album:
      return "Album";
    case CoverKind::Artist:
      return "Artist";
    case CoverKind::Track:
      return "Track";
  }
  // Reached only by a value outside the enumerators, since each of those returns inside the
  // switch.
  return "Album";
}

bool is_local_picture(std::string_view value) {
  return !value.empty() && !value.starts_with("http://") && !value.starts_with("https://");
}

DlnaTrack track_view_to_dlna(mapper::library::TrackListView view) {
  DlnaTrack t;
  t.id = std::move(view.id);
  t.title = std::move(view.title);
  t.artist = std::move(view.artist);
  t.album = std::move(view.album);
  t.track_number = within<std::uint16_t>(view.track_number);
  t.mime = view.mime_type && !view.mime_type->empty() ? std::move(*view.mime_type)
                                                      : guess_mime_from_extension(view.extension);
  t.size = within<std::uint64_t>(view.file_size);
  // A NaN fails both comparisons below and would reach the cast, so it is turned away first. The
  // two bounds keep the cast in range: 215.5 becomes 216, -3 becomes 0, and 4294967295.0 or more
  // is held at 4294967295.
  if (view.duration && !std::isnan(*view.duration)) {
    const double rounded = std::round(*view.duration);
    t.duration_secs = rounded <= 0              ? 0u
                      : rounded >= 4294967295.0 ? 4294967295u
                                                : static_cast<std::uint32_t>(rounded);
  }
  t.bitrate_kbps = within<std::uint32_t>(view.bitrate);
  t.sample_rate = within<std::uint32_t>(view.sample_rate);
  t.bits_per_sample = within<std::uint32_t>(view.bits_per_sample);
  t.channels = within<std::uint8_t>(view.channels);
  t.has_cover = view.thumbnail_path && is_local_picture(*view.thumbnail_path);
  return t;
}

std::string guess_mime_from_extension(std::string_view extension) {
  // The table's keys are lower case, so a lowered copy is compared: "FLAC" finds "flac", while
  // ".flac" with its dot matches no row.
  std::string e(extension);
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Row {
    std::string_view ext, mime;
  };
  static constexpr Row rows[] = {
      {"flac", "audio/flac"}, {"aiff", "audio/aiff"}, {"aif", "audio/aiff"},     {"opus", "audio/ogg"},
      {"ogg", "audio/ogg"},   {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},      {"m4a", "audio/mp4"},
      {"aac", "audio/mp4"},   {"ape", "audio/x-ape"}, {"wma", "audio/x-ms-wma"}, {"dsf", "audio/x-dsd"},
      {"dff", "audio/x-dsd"},
  };
  for (const auto& r : rows)
    if (r.ext == e) return std::string(r.mime);
  return "application/octet-stream";
}

}  // namespace kal::core::dlna_server
