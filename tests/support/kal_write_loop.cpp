// kal_write_loop [--once] config VOLUME_A VOLUME_B
// kal_write_loop [--once] m3u DATABASE DEST PLAYLIST_A PLAYLIST_B
// kal_write_loop [--once] export DATABASE DEST
// kal_write_loop [--once] portrait NAME FILE_A FILE_B
// kal_write_loop [--once] album-cover FILE
// Writes through the program's own writers, A and B in turn, until killed;
// with --once writes A and ends (status 0, else 1 with the error on stderr).
// config: the per-user config.json under $HOME; m3u: a playlist export;
// export: the settings export; portrait: an artist picture (and its
// variants) in the cover store under $XDG_DATA_HOME; album-cover: an import's
// album cover, taken away again after each store so that the next one
// writes it anew.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/settings_manager/settings_manager.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "service/export/export_service.hpp"
#include "service/playlist/m3u_service.hpp"
#include "state/app_state.hpp"

namespace {

namespace lib = kal::helper::library;
using Write = std::function<std::string(bool first)>;  // "" or the error

std::vector<std::uint8_t> slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "kal_write_loop: bad arguments\n");
  ::_exit(2);
}

std::shared_ptr<kal::platform::db::Pool> open_pool(const std::string& database) {
  auto state = kal::state::AppState::open("sqlite:" + database + "?mode=rw");
  if (!state) {
    std::fprintf(stderr, "kal_write_loop: %s\n", state.error().text().c_str());
    ::_exit(1);
  }
  return state->pool;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool once = false;
  if (!args.empty() && args.front() == "--once") {
    once = true;
    args.erase(args.begin());
  }
  if (args.empty()) usage();
  const std::string mode = args.front();
  Write write;
  std::shared_ptr<kal::platform::db::Pool> pool;
  if (mode == "config" && args.size() == 3) {
    const int a = std::stoi(args[1]), b = std::stoi(args[2]);
    write = [a, b](bool first) {
      kal::core::settings_manager::Config config;
      config.volume_initial = static_cast<std::uint8_t>(first ? a : b);
      auto saved = kal::core::settings_manager::SettingsManager::save_config(config);
      return saved ? std::string() : saved.error();
    };
  } else if (mode == "m3u" && args.size() == 5) {
    pool = open_pool(args[1]);
    const std::string dest = args[2];
    const std::int64_t a = std::stoll(args[3]), b = std::stoll(args[4]);
    write = [&pool, dest, a, b](bool first) {
      auto exported = kal::service::playlist::m3u_service::export_playlist(*pool, first ? a : b, dest);
      return exported ? std::string() : exported.error();
    };
  } else if (mode == "export" && args.size() == 3) {
    pool = open_pool(args[1]);
    const std::string dest = args[2];
    write = [&pool, dest](bool) {
      auto exported = kal::service::export_::export_service::export_to(*pool, dest);
      return exported ? std::string() : exported.error();
    };
  } else if (mode == "portrait" && args.size() == 4) {
    const std::string name = args[1];
    const auto a = slurp(args[2]), b = slurp(args[3]);
    write = [name, a, b](bool first) {
      auto stored = lib::save_artist_image(lib::covers_dir() / "artists", name, first ? a : b);
      return stored ? std::string() : stored.error();
    };
  } else if (mode == "album-cover" && args.size() == 2) {
    const auto bytes = slurp(args[1]);
    write = [bytes, once](bool) {
      auto stored = lib::thumbnail_saver(lib::covers_dir(), bytes);
      if (!stored) return stored.error();
      if (!once) ::unlink(stored->c_str());
      return std::string();
    };
  } else {
    usage();
  }
  for (bool first = true;; first = !first) {
    const std::string error = write(first);
    if (!error.empty()) {
      std::fprintf(stderr, "kal_write_loop: %s\n", error.c_str());
      ::_exit(1);
    }
    if (once) ::_exit(0);
  }
}
