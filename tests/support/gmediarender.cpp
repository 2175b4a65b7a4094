/*
 * Brings up a gmediarender process in the second network namespace and proves it usable in two
 * steps: its log shows the ready line, then a Controller built on the filled-in record gets a
 * transport state. The URLs in that record come from the two helpers at the top. The remaining
 * functions make reference audio with sox and describe how captured bytes differ from it.
 */
#include "support/gmediarender.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/network_player/control.hpp"
#include "support/process.hpp"

namespace kal::test {

namespace fs = std::filesystem;
namespace np = core::network_player;

std::string gmediarender_location(const std::string& port) {
  return fmt::format("http://{}:{}/description.xml", NetnsPair::second_ip, port);
}

std::string gmediarender_control_url(const std::string& port, const char* service) {
  return fmt::format("http://{}:{}/upnp/control/{}", NetnsPair::second_ip, port, service);
}

bool Gmediarender::start(const NetnsPair& net, const fs::path& dir, const std::string& port, const std::string& uuid,
                         const std::string& name, const std::vector<std::string>& extra) {
  const std::string path_env = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A log of its own for every start: a restarted renderer's ready line
    // must be its own.
    static std::atomic<int> starts{0};
    // The counter is shared by all instances in the process, so two starts on port 49500 may log
    // to gmr-49500-0.log and gmr-49500-1.log.
    log = dir / fmt::format("gmr-{}-{}.log", port, starts++);
    std::vector<std::string> argv = {"/usr/bin/gmediarender", "-I", "kt1", "-p", port, "-f", name, "-u", uuid,
                                     "--logfile=stderr"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    service = Service(net.in_second(argv), {path_env, "HOME=" + dir.string()}, log);
    // A process that died also ends this wait with true; the running() test further down sends it
    // to another attempt. A plain timeout gives up without a retry.
    const bool ready = wait_until([&] {
      return !service.running() || read_file(log).find("Ready for rendering.") != std::string::npos;
    });
    if (!ready) return false;
    renderer = np::Renderer{};
    renderer.id = "uuid:" + uuid;
    renderer.name = name;
    renderer.location = gmediarender_location(port);
    renderer.av_transport_url = gmediarender_control_url(port, "rendertransport1");
    renderer.rendering_control_url = gmediarender_control_url(port, "rendercontrol1");
    renderer.connection_manager_url = gmediarender_control_url(port, "renderconnmgr1");
    const np::Controller controller(renderer);
    // Running is checked again after the wait, since the wait also succeeds when the process dies
    // during it.
    if (service.running() && wait_until([&] { return !service.running() || controller.transport_state(); }) &&
        service.running())
      return true;
    service.stop();
  }
  return false;
}

std::vector<std::string> gmediarender_audio_pipe(const fs::path& out) {
  // One single argument despite its spaces: it goes into argv as it stands, with no shell to split
  // it.
  return {"--gstout-audiopipe=audioconvert ! audio/x-raw,format=S16LE,channels=2,rate=44100 ! filesink sync=true "
          "location=" +
          out.string()};
}

void run_or_throw(const std::vector<std::string>& argv) {
  const auto r = run_process(argv, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

std::string make_flac(const fs::path& file, const std::vector<std::string>& synth) {
  std::vector<std::string> argv = {"/usr/bin/sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", file.string(),
                                   "synth"};
  argv.insert(argv.end(), synth.begin(), synth.end());
  run_or_throw(argv);
  // The decode lands beside the FLAC: tone.flac gives tone.raw.
  const fs::path raw = fs::path(file).replace_extension(".raw");
  run_or_throw({"/usr/bin/sox", file.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw.string()});
  return read_file(raw);
}

std::string first_difference(const std::string& got, const std::string& want) {
  // The ranges form stops at the end of the shorter string, so "abc" against "abcd" reports byte
  // 3; equal strings report their length.
  const auto [a, b] = std::ranges::mismatch(got, want);
  return fmt::format("got {} bytes, want {}, first difference at byte {}", got.size(), want.size(),
                     a - got.begin());
}

}  // namespace kal::test
