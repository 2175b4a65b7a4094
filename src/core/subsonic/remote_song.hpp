#pragma once
// The song record every media-server catalogue gives, its debug text and the
// fingerprint by which a sync knows an unchanged song again.
#include <cstdint>
#include <optional>
#include <string>

namespace kal::core::subsonic::catalog {

struct RemoteSong {
  std::string id;  // never empty
  std::optional<std::string> album_id;
  std::string title;
  std::optional<std::string> artist;  // several joined with "; "
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::int64_t> year;
  std::optional<std::string> genre;
  std::optional<std::uint16_t> track;
  std::optional<std::uint16_t> disc;
  std::optional<double> duration;  // seconds
  std::optional<std::uint32_t> bit_rate;  // kbit/s
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint32_t> sampling_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::string> suffix;  // lower case
  std::optional<std::int64_t> size;   // bytes on the server
  std::optional<std::string> cover_art;
  std::optional<double> user_rating;
  bool starred = false;
  std::optional<std::string> server_path;

  // 32 lower-case hex digits: the MD5 of the debug text with the rating and
  // the favourite mark left out. The same for the same fields, run after run.
  std::string fingerprint() const;

  friend bool operator==(const RemoteSong&, const RemoteSong&) = default;
};

// `RemoteSong { id: "…", album_id: Some("…"), …, server_path: None }`: every
// field in order; texts quoted with `"` `\` escaped, tab, CR, LF and NUL as
// \t \r \n \0, other control and non-printable characters as \u{hex}.
std::string debug_text(const RemoteSong& song);

// A double as the debug text writes it: shortest round trip, ".0" for a
// whole value, exponent form ("1e16", "1.5e-5") from 1e16 up and below 1e-4.
std::string debug_double(double value);

}  // namespace kal::core::subsonic::catalog
