/*
 * Builds a tagged FLAC library, runs a Subsonic server over it and runs a scriptable front before
 * such a server, as child processes of a test. Tracks have to be written before a Supysonic is
 * constructed, because the constructor scans the folders once and configures no watcher. Both
 * constructors write their input files, start a Service and wait until it can be reached or has
 * exited, and on failure they throw with the child's output. A running front is steered through
 * files in its folder: scripts.json carries the scripted answers in, and front.log carries the
 * requests out.
 */
#include "support/subsonic_peer.hpp"

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "support/process.hpp"
#include "support/web_peers.hpp"

namespace kal::test {
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so log_lines() gives an empty list while
// there is no log.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes beside the target and renames over it, so a reader finds the old text or the new one, not
// a half-written file. The inner block closes the stream, and so flushes it, before the rename.
void write_text(const fs::path& file, const std::string& text) {
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(tmp, file);
}

// A timeout counts as a failure whatever the status says.
void check(const ProcessResult& r, const std::string& what) {
  if (r.timed_out || r.status != 0) throw std::runtime_error(what + " failed: " + r.out + r.err);
}

std::vector<std::string> supysonic_env(const fs::path& dir) {
  auto env = isolated_env(dir);
  set_env(env, "PATH", "/usr/bin:/bin");
  return env;
}

}  // namespace

std::vector<SubsonicTrack> make_subsonic_tracks(const fs::path& music, int count) {
  fs::create_directories(music);
  // Beside the music folder, not in it, so that a scan of `music` does not index the bare tones.
  const fs::path sources = music.parent_path() / "tones";
  fs::create_directories(sources);
  constexpr int tones = 4;
  // A future from std::async waits in its destructor, and `runs` is destroyed before `sources`, so
  // the lambdas' reference stays valid even when a check below throws.
  std::vector<std::future<ProcessResult>> runs;
  for (int i = 0; i < tones; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      // Pitch and length differ by tone: number 0 is 0.1 s at 220 Hz, number 3 is 0.4 s at 880 Hz.
      return run_process({"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-b", "16",
                          (sources / fmt::format("tone{}.flac", i)).string(), "synth", fmt::format("0.{}", i + 1),
                          "sine", std::to_string(220 * (i + 1))},
                         {"PATH=/usr/bin:/bin"});
    }));
  for (auto& run : runs) check(run.get(), "sox");

  static const char* const genres[] = {"Rock", "Jazz", "Électro", "Chanson française"};
  std::vector<SubsonicTrack> tracks;
  nlohmann::json jobs = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    // For i = 47 the album is 4, which is a various-artists one (4 % 5 == 4): guest 2, disc 1 + 7
    // / 5 = 2, track 1 + 2 = 3, genre 0, year 1994, path "Variés/004/2-03 chanson 47.flac".
    const int album = i / 10;
    const bool various = album % 5 == 4;
    SubsonicTrack t;
    // Artists repeat after seven albums: album 7, which starts at track 70, has the artist of
    // album 0.
    t.album_artist = various ? "Artistes variés" : fmt::format("Ärtiste {}", album % 7);
    t.artist = various ? fmt::format("Invité n°{}", i % 3) : t.album_artist;
    t.album = fmt::format("Album « {} » 日本", album);
    t.disc = various ? 1 + (i % 10) / 5 : 1;
    t.track = various ? 1 + (i % 5) : 1 + i % 10;
    t.title = fmt::format("Chanson {} — été", i);
    t.genre = genres[album % 4];
    t.year = 1990 + album % 30;
    t.path = fmt::format("{}/{:03d}/{}-{:02d} chanson {}.flac", various ? "Variés" : "Artiste", album, t.disc,
                         t.track, i);
    fs::create_directories((music / t.path).parent_path());
    fs::copy_file(sources / fmt::format("tone{}.flac", i % tones), music / t.path,
                  fs::copy_options::overwrite_existing);
    // json::array keeps a list of name and value pairs; a plain braced list of such pairs would
    // become an object, sorted by key.
    nlohmann::json fields = nlohmann::json::array(
        {{"TITLE", t.title}, {"ARTIST", t.artist}, {"ALBUM", t.album}, {"ALBUMARTIST", t.album_artist},
         {"TRACKNUMBER", std::to_string(t.track)}, {"DISCNUMBER", std::to_string(t.disc)},
         {"DATE", std::to_string(t.year)}, {"GENRE", t.genre}});
    jobs.push_back({"vorbis", (music / t.path).string(), {{"fields", fields}}});
    tracks.push_back(std::move(t));
  }
  const fs::path job_file = music.parent_path() / "tag_jobs.json";
  write_text(job_file, jobs.dump());
  check(run_process({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/mutagen_tag.py", "bulk",
                     job_file.string()},
                    isolated_env(music.parent_path()), std::chrono::seconds(120)),
        "mutagen");
  // Read last, since tagging changes the length of the files.
  for (auto& t : tracks) t.size = static_cast<std::int64_t>(fs::file_size(music / t.path));
  return tracks;
}

Supysonic::Supysonic(const fs::path& dir, const fs::path& music, const std::string& user,
                     const std::string& password, const std::vector<std::pair<std::string, fs::path>>& more) {
  fs::create_directories(dir / "cache");
  write_text(dir / ".supysonic", fmt::format("[base]\ndatabase_uri = sqlite:///{}\n"
                                             "[webapp]\ncache_dir = {}\nlog_level = WARNING\nmount_webui = off\n"
                                             "[daemon]\nsocket = {}\nrun_watcher = no\n",
                                             (dir / "supysonic.db").string(), (dir / "cache").string(),
                                             (dir / "daemon.sock").string()));
  // The CLI runs and the server share one environment, so that they look up the same
  // configuration.
  const auto env = supysonic_env(dir);
  // After the insert args[1] is the caller's first word, so a failed user command reads
  // "supysonic-cli user failed: ...".
  const auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/supysonic-cli");
    check(run_process(args, env, std::chrono::seconds(180)), "supysonic-cli " + args[1]);
  };
  cli({"user", "add", user, "--password", password});
  cli({"folder", "add", "Musique", music.string()});
  // With --foreground the command returns when the scan is done, so the server starts on a filled
  // database.
  cli({"folder", "scan", "--foreground", "Musique"});
  for (const auto& [name, path] : more) {
    cli({"folder", "add", name, path.string()});
    cli({"folder", "scan", "--foreground", name});
  }
  port_ = free_loopback_port();
  service_ = Service({"/usr/bin/supysonic-server", "--server", "waitress", "--host", "127.0.0.1", "--port",
                      std::to_string(port_), "--threads", "4"},
                     env, dir / "supysonic-server.log");
  // The wait also ends when the child exits, to report a bad start without sitting out the minute;
  // the second running() check tells that case from a server that is up.
  if (!wait_until([&] { return accepts(port_) || !service_.running(); }, std::chrono::seconds(60)) ||
      !service_.running())
    throw std::runtime_error("supysonic did not start: " + read_text(dir / "supysonic-server.log"));
}

Supysonic::~Supysonic() { service_.stop(); }

SubsonicFront::SubsonicFront(const fs::path& dir, const std::string& upstream, const std::string& user,
                             const std::string& password, const std::string& api_key)
    : dir_(dir) {
  fs::create_directories(dir);
  write_text(dir / "scripts.json", "{}");
  // The front picks its own port and reports it here, so the file's appearance is also the sign
  // that it is ready.
  const fs::path port_file = dir / "front.port";
  service_ = Service({"/usr/bin/python3", std::string(KAL_SOURCE_DIR) + "/tests/support/subsonic_front.py",
                      "--upstream", upstream, "--user", user, "--password", password, "--api-key", api_key,
                      "--port-file", port_file.string(), "--log", (dir / "front.log").string(), "--scripts",
                      (dir / "scripts.json").string()},
                     {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir / "front.out");
  if (!wait_until([&] { return fs::exists(port_file) || !service_.running(); }, std::chrono::seconds(30)) ||
      !service_.running())
    throw std::runtime_error("subsonic front did not start: " + read_text(dir / "front.out"));
  port_ = std::stoi(read_text(port_file));
}

SubsonicFront::~SubsonicFront() { service_.stop(); }

void SubsonicFront::script(const std::string& json) const {
  // A new file (new inode and time) so the front sees the change at once.
  write_text(dir_ / "scripts.json", json);
}

// Blank lines are dropped, so a cleared log gives an empty list.
std::vector<std::string> SubsonicFront::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_text(dir_ / "front.log"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void SubsonicFront::clear_log() const { write_text(dir_ / "front.log", ""); }

}  // namespace kal::test
