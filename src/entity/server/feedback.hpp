#pragma once
// One thing to tell a media server about one of its tracks.
#include <cstdint>

namespace kal::entity::server {

struct Feedback {
  enum class Kind { star, rating, scrobble, now_playing };
  Kind kind = Kind::now_playing;
  bool starred = false;        // star: true likes, false unlikes
  std::uint8_t stars = 0;      // rating: 0 to 5
  std::int64_t played_ms = 0;  // scrobble: the play, in ms since the Unix epoch (UTC)

  static Feedback star(bool like) { return {Kind::star, like, 0, 0}; }
  static Feedback rating(std::uint8_t stars) { return {Kind::rating, false, stars, 0}; }
  static Feedback scrobble(std::int64_t played_ms) { return {Kind::scrobble, false, 0, played_ms}; }
  static Feedback now_playing() { return {}; }

  friend bool operator==(const Feedback&, const Feedback&) = default;
};

}  // namespace kal::entity::server
