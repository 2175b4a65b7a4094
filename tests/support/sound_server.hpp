#pragma once
// A sound server for one test: PulseAudio, or PipeWire with WirePlumber and
// pipewire-pulse on a private bus, each in a private runtime directory, with
// float32le null sinks that carry a description and a vendor. While it
// lives, this process's PULSE_SERVER (and the client configuration) point at
// it; every process it starts is stopped by the destructor.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {

class DbusDaemon;

enum class SoundServerKind { PulseAudio, PipeWire };

// "PulseAudio" or "PipeWire", for test names.
const char* server_name(SoundServerKind kind);

struct NullSink {
  std::string name;         // the sink's name (its monitor is name + ".monitor")
  std::string description;  // shown as the device's name
  std::string vendor;       // device.vendor.name
  std::uint32_t rate = 48000;
};

// One stream playing into the server.
struct SinkInput {
  unsigned index = 0;
  std::string sink;  // the sink's name
};

class SoundServer {
 public:
  // Starts the server with `sinks` and waits until they are listed. Throws
  // when it does not come up within the event deadline.
  SoundServer(SoundServerKind kind, std::vector<NullSink> sinks);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  SoundServerKind kind() const { return kind_; }
  // The environment of a client of this server.
  const std::vector<std::string>& env() const { return env_; }

  // Adds a sink and waits until it is listed; removes one and waits until it
  // is gone.
  void add_sink(const NullSink& sink);
  void remove_sink(const std::string& name);
  void set_default_sink(const std::string& name);
  // Ends the server (waits for its processes); starts it again with the
  // sinks it had.
  void stop();
  void start();
  // Stops the process that speaks the protocol (SIGSTOP) and lets it go on
  // (SIGCONT): a server that answers late, without losing a connection.
  void freeze();
  void thaw();

  std::vector<SinkInput> sink_inputs();
  // Waits until exactly `count` streams play into the server.
  bool wait_sink_inputs(std::size_t count);
  void move_sink_input(unsigned index, const std::string& sink);

  // parec on a sink's monitor (float32le at the sink's rate, 2 channels),
  // raw into a file; stop() ends it with SIGINT and answers the samples.
  class Recording {
   public:
    Recording(Service service, std::filesystem::path file) : service_(std::move(service)), file_(std::move(file)) {}
    std::vector<float> stop();
    // The whole frames recorded so far (`channels` floats each), while it goes on.
    std::vector<float> samples(std::size_t channels) const;
    // Bytes recorded so far.
    std::uintmax_t bytes() const;

   private:
    Service service_;
    std::filesystem::path file_;
  };
  // Starts recording and waits until the recorder's stream is connected.
  // A short latency shows the sound soon; a whole recording keeps parec's
  // own, as the short one loses samples now and then on PulseAudio.
  enum class Latency : std::uint8_t { Short, Whole };
  std::unique_ptr<Recording> record(const std::string& sink, Latency latency = Latency::Short);
  // PipeWire: the graph runs at `rate`, so that a sink and a stream at that
  // rate are not resampled. Nothing on PulseAudio, which runs at the sink's.
  void force_clock_rate(std::uint32_t rate);

  // pactl with this server; throws when it fails.
  std::string pactl(const std::vector<std::string>& args);

 private:
  void launch();
  void create_sink(const NullSink& sink);
  bool listed(const std::string& sink);

  SoundServerKind kind_;
  std::vector<NullSink> sinks_;
  TempDir dir_;
  std::filesystem::path runtime_;
  std::string socket_;
  std::vector<std::string> env_;
  std::unique_ptr<DbusDaemon> bus_;
  std::vector<Service> services_;  // started in order, stopped in reverse
  std::vector<std::pair<std::string, std::string>> modules_;  // PulseAudio: sink name, module index
  std::optional<std::string> previous_server_;
  std::optional<std::string> previous_config_;
  int recordings_ = 0;
};

// A PulseAudio server with one 48 kHz null sink "kal" ("Kal Sink"), the default sink.
std::unique_ptr<SoundServer> pulse_with_one_sink();

}  // namespace kal::test
