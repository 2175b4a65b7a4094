#pragma once
// The loopback server that serves the covers folder to the desktop's media
// controls, and the URLs of covers on it. Started and stopped only by the
// media-control commands; any thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"
#include "platform/result.hpp"

namespace kal::platform::http {
class Server;
}

namespace kal::core::media_controls {

struct CoverHttp {
  std::string base_url;                 // "http://127.0.0.1:{port}/cover"
  std::filesystem::path covers_dir;     // the folder it serves
  std::shared_ptr<platform::http::Server> stop_signal;  // stop() or the last drop stops the server
};

template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;
};

namespace http_slot {
extern Slot<CoverHttp> HTTP;
}

// Starts the server on 127.0.0.1 and a port the system picks, unless one
// runs. Errors: "resolve covers dir: {}", "create covers dir: {}", "bind: {}",
// "local_addr: {}". Blocking briefly.
Result<void> start_cover_http_server();

// Takes the server out of the slot and stops it: new connections are refused
// on return, responses under way finish. Nothing when none runs.
void stop_cover_http_server();

// The server's URL of a file below the covers folder, each segment
// percent-encoded; none when no server runs, for the folder itself, or for
// a path outside it (or climbing out with "..").
std::optional<std::string> cover_url_for_path(std::string_view path);

// One request of the server: below "/cover" the file at the decoded relative
// path when it lies inside `covers_dir` once links are resolved (a folder
// answers its index.html), 404 for anything else; GET and HEAD only.
platform::http::Response serve_cover(const std::filesystem::path& covers_dir, const platform::http::Request& request);

}  // namespace kal::core::media_controls
