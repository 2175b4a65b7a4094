/*
 * Launches feed_server.py over a folder and finds its port through a file in the state folder.
 * Construction blocks until that file appears, so base() and log() can be used as soon as the
 * object exists.
 */
#include "support/feed_server.hpp"

#include <stdexcept>

#include "support/fake_catalogue.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;

FeedServer::FeedServer(const fs::path& folder, const fs::path& dir) : dir_(dir) {
  const fs::path port_file = dir_ / "feed_server.port";
  fs::remove(port_file);
  service_ = Service({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/feed_server.py",
                      folder.string(), port_file.string()},
                     {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_ / "feed_server.log");
  // An early exit of the script ends the wait too; without the file, its log becomes the
  // exception's text.
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }) || !fs::exists(port_file))
    throw std::runtime_error("feed server did not start: " + read_file(dir_ / "feed_server.log"));
  port_ = std::stoi(read_file(port_file));
}

std::string FeedServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

platform::json::Json FeedServer::log() const { return get_json(base() + "/_log"); }

}  // namespace kal::test
