#pragma once
// icecast2 (Debian's ICY radio server) for one test: its own configuration
// in the test's folder, on 127.0.0.1 and an ephemeral port, dropping root
// for nobody; sources fed by ffmpeg; titles set and listeners read through
// its admin interface. Ended by pid.
#include <filesystem>
#include <string>
#include <vector>

#include "support/service.hpp"

namespace kal::test {

struct IcecastMount {
  std::string name;                 // "/radio.mp3"
  std::string charset = "UTF-8";    // what its listeners' titles are written in
};

class Icecast {
 public:
  // Throws when it does not answer within the event deadline.
  Icecast(const std::filesystem::path& dir, const std::vector<IcecastMount>& mounts);
  ~Icecast();
  Icecast(const Icecast&) = delete;
  Icecast& operator=(const Icecast&) = delete;

  // "http://127.0.0.1:PORT".
  std::string base() const;
  // ffmpeg sending `file` in a loop at its own pace onto `mount` (-c copy);
  // true once the mount answers.
  // `ice` goes before the output (-ice_name …, the mount's icy-* headers).
  bool feed(Service& source, const std::filesystem::path& file, const std::string& mount,
            const std::string& content_type = "audio/mpeg", const std::string& format = "mp3",
            const std::vector<std::string>& ice = {});
  // The mount's title, sent as UTF-8.
  void set_title(const std::string& mount, const std::string& title);
  // The mount's listeners (-1 when the mount is not listed).
  int listeners(const std::string& mount) const;
  void stop() { service_.stop(); }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  Service service_;
};

}  // namespace kal::test
