// The AirPlay sender streaming to shairport-sync --statistics in a network
// namespace: minutes of a pseudo-random signal without loss, then a shorter
// run with every 50th audio packet dropped. Prints the CPU our process used
// per second of audio (in % of one core) and by thread, the receiver's last
// statistics line (missing, late packets, resend requests, drift; its stdout
// output has no sync error to give) and the drops.
// KAL_AIRPLAY_MINUTES sets the clean run (10 by default).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/sender/connection.hpp"
#include "core/sender/device.hpp"
#include "core/sender/engine.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/shairport.hpp"

namespace {

namespace sender = kal::core::sender;
using namespace std::chrono_literals;

sender::Track noise_track() {
  auto atomics = kal::core::audio_output::PlaybackAtomics::create();
  sender::Track t;
  t.atomics = atomics;
  t.state = kal::core::audio_output::DecodeSharedState::create(2);
  // a cheap generator: the render of a playback copies from its ring
  t.render = [atomics, x = std::uint32_t{2463534242u}](std::span<float> out) mutable {
    for (auto& s : out) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      s = static_cast<float>(static_cast<std::int32_t>(x)) / 4294967296.0f;
    }
    atomics.frames_played->fetch_add(out.size() / 2);
  };
  return t;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The receiver's last statistics line after byte `from` of its log:
// "total, missing, late, too late, resend requests, min and max buffer,
// nominal and actual rate, drift in ppm, drift samples".
std::string statistics(const std::string& log, std::size_t from) {
  std::istringstream in(log.substr(std::min(from, log.size())));
  std::string last;
  const std::regex row("\"player\\.c:\\d+\"\\s+(\\d+,.*)$");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, row)) last = m[1].str();
  return last.empty() ? "(none in the receiver's log)" : last;
}

// CPU seconds of this process's threads, by name, from /proc.
std::string thread_cpu() {
  std::string out;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    out += fmt::format(" {}={:.2f}s", text.substr(open + 1, close - open - 1), static_cast<double>(utime + stime) / tick);
  }
  return out;
}

// Streams for `seconds`; prints the CPU share and the receiver's statistics.
void run(const char* label, const sender::AirplayDevice& device, kal::test::Shairport& receiver, double seconds) {
  const std::size_t from = receiver.log().size();
  const double cpu0 = cpu_seconds();
  auto id = sender::open_attach(device, noise_track());
  if (!id) {
    std::printf("airplay_bench %s: attach failed: %s\n", label, id.error().c_str());
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100000 && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds); ++i)
    std::this_thread::sleep_for(200ms);
  const double cpu = cpu_seconds() - cpu0;
  const std::string threads = thread_cpu();
  sender::detach(*id);
  sender::drop_running_engine();
  std::printf("airplay_bench %s: %.0f s streamed, CPU %.3f %% of a core (process)\n", label, seconds,
              100.0 * cpu / seconds);
  std::printf("  threads:%s\n", threads.c_str());
  std::printf("  receiver (total, missing, late, too late, resend requests, buffer min, max, rate nominal, actual,"
              " drift ppm, drift samples): %s\n", statistics(receiver.log(), from).c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* minutes_env = std::getenv("KAL_AIRPLAY_MINUTES");
  const double minutes = minutes_env ? std::atof(minutes_env) : 10.0;
  kal::test::NetnsPair net;
  if (!net.ready()) {
    std::printf("airplay_bench: skipped (%s)\n", net.error().c_str());
    return 0;
  }
  if (const auto entered = net.enter_for_program(); !entered.empty()) {
    std::printf("airplay_bench: skipped (%s)\n", entered.c_str());
    return 0;
  }
  kal::test::TempDir dir;
  kal::test::Shairport receiver(net, dir.path(), "Kalvestra Bench", {"--statistics"});
  if (!receiver.error().empty()) {
    std::printf("airplay_bench: skipped (%s)\n", receiver.error().c_str());
    return 0;
  }
  sender::install();
  std::optional<sender::AirplayDevice> device;
  for (int attempt = 0; attempt < 5 && !device; ++attempt)
    for (auto& d : sender::device::discover(3s))
      if (d.name == "Kalvestra Bench") device = d;
  if (!device) {
    std::printf("airplay_bench: the receiver was not found\n");
    return 1;
  }
  run("clean", *device, receiver, minutes * 60.0);

  const auto nft = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/sbin/nft");
    return net.run_in_second(args);
  };
  if (nft({"add", "table", "ip", "kal_loss"}).status == 0 &&
      nft({"add", "chain", "ip", "kal_loss", "input", "{ type filter hook input priority 0 ; }"}).status == 0 &&
      nft({"add", "rule", "ip", "kal_loss", "input", "udp", "length", "1436", "numgen", "inc", "mod", "50", "==", "0",
           "counter", "drop"}).status == 0) {
    run("2% loss", *device, receiver, std::max(60.0, minutes * 12.0));
    std::smatch dropped;
    const std::string counted = nft({"list", "table", "ip", "kal_loss"}).out;
    if (std::regex_search(counted, dropped, std::regex("packets (\\d+)")))
      std::printf("  audio packets dropped on the way in: %s\n", dropped[1].str().c_str());
    nft({"delete", "table", "ip", "kal_loss"});
  } else {
    std::printf("airplay_bench 2%% loss: skipped (nftables refused the rule)\n");
  }
  std::printf("airplay_bench: PipeWire's RAOP sink to the same receiver is not measured yet\n");
  return 0;
}
