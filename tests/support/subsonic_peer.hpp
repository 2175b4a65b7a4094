#pragma once
// A real Subsonic server for the tests: supysonic 0.7.2 (Debian) on
// 127.0.0.1 over FLAC files made by sox and tagged by mutagen, behind
// tests/support/subsonic_front.py (token and API-key logins, OpenSubsonic,
// scripted answers). Everything lives under the given folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/service.hpp"

namespace kal::test {

// One track as it was written.
struct SubsonicTrack {
  std::string path;  // relative to the music folder
  std::string title, artist, album, album_artist, genre;
  int track = 0, disc = 0, year = 0;
  std::int64_t size = 0;  // bytes of the file after tagging
};

// `count` short FLAC files in `music`, ten tracks an album, every fifth
// album on two discs and credited to "Artistes variés" with its own track
// artists; non-ASCII names throughout. Made by a few sox runs in parallel,
// copied, and tagged by one mutagen run. Throws on failure.
std::vector<SubsonicTrack> make_subsonic_tracks(const std::filesystem::path& music, int count);

class Supysonic {
 public:
  // A user `user`/`password`, one folder "Musique" over `music` and one per
  // entry of `more` (name, path), scanned, then the server on a free port.
  // Throws when it does not come up.
  Supysonic(const std::filesystem::path& dir, const std::filesystem::path& music, const std::string& user,
            const std::string& password,
            const std::vector<std::pair<std::string, std::filesystem::path>>& more = {});
  ~Supysonic();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  Service service_;
};

class SubsonicFront {
 public:
  // The front before `upstream` (a base without "/rest"). Throws when it
  // does not come up.
  SubsonicFront(const std::filesystem::path& dir, const std::string& upstream, const std::string& user,
                const std::string& password, const std::string& api_key);
  ~SubsonicFront();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces the scripted answers (the JSON object the script documents).
  void script(const std::string& json) const;
  // The requests logged so far, one JSON text each.
  std::vector<std::string> log_lines() const;
  void clear_log() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
