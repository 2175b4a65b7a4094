// Processor time of the program and of its WebKit web process while a track
// plays in the real window (WebKitGTK under Xvfb, software rendering) over
// the sample library, on a PulseAudio null sink of its own. A 4-minute tone
// is put in the queue and played through the page's player; each phase
// lasts KAL_BENCH_SECONDS (default 60) and reads utime + stime of both
// processes from /proc before and after:
//
//   shown      playing, then paused (the twin)
//   minimised  playing, then paused
//   hidden     playing, then paused
//
// Each figure is printed beside its paused twin from the same run, with the
// page's visibility state seen at the end of the phase. Goals: the web
// process under 3 % of a core while playing shown, and no more than its
// paused twin (+0.5 point of noise) while minimised or hidden.
//
// Then the same three phases for a radio station: an icecast2 server on
// 127.0.0.1 fed by ffmpeg with an MP3 tone, played live through the page's
// radio player and paused by it, with the same goals. The hidden phases
// come last, since nothing shows the window again. KAL_BENCH_PHASES chooses
// among "tracks" and "radio" (a list separated by ","; both when unset).
//
// Where the time goes, optional: KAL_BENCH_BREAKDOWN=1 adds, paused, the page
// writing the shown position (then only the backend's position) once a
// second; KAL_BENCH_PARTS=1 measures the shown playing again with the player
// bar, the page area and the status line each taken out, or with a list of
// "selector" (taken out) and "selector{css}" (that style added) separated by
// ";".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "support/icecast.hpp"
#include "support/music_library.hpp"
#include "support/process.hpp"
#include "support/sound_server.hpp"
#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::Json;

constexpr double track_seconds = 240;

struct Stat {
  pid_t ppid = 0;
  std::string comm;
  long long ticks = 0;  // utime + stime
};

bool read_stat(pid_t pid, Stat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  out.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // Fields from the state on: ppid is the 2nd, utime the 12th, stime the 13th.
  if (fields.size() < 13) return false;
  out.ppid = static_cast<pid_t>(std::stol(fields[1]));
  out.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
  return true;
}

std::map<pid_t, Stat> all_processes() {
  std::map<pid_t, Stat> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    Stat s;
    if (read_stat(static_cast<pid_t>(std::stol(name)), s)) found[static_cast<pid_t>(std::stol(name))] = s;
  }
  return found;
}

// The web processes among the program's descendants.
std::vector<pid_t> web_processes(pid_t program) {
  const auto procs = all_processes();
  std::vector<pid_t> web;
  for (const auto& [pid, s] : procs) {
    if (s.comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = s.ppid; up > 1;) {
      if (up == program) {
        web.push_back(pid);
        break;
      }
      const auto it = procs.find(up);
      if (it == procs.end()) break;
      up = it->second.ppid;
    }
  }
  return web;
}

long long ticks_of(const std::vector<pid_t>& pids) {
  long long sum = 0;
  for (pid_t pid : pids) {
    Stat s;
    if (read_stat(pid, s)) sum += s.ticks;
  }
  return sum;
}

struct Figures {
  double program = 0;  // % of one core
  double web = 0;
  std::string visibility;
};

class Bench {
 public:
  Bench(kal::test::WindowHarness& harness, int seconds) : harness_(harness), seconds_(seconds) {
    program_ = harness.program_pid();
    web_ = web_processes(program_);
    if (program_ <= 0 || web_.empty()) throw std::runtime_error("no program or web process found");
  }

  const std::vector<pid_t>& web() const { return web_; }

  Figures measure() {
    const long long p0 = ticks_of({program_}), w0 = ticks_of(web_);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds_));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long p1 = ticks_of({program_}), w1 = ticks_of(web_);
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    Figures f;
    f.program = static_cast<double>(p1 - p0) / tick / wall * 100.0;
    f.web = static_cast<double>(w1 - w0) / tick / wall * 100.0;
    f.visibility = run("return document.visibilityState").get<std::string>();
    return f;
  }

  Json run(const std::string& script, const Json& args = Json::array()) {
    return harness_.session().execute(script, args);
  }

  void wait(const std::string& script, const char* what) {
    if (!harness_.wait_for_script(script, 60s)) throw std::runtime_error(std::string("timed out: ") + what);
  }

  // The phases' playing and pausing are the radio player's (true) or the track player's.
  void use_radio(bool on) { radio_ = on; }

  // Playing from 5 s on, the shown position moving again; a station plays at live.
  void play() {
    if (radio_) return play_radio();
    const Json status = run("return window.__kvAutomation.player.player.get().status");
    if (status == "paused") run("window.__kvAutomation.player.playerService.resumePlay()");
    wait("return window.__kvAutomation.player.player.get().status === 'playing'", "resume");
    run("window.__kvAutomation.player.playerService.seekTo(5)");
    wait(
        "const p = window.__kvAutomation.player.player.get(); return p.status === 'playing' && "
        "p.backendPosition > 6 && p.backendPosition < 30",
        "playing after the seek");
  }

  void pause() {
    if (radio_) {
      run("window.__kvAutomation.radios.radioPlayer.toggle()");
      wait("return window.__kvAutomation.radios.radioPlayer.get().status === 'paused'", "the station's pause");
    } else {
      run("window.__kvAutomation.player.playerService.pauseFile()");
      wait("return window.__kvAutomation.player.player.get().status === 'paused'", "pause");
    }
    std::this_thread::sleep_for(1s);
  }

 private:
  void play_radio() {
    const Json status = run("return window.__kvAutomation.radios.radioPlayer.get().status");
    if (status == "paused") run("window.__kvAutomation.radios.radioPlayer.goLive()");
    wait("const r = window.__kvAutomation.radios.radioPlayer.get(); return r.status === 'playing' && r.behindSecs < 3",
         "the station playing at live");
  }

  bool radio_ = false;
  kal::test::WindowHarness& harness_;
  int seconds_;
  pid_t program_ = 0;
  std::vector<pid_t> web_;
};

void row(const char* what, const Figures& playing, const Figures& paused, const char* goal, bool met) {
  std::printf("  %-16s %9.2f %9.2f %11.2f %9.2f   %-9s %-9s %s: %s\n", what, playing.web, paused.web,
              playing.program, paused.program, playing.visibility.c_str(), paused.visibility.c_str(), goal,
              met ? "goal met" : "goal NOT met");
}

unsigned long main_window(kal::test::X11Display& x11) {
  for (int i = 0; i < 600; ++i) {
    for (unsigned long w : x11.windows_titled("Kalvestra"))
      if (!x11.wm_state(w).empty()) return w;
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("the main window is not managed");
}

}  // namespace

// Shown and minimised, each playing beside paused, the rows named `mode` and the window;
// `after_shown` runs between the two.
void shown_and_minimised(Bench& bench, kal::test::WindowHarness& harness, kal::test::X11Display& x11,
                         unsigned long window, const std::string& mode,
                         const std::function<void(const Figures&, const Figures&)>& after_shown) {
  bench.play();
  const Figures shown_playing = bench.measure();
  bench.pause();
  const Figures shown_paused = bench.measure();
  row((mode + " shown").c_str(), shown_playing, shown_paused, "web playing < 3 %", shown_playing.web < 3.0);

  if (after_shown) after_shown(shown_playing, shown_paused);

  bench.play();
  if (!kal::test::page_invoke(harness, "plugin:window|minimize", Json::object()).contains("ok"))
    throw std::runtime_error("minimize");
  for (int i = 0; i < 100 && x11.wm_state(window) != "iconic"; ++i) std::this_thread::sleep_for(100ms);
  const Figures minimised_playing = bench.measure();
  bench.pause();
  const Figures minimised_paused = bench.measure();
  row((mode + " minimised").c_str(), minimised_playing, minimised_paused, "web playing <= paused + 0.5",
      minimised_playing.web <= minimised_paused.web + 0.5);
  x11.activate(window);
  for (int i = 0; i < 100 && x11.wm_state(window) != "normal"; ++i) std::this_thread::sleep_for(100ms);
}

// Hidden, playing beside paused. The window is not shown again afterwards.
void hidden(Bench& bench, kal::test::WindowHarness& harness, const std::string& mode) {
  bench.play();
  if (!kal::test::page_invoke(harness, "plugin:window|hide", Json::object()).contains("ok"))
    throw std::runtime_error("hide");
  const Figures hidden_playing = bench.measure();
  bench.pause();
  const Figures hidden_paused = bench.measure();
  row((mode + " hidden").c_str(), hidden_playing, hidden_paused, "web playing <= paused + 0.5",
      hidden_playing.web <= hidden_paused.web + 0.5);
}

int main() try {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* seconds_env = std::getenv("KAL_BENCH_SECONDS");
  const int seconds = seconds_env && std::atoi(seconds_env) > 0 ? std::atoi(seconds_env) : 60;

  kal::test::SoundServer sound(kal::test::SoundServerKind::PulseAudio,
                               std::vector<kal::test::NullSink>{{"bench", "Bench Sink", "Kal", 48000}});
  sound.set_default_sink("bench");
  fs::path tone;
  kal::test::WindowHarness harness([&](kal::test::ShellEnvironment& env) {
    const fs::path music = env.root() / "music";
    const std::string error = kal::test::write_music_folder(music);
    if (!error.empty()) throw std::runtime_error("sample library: " + error);
    tone = music / "Bench" / "tone.flac";
    fs::create_directories(tone.parent_path());
    const auto r = kal::test::run_process(
        {"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(static_cast<int>(track_seconds)),
         "-ac", "2", "-metadata", "title=Bench tone", "-metadata", "artist=Bench", "-metadata", "album=Bench",
         tone.string()},
        kal::test::isolated_env(env.root()), 2min);
    if (r.timed_out || r.status != 0) throw std::runtime_error("ffmpeg: " + r.err);
  });
  if (!harness.wait_for_script(kal::test::frame_ready, 120s))
    throw std::runtime_error("the window did not start");
  if (!harness.wait_for_script(kal::test::playback_settled, 120s))
    throw std::runtime_error("the start-up did not settle");
  std::string error;
  if (kal::test::import_library(harness, "Collection", harness.environment().root() / "music", &error) <= 0)
    throw std::runtime_error("import: " + error);

  // KAL_BENCH_PHASES: "tracks", "radio", or both separated by ",".
  const char* phases_env = std::getenv("KAL_BENCH_PHASES");
  const std::string phases = phases_env && *phases_env ? phases_env : "tracks,radio";
  const bool tracks = phases.find("tracks") != std::string::npos, radio = phases.find("radio") != std::string::npos;
  if (!tracks && !radio) throw std::runtime_error("KAL_BENCH_PHASES names neither tracks nor radio");

  Bench bench(harness, seconds);
  if (tracks) harness.session().execute(
      "const P = window.__kvAutomation.player;"
      "const entry = {queueId: crypto.randomUUID(), profilId: 1, position: 0, path: arguments[0],"
      "  title: 'Bench tone', artist: 'Bench', duration: arguments[1], cover: null};"
      "P.playerService.expectExplicitAction();"
      "P.queueState.loadTracks([entry]).then(() => P.playerService.playFile(P.queueState.get().tracks[0]));",
      Json::array({tone.string(), track_seconds}));
  if (tracks)
    bench.wait(
        "const p = window.__kvAutomation.player.player.get(); return p.status === 'playing' && "
        "p.shownPosition > 1 && !p.isPreparing",
        "the first playback");

  kal::test::X11Display x11(harness.environment().display());
  const unsigned long window = main_window(x11);

  std::printf("playback_cpu_bench: %d s a phase, web processes %zu; load average %s\n", seconds,
              bench.web().size(), kal::bench::load_average_line().c_str());
  std::printf("  %-16s %9s %9s %11s %9s   %-9s %-9s\n", "window", "web play", "web pause", "prog play",
              "prog pause", "vis play", "vis pause");
  std::printf("  %-16s %9s %9s %11s %9s\n", "", "% core", "% core", "% core", "% core");

  const auto extras = [&](const Figures& shown_playing, const Figures& shown_paused) {
    // Where the shown figure goes: the same playing with a part of the page taken out.
    // KAL_BENCH_PARTS=1 takes out the player bar, the page area and the status line; or a list of
    // selectors separated by ";".
    std::vector<std::string> parts;
    if (const char* chosen = std::getenv("KAL_BENCH_PARTS"); chosen && *chosen) {
      const std::string text = chosen;
      if (text == "1") parts = {"[data-player-bar]", "[data-page-area]", "[data-status-line]"};
      for (std::size_t at = 0; text != "1" && at <= text.size();) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
      }
    }
    if (!parts.empty()) {
      std::printf("  (page at %s)\n", bench.run("return location.pathname").get<std::string>().c_str());
      for (const std::string& part : parts) {
        bench.play();
        // "selector{css}" sets that style instead.
        const std::size_t brace = part.find('{');
        const std::string selector = part.substr(0, brace);
        const std::string css =
            brace == std::string::npos ? "display: none" : part.substr(brace + 1, part.size() - brace - 2);
        bench.run(
            "const e = document.querySelector(arguments[0]); if (e) { e.dataset.kvKept = e.style.cssText;"
            " e.style.cssText += ';' + arguments[1]; }",
            Json::array({selector, css}));
        const Figures without = bench.measure();
        bench.run("const e = document.querySelector(arguments[0]); if (e) e.style.cssText = e.dataset.kvKept;",
                  Json::array({selector}));
        std::printf("  shown, playing without %-20s web %6.2f  program %6.2f (beside %.2f and %.2f)\n",
                    part.c_str(), without.web, without.program, shown_playing.web, shown_playing.program);
      }
    }

    // KAL_BENCH_BREAKDOWN=1: paused, the page itself writing the player's state once a second: the
    // shown position (what a playing clock costs) and the backend's position alone (what any write
    // costs the page's subscribers, nothing shown changing).
    if (std::getenv("KAL_BENCH_BREAKDOWN")) {
      bench.pause();
      for (const char* field : {"shownPosition", "backendPosition"}) {
        bench.run(
            "const P = window.__kvAutomation.player; let x = P.player.get()[arguments[0]];"
            "window.__kvWrites = setInterval(() => P.player.update({[arguments[0]]: ++x}), 1000);",
            Json::array({field}));
        const Figures writes = bench.measure();
        bench.run("clearInterval(window.__kvWrites)");
        std::printf("  shown, paused, %s written each second: web %6.2f  program %6.2f (beside paused %.2f)\n",
                    field, writes.web, writes.program, shown_paused.web);
      }
    }
  };
  if (tracks) shown_and_minimised(bench, harness, x11, window, "tracks", extras);

  // The station: an MP3 tone looped by ffmpeg onto an icecast2 mount, played through the page.
  std::optional<kal::test::Icecast> icecast;
  kal::test::Service feed;
  if (radio) {
    const fs::path source_file = harness.environment().root() / "radio.mp3";
    const auto made = kal::test::run_process(
        {"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60",
         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
         source_file.string()},
        kal::test::isolated_env(harness.environment().root()), 2min);
    if (made.timed_out || made.status != 0) throw std::runtime_error("ffmpeg: " + made.err);
    icecast.emplace(harness.environment().root(), std::vector<kal::test::IcecastMount>{{"/bench.mp3"}});
    if (!icecast->feed(feed, source_file, "/bench.mp3")) throw std::runtime_error("the icecast source did not start");
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"set_setting", {{"key", "radios"}, {"value", "true"}}}, {"set_radios_enabled", {{"enabled", true}}}})
      if (!kal::test::page_invoke(harness, name, args).contains("ok")) throw std::runtime_error(name);
    bench.run(
        "window.__kvAutomation.radios.radioPlayer.play({uuid: null, name: 'Bench radio', stream_url: arguments[0],"
        " homepage: null, favicon: null, country_code: null, tags: [], codec: 'MP3', bitrate: 128,"
        " reduced_quality: false})",
        Json::array({icecast->base() + "/bench.mp3"}));
    bench.use_radio(true);
    shown_and_minimised(bench, harness, x11, window, "radio", extras);
    // The hidden phases last: nothing shows the window again.
    hidden(bench, harness, "radio");
    bench.run("window.__kvAutomation.radios.radioPlayer.stop()");
    bench.use_radio(false);
    if (tracks)
      bench.run(
          "const P = window.__kvAutomation.player; P.playerService.expectExplicitAction();"
          "P.playerService.playFile(P.queueState.get().tracks[0]);");
  }
  if (tracks) hidden(bench, harness, "tracks");
  feed.stop();

  std::printf("load average at the end %s\n", kal::bench::load_average_line().c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "playback_cpu_bench: %s\n", e.what());
  return 1;
}
