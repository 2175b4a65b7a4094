/*
 * Runs a private PulseAudio or PipeWire stack in a temporary directory and drives it through child
 * processes such as pactl, pw-cli and parec. The constructor builds the children's environment,
 * points this process's own PULSE_* variables at the private socket and hands over to launch(),
 * which start() runs again after stop(). services_ keeps the processes in start order, so its last
 * entry is the one that speaks the PulseAudio protocol. Adding or removing a sink returns once the
 * server's own listing shows the change, and otherwise throws.
 */
#include "support/sound_server.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/dbus_daemon.hpp"

namespace kal::test {
namespace fs = std::filesystem;

namespace {

// Copies the value, as a later setenv may invalidate getenv's pointer. nullopt keeps "unset" apart
// from "set but empty", so restore_env can bring back either.
std::optional<std::string> getenv_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// Blank lines are dropped, so at(0) on the result is the first line with content and throws when
// there is none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Splits at any run of whitespace: "3\tkal\tmodule-null-sink.c" gives fields[0] == "3" and
// fields[1] == "kal".
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; in >> field;) out.push_back(field);
  return out;
}

}  // namespace

const char* server_name(SoundServerKind kind) {
  return kind == SoundServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}

SoundServer::SoundServer(SoundServerKind kind, std::vector<NullSink> sinks) : kind_(kind), sinks_(std::move(sinks)) {
  runtime_ = dir_.path() / "run";
  fs::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  fs::create_directories(dir_.path() / "home");
  const fs::path client_conf = dir_.path() / "client.conf";
  // Without this a client that finds no server, as after stop(), could spawn a pulseaudio of its
  // own. The temporary stream closes at the semicolon, so the file is complete before a client
  // reads it.
  std::ofstream(client_conf) << "autospawn = no\n";
  // PulseAudio is told its socket path by the script in launch(); pipewire-pulse picks
  // pulse/native under XDG_RUNTIME_DIR by itself, so that path has to match its choice.
  socket_ = kind_ == SoundServerKind::PulseAudio ? (runtime_ / "native").string() : (runtime_ / "pulse" / "native").string();
  env_ = isolated_env(dir_.path() / "home");
  set_env(env_, "XDG_RUNTIME_DIR", runtime_.string());
  set_env(env_, "PULSE_SERVER", "unix:" + socket_);
  set_env(env_, "PULSE_CLIENTCONFIG", client_conf.string());
  if (kind_ == SoundServerKind::PipeWire) {
    bus_ = std::make_unique<DbusDaemon>();
    set_env(env_, "DBUS_SESSION_BUS_ADDRESS", bus_->address());
  }
  // Saved before the two setenv calls below overwrite them. The variables are process-wide:
  // servers whose lifetimes overlap must be destroyed in reverse order to bring back the first
  // values.
  previous_server_ = getenv_text("PULSE_SERVER");
  previous_config_ = getenv_text("PULSE_CLIENTCONFIG");
  ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", client_conf.c_str(), 1);
  try {
    launch();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so its cleanup is
    // repeated here before the error goes on.
    stop();
    restore_env("PULSE_SERVER", previous_server_);
    restore_env("PULSE_CLIENTCONFIG", previous_config_);
    throw;
  }
}

SoundServer::~SoundServer() {
  stop();
  restore_env("PULSE_SERVER", previous_server_);
  restore_env("PULSE_CLIENTCONFIG", previous_config_);
}

// Expects services_ to be empty, as it is in the constructor and after stop(). Returns once the
// server answers and each sink in sinks_ is listed again.
void SoundServer::launch() {
  const fs::path log = dir_.path() / "server.log";
  if (kind_ == SoundServerKind::PulseAudio) {
    const fs::path script = dir_.path() / "server.pa";
    // With -n the default script is skipped, so this module and the null sinks loaded later are
    // all the server gets. auth-anonymous admits clients without a cookie, which the fresh home
    // directory lacks.
    std::ofstream(script) << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
    services_.emplace_back(std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                                    "--use-pid-file=no", "--log-target=stderr", "-F", script.string()},
                           env_, log);
  } else {
    services_.emplace_back(std::vector<std::string>{"/usr/bin/pipewire"}, env_, log);
    // The two services below connect to this socket as clients, so they must not start before it
    // exists.
    if (!wait_until([&] { return fs::exists(runtime_ / "pipewire-0"); }))
      throw std::runtime_error("pipewire did not come up");
    services_.emplace_back(std::vector<std::string>{"/usr/bin/wireplumber"}, env_, dir_.path() / "wireplumber.log");
    services_.emplace_back(std::vector<std::string>{"/usr/bin/pipewire-pulse"}, env_, dir_.path() / "pipewire-pulse.log");
  }
  // The socket file can appear before the server answers on it, hence the second check with a real
  // request.
  const bool up = wait_until([&] {
    if (!fs::exists(socket_)) return false;
    return run_process({"/usr/bin/pactl", "info"}, env_, std::chrono::seconds(10)).status == 0;
  });
  if (!up) throw std::runtime_error(std::string(server_name(kind_)) + " did not come up: " + read_file(log));
  if (kind_ == SoundServerKind::PipeWire) {
    // Streams are linked only once the session manager runs.
    const bool managed = wait_until([&] {
      auto r = run_process({"/usr/bin/pw-cli", "ls", "Client"}, env_, std::chrono::seconds(10));
      return r.status == 0 && r.out.find("WirePlumber") != std::string::npos;
    });
    if (!managed) throw std::runtime_error("wireplumber did not come up");
  }
  // Module indices belong to one server process, so those from before a restart are void;
  // create_sink() fills in the new ones. It leaves sinks_ alone, which is what allows the loop
  // over sinks_ here.
  modules_.clear();
  for (const auto& sink : sinks_) create_sink(sink);
}

std::string SoundServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv, env_);
  if (r.status != 0) throw std::runtime_error("pactl " + args.at(0) + " failed: " + r.err);
  return r.out;
}

// Compares the whole name field, so "kal" is not taken as listed because of a sink "kal2".
bool SoundServer::listed(const std::string& sink) {
  auto r = run_process({"/usr/bin/pactl", "list", "sinks", "short"}, env_, std::chrono::seconds(10));
  for (const auto& line : lines_of(r.out)) {
    auto fields = fields_of(line);
    if (fields.size() > 1 && fields[1] == sink) return true;
  }
  return false;
}

void SoundServer::create_sink(const NullSink& sink) {
  const std::string rate = std::to_string(sink.rate);
  if (kind_ == SoundServerKind::PulseAudio) {
    // The inner double quotes keep a description with blanks together, the outer single quotes
    // make the list one module argument: sink_properties='device.description="Kal Sink"
    // device.vendor.name="Kal"'.
    auto out = pactl({"load-module", "module-null-sink", "sink_name=" + sink.name, "format=float32le", "rate=" + rate,
                      "channels=2",
                      "sink_properties='device.description=\"" + sink.description + "\" device.vendor.name=\"" +
                          sink.vendor + "\"'"});
    // load-module prints the new module's index, which remove_sink() needs to unload it.
    modules_.emplace_back(sink.name, lines_of(out).at(0));
  } else {
    // pipewire-pulse splits sink_properties at blanks: make the node directly.
    const std::string props = "{ factory.name=support.null-audio-sink node.name=" + sink.name +
                              " node.description=\"" + sink.description + "\" device.vendor.name=\"" + sink.vendor +
                              "\" media.class=Audio/Sink audio.format=F32LE audio.rate=" + rate +
                              " audio.channels=2 audio.position=[ FL FR ] object.linger=true }";
    // pw-cli disconnects once the command is done; object.linger in the properties keeps the node
    // alive beyond that.
    auto r = run_process({"/usr/bin/pw-cli", "create-node", "adapter", props}, env_);
    if (r.status != 0) throw std::runtime_error("pw-cli create-node failed: " + r.err);
  }
  if (!wait_until([&] { return listed(sink.name); })) throw std::runtime_error("sink " + sink.name + " not listed");
}

void SoundServer::add_sink(const NullSink& sink) {
  create_sink(sink);
  // Recorded after creation succeeded, so a later start() does not retry a sink that failed here.
  sinks_.push_back(sink);
}

void SoundServer::remove_sink(const std::string& name) {
  if (kind_ == SoundServerKind::PulseAudio) {
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
      if (it->first != name) continue;
      pactl({"unload-module", it->second});
      // erase() invalidates the iterator, so the loop must end right after it.
      modules_.erase(it);
      break;
    }
  } else {
    auto r = run_process({"/usr/bin/pw-cli", "destroy", name}, env_);
    if (r.status != 0) throw std::runtime_error("pw-cli destroy failed: " + r.err);
  }
  // Forgotten here as well, or the next start() would create the sink again.
  std::erase_if(sinks_, [&](const NullSink& s) { return s.name == name; });
  if (!wait_until([&] { return !listed(name); })) throw std::runtime_error("sink " + name + " still listed");
}

void SoundServer::set_default_sink(const std::string& name) {
  // pipewire-pulse answers "Not supported" until the session manager has
  // made its default metadata, a moment after it came up.
  std::string error;
  const bool set = wait_until([&] {
    auto r = run_process({"/usr/bin/pactl", "set-default-sink", name}, env_, std::chrono::seconds(10));
    error = r.err;
    return r.status == 0;
  });
  if (!set) throw std::runtime_error("pactl set-default-sink failed: " + error);
}

// Goes from the newest process to the oldest, so PipeWire's clients end before PipeWire itself. A
// second call finds services_ empty and does no harm.
void SoundServer::stop() {
  while (!services_.empty()) {
    services_.back().stop();
    services_.pop_back();
  }
  std::error_code ec;
  // A leftover socket file would satisfy the existence check of the next launch() too early. The
  // error code absorbs the case where the file is already gone.
  fs::remove(socket_, ec);
}

void SoundServer::start() {
  launch();
}

// pulseaudio, or pipewire-pulse: the last service started.
void SoundServer::freeze() {
  ::kill(services_.back().pid(), SIGSTOP);
}

// Must reach the process that freeze() stopped, so no stop() may come between the two. Both need a
// running server, as back() has no element on an empty services_.
void SoundServer::thaw() {
  ::kill(services_.back().pid(), SIGCONT);
}

// Streams name their sink by index, so two listings are joined: a sink line "1 beta" and a stream
// line "7 1" give {7, "beta"}. A stream whose sink is not in the first listing keeps an empty
// name.
std::vector<SinkInput> SoundServer::sink_inputs() {
  std::vector<std::pair<std::string, std::string>> sinks;  // index, name
  for (const auto& line : lines_of(pactl({"list", "sinks", "short"}))) {
    auto fields = fields_of(line);
    if (fields.size() > 1) sinks.emplace_back(fields[0], fields[1]);
  }
  std::vector<SinkInput> out;
  for (const auto& line : lines_of(pactl({"list", "sink-inputs", "short"}))) {
    auto fields = fields_of(line);
    if (fields.size() < 2) continue;
    SinkInput input;
    input.index = static_cast<unsigned>(std::stoul(fields[0]));
    for (const auto& [index, name] : sinks)
      if (index == fields[1]) input.sink = name;
    out.push_back(std::move(input));
  }
  return out;
}

bool SoundServer::wait_sink_inputs(std::size_t count) {
  return wait_until([&] { return sink_inputs().size() == count; });
}

void SoundServer::move_sink_input(unsigned index, const std::string& sink) {
  pactl({"move-sink-input", std::to_string(index), sink});
}

// Records at the sink's own rate to avoid resampling; a sink that is not in sinks_ is recorded at
// 48000.
std::unique_ptr<SoundServer::Recording> SoundServer::record(const std::string& sink, Latency latency) {
  std::uint32_t rate = 48000;
  for (const auto& s : sinks_)
    if (s.name == sink) rate = s.rate;
  const fs::path file = dir_.path() / ("recording-" + std::to_string(++recordings_) + ".raw");
  const fs::path log = dir_.path() / ("recording-" + std::to_string(recordings_) + ".log");
  std::vector<std::string> argv{"/usr/bin/parec", "--raw", "--format=float32le", "--rate=" + std::to_string(rate),
                                "--channels=2", "--device=" + sink + ".monitor", "--client-name=kal-recorder",
                                file.string()};
  // Position 2 is just behind --raw, which keeps the file name as the last argument.
  if (latency == Latency::Short) argv.insert(argv.begin() + 2, "--latency-msec=50");
  Service service(argv, env_, log);
  const bool connected = wait_until([&] {
    auto r = run_process({"/usr/bin/pactl", "list", "source-outputs"}, env_, std::chrono::seconds(10));
    return r.out.find("kal-recorder") != std::string::npos;
  });
  if (!connected) throw std::runtime_error("parec did not connect");
  return std::make_unique<Recording>(std::move(service), file);
}

void SoundServer::force_clock_rate(std::uint32_t rate) {
  if (kind_ != SoundServerKind::PipeWire) return;
  auto r = run_process(
      {"/usr/bin/pw-metadata", "-n", "settings", "0", "clock.force-rate", std::to_string(rate)}, env_);
  if (r.status != 0) throw std::runtime_error("pw-metadata failed: " + r.err);
}

// A file that parec has not created yet counts as 0 bytes, so a test can poll this from the start.
std::uintmax_t SoundServer::Recording::bytes() const {
  std::error_code ec;
  const auto size = fs::file_size(file_, ec);
  return ec ? 0 : size;
}

std::vector<float> SoundServer::Recording::samples(std::size_t channels) const {
  const std::string bytes = read_file(file_);
  const std::size_t frame = channels * sizeof(float);
  // Dividing first cuts off a frame still being written: 20 bytes in 2 channels are 20 / 8 = 2
  // frames, so 4 floats. `channels` must not be 0.
  std::vector<float> out(bytes.size() / frame * channels);
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<float> SoundServer::Recording::stop() {
  // The guard matters because kill() with a pid of 0 or below addresses whole process groups.
  if (service_.pid() > 0) ::kill(service_.pid(), SIGINT);
  wait_until([&] { return !service_.running(); });
  // Covers a recorder that outlasted the wait; the file is read after this, when parec no longer
  // writes to it.
  service_.stop();
  const std::string bytes = read_file(file_);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::unique_ptr<SoundServer> pulse_with_one_sink() {
  auto server = std::make_unique<SoundServer>(SoundServerKind::PulseAudio,
                                              std::vector<NullSink>{{"kal", "Kal Sink", "Kal", 48000}});
  server->set_default_sink("kal");
  return server;
}

}  // namespace kal::test
