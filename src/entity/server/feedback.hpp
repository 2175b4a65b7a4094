#pragma once
// One thing to tell a media server about one of its tracks or playlists.
#include <cstdint>

namespace kal::entity::server {

struct Feedback {
  enum class Kind { star, rating, scrobble, now_playing, playlist_songs, playlist_info, playlist_delete };
  Kind kind = Kind::now_playing;
  bool starred = false;          // star: true likes, false unlikes
  std::uint8_t stars = 0;        // rating: 0 to 5
  std::int64_t played_ms = 0;    // scrobble: the play, in ms since the Unix epoch (UTC)
  std::int64_t playlist_id = 0;  // playlist_songs, playlist_info: the local playlist

  static Feedback star(bool like) { return {Kind::star, like, 0, 0, 0}; }
  static Feedback rating(std::uint8_t stars) { return {Kind::rating, false, stars, 0, 0}; }
  static Feedback scrobble(std::int64_t played_ms) { return {Kind::scrobble, false, 0, played_ms, 0}; }
  static Feedback now_playing() { return {}; }
  static Feedback playlist_songs(std::int64_t id) { return {Kind::playlist_songs, false, 0, 0, id}; }
  static Feedback playlist_info(std::int64_t id) { return {Kind::playlist_info, false, 0, 0, id}; }
  static Feedback playlist_delete() { return {Kind::playlist_delete, false, 0, 0, 0}; }

  friend bool operator==(const Feedback&, const Feedback&) = default;
};

}  // namespace kal::entity::server
