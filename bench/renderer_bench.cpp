// A track start on a renderer, ours beside the bare protocol in the same
// run: in a network namespace pair, gmediarender in the second namespace
// (its audio into a fakesink that keeps real time), and KAL_BENCH_STARTS
// (default 50) starts of a 20 s FLAC, each from STOPPED, timed until the
// first GetTransportInfo that answers PLAYING.
//
//   ours: session::start (Sonos lookup, track analysis, format check,
//         media server publication, SetAVTransportURI, Play), then our
//         controller asking GetTransportInfo back to back;
//   curl: the same SetAVTransportURI (same URL and DIDL) and Play, then
//         GetTransportInfo back to back, each request a curl process.
//
// Our share is our time minus the renderer's own: the curl run's time less
// its process starts (a single curl GetTransportInfo beside ours tells what
// one costs); session::prepare alone is timed too. The two runs
// alternate start by start. Needs CAP_SYS_ADMIN for the namespaces.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/network_player/control.hpp"
#include "core/network_player/search.hpp"
#include "core/network_player/session/session.hpp"
#include "helper/xml/xml.hpp"
#include "import_trees.hpp"
#include "support/gmediarender.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace {

namespace fs = std::filesystem;
namespace np = kal::core::network_player;
namespace session = kal::core::network_player::session;
using Clock = std::chrono::steady_clock;
using kal::bench::env_or;

constexpr const char* path_env = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* port = "49531";
constexpr const char* uuid = "3f1b2c4d-0000-4000-8000-00000000b001";
constexpr auto deadline = std::chrono::seconds(20);

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void must_run(const std::vector<std::string>& argv) {
  const auto r = kal::test::run_process(argv, {path_env});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err.substr(0, 400));
}

// The SOAP request bodies curl sends, in files.
std::string envelope(const char* action, const std::string& arguments) {
  return fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
      R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:{0} )"
      R"(xmlns:u="urn:schemas-upnp-org:service:AVTransport:1"><InstanceID>0</InstanceID>{1}</u:{0}></s:Body>)"
      R"(</s:Envelope>)",
      action, arguments);
}

struct Curl {
  std::string control;
  fs::path set_uri, play, info;

  std::vector<std::string> argv(const char* action, const fs::path& body) const {
    return {"/usr/bin/curl",
            "-s",
            "-H",
            R"(Content-Type: text/xml; charset="utf-8")",
            "-H",
            fmt::format(R"(SOAPAction: "urn:schemas-upnp-org:service:AVTransport:1#{}")", action),
            "--data-binary",
            "@" + body.string(),
            control};
  }
  bool call(const char* action, const fs::path& body) const {
    const auto r = kal::test::run_process(argv(action, body), {path_env});
    return r.status == 0 && r.out.find("Fault") == std::string::npos;
  }
  bool playing() const {
    const auto r = kal::test::run_process(argv("GetTransportInfo", info), {path_env});
    return r.out.find("<CurrentTransportState>PLAYING<") != std::string::npos;
  }
};

void wait_stopped(const np::Controller& controller) {
  const auto until = Clock::now() + deadline;
  while (controller.transport_state().value_or("") != "STOPPED") {
    if (Clock::now() > until) throw std::runtime_error("the renderer did not stop");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Let its pipeline wind down before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

int main() {
  kal::test::NetnsPair net;
  if (!net.ready() || !net.enter_first()) {
    std::printf("renderer_bench: skipped, no network namespaces (%s)\n", net.error().c_str());
    return 0;
  }
  if (!fs::exists("/usr/bin/gmediarender") || !fs::exists("/usr/bin/curl")) {
    std::printf("renderer_bench: skipped, gmediarender or curl missing\n");
    return 0;
  }
  const int starts = std::max(1, std::atoi(env_or("KAL_BENCH_STARTS", "50").c_str()));
  kal::test::TempDir dir;
  const fs::path track = dir.path() / "track.flac";
  must_run({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", track.string(), "synth", "20", "sine",
            "440", "sine", "660"});

  kal::test::Gmediarender gmr;
  if (!gmr.start(net, dir.path(), port, uuid, "kt-bench",
                 {"--gstout-audiopipe=audioconvert ! fakesink sync=true"}))
    throw std::runtime_error("gmediarender did not start: " + kal::test::read_file(gmr.log));
  const auto renderer = np::discovery::fetch(kal::test::gmediarender_location(port));
  if (!renderer) throw std::runtime_error("gmediarender's description could not be read");
  session::select(*renderer);
  const np::Controller controller(*renderer);
  const kal::helper::event::Emitter quiet = [](std::string_view, std::string) {};

  // The curl run sends what our start sends.
  auto prepared = session::prepare(track.string(), controller);
  if (!prepared) throw std::runtime_error("prepare: " + prepared.error());
  Curl curl{renderer->av_transport_url, dir.path() / "set.xml", dir.path() / "play.xml", dir.path() / "info.xml"};
  std::ofstream(curl.set_uri) << envelope(
      "SetAVTransportURI", fmt::format("<CurrentURI>{}</CurrentURI><CurrentURIMetaData>{}</CurrentURIMetaData>",
                                       kal::helper::xml::escape(prepared->uri),
                                       kal::helper::xml::escape(prepared->didl)));
  std::ofstream(curl.play) << envelope("Play", "<Speed>1</Speed>");
  std::ofstream(curl.info) << envelope("GetTransportInfo", "");

  const auto ours_once = [&](double* returned) {
    wait_stopped(controller);
    const auto t0 = Clock::now();
    if (auto started = session::start(quiet, track.string()); !started)
      throw std::runtime_error("start: " + started.error());
    if (returned) *returned = ms_since(t0);
    const auto until = Clock::now() + deadline;
    while (controller.transport_state().value_or("") != "PLAYING")
      if (Clock::now() > until) throw std::runtime_error("our start never reached PLAYING");
    const double total = ms_since(t0);
    (void)session::stop();
    return total;
  };
  int curl_processes = 0;
  const auto curl_once = [&] {
    wait_stopped(controller);
    const auto t0 = Clock::now();
    if (!curl.call("SetAVTransportURI", curl.set_uri) || !curl.call("Play", curl.play))
      throw std::runtime_error("curl's start was refused");
    curl_processes += 3;
    const auto until = Clock::now() + deadline;
    while (!curl.playing()) {
      ++curl_processes;
      if (Clock::now() > until) throw std::runtime_error("curl's start never reached PLAYING");
    }
    const double total = ms_since(t0);
    (void)controller.stop();
    return total;
  };

  // Warm both paths (the media server, the sink list, the page cache).
  for (int i = 0; i < 3; ++i) {
    ours_once(nullptr);
    curl_once();
  }
  std::vector<double> ours, ours_returned, theirs, prepare_ms, curl_info, our_info;
  curl_processes = 0;
  for (int i = 0; i < starts; ++i) {
    double returned = 0;
    ours.push_back(ours_once(&returned));
    ours_returned.push_back(returned);
    theirs.push_back(curl_once());
  }
  wait_stopped(controller);
  for (int i = 0; i < starts; ++i) {
    const auto t0 = Clock::now();
    if (!session::prepare(track.string(), controller)) throw std::runtime_error("prepare failed");
    prepare_ms.push_back(ms_since(t0));
    const auto t1 = Clock::now();
    (void)curl.playing();
    curl_info.push_back(ms_since(t1));
    const auto t2 = Clock::now();
    (void)controller.transport_state();
    our_info.push_back(ms_since(t2));
  }
  session::select(std::nullopt);
  gmr.service.stop();

  std::printf("renderer_bench: %d starts of a 20 s FLAC on gmediarender across a veth pair, load %s\n", starts,
              kal::bench::load_average().c_str());
  std::printf("%-58s %9s %9s\n", "", "p50 ms", "p95 ms");
  const auto row = [](const char* what, const std::vector<double>& v) {
    std::printf("%-58s %9.1f %9.1f\n", what, percentile(v, 0.5), percentile(v, 0.95));
  };
  row("ours: start to first PLAYING", ours);
  row("ours: session::start returned (SetURI + Play answered)", ours_returned);
  row("curl: SetURI + Play + GetTransportInfo until PLAYING", theirs);
  row("ours: session::prepare alone (analysis, check, publish)", prepare_ms);
  row("curl: one GetTransportInfo (process start + answer)", curl_info);
  row("ours: one GetTransportInfo", our_info);
  // The renderer's own time: the curl run less what its process starts
  // cost beyond our client's request (per process, at the medians).
  const double per_start = static_cast<double>(curl_processes) / starts;
  const double spawn = std::max(0.0, percentile(curl_info, 0.5) - percentile(our_info, 0.5));
  const double renderer_own = std::max(0.0, percentile(theirs, 0.5) - per_start * spawn);
  const double share = percentile(ours, 0.5) - renderer_own;
  std::printf("curl processes per start: %.1f; renderer's own time (curl less their starts): %.1f ms\n", per_start,
              renderer_own);
  std::printf("our share (ours - renderer's own, p50): %.1f ms (goal under 50 ms for a FLAC) %s\n", share,
              share < 50 ? "ok" : "OVER");
  return 0;
}
