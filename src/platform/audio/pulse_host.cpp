/*
 * Plays float audio through a PulseAudio server and offers its sinks as devices. PulseHost lists
 * sinks by sending a request and sleeping on the shared Connection until on_sink signals the end
 * of the list; build_output_stream turns a chosen PulseDevice into a corked PulseStream, which
 * play() starts. The server's write requests drive on_write, where the data callback fills the
 * server's buffer directly. Calls that touch a stream or the context take the connection's lock,
 * which the loop thread also holds while it runs the callbacks.
 */
#include "platform/audio/pulse_host.hpp"

#include <atomic>
#include <vector>

#include "platform/pulse/pulse.hpp"

namespace kal::platform::audio {
namespace {

using namespace std::chrono_literals;
using pulse::Connection;
using pulse::Lock;

// libpulse ends each request itself: with the server's answer, its own
// timeout (30 s) when none comes, or the connection's failure. A slow server
// is waited for; this only bounds a wait on a loop that never reports.
constexpr auto request_backstop = 60s;
// Without a wish, the server keeps 100 ms queued.
constexpr std::uint32_t default_target_ms = 100;

// Byte order and packing are dropped, so 24-bit samples in 3 or 4 bytes both become I24. Formats
// without a case, the float ones among them, become F32.
SampleFormat format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: return SampleFormat::I32;
    default: return SampleFormat::F32;
  }
}

std::optional<std::string> property(pa_proplist* list, const char* key) {
  const char* value = list ? pa_proplist_gets(list, key) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// With follow_default the sink name is left out even though the server gave one; connect() then
// passes no device name, and the server may move the stream.
std::shared_ptr<PulseDevice> device_of(const pa_sink_info& info, bool follow_default) {
  DeviceDescription description{info.description ? info.description : (info.name ? info.name : ""),
                                property(info.proplist, "device.vendor.name"),
                                property(info.proplist, "alsa.driver_name")};
  std::optional<std::string> sink;
  if (!follow_default && info.name) sink = info.name;
  return std::make_shared<PulseDevice>(std::move(sink), std::move(description), info.sample_spec);
}

struct SinkList {
  Connection* connection;
  std::vector<OutputDevice> devices;
  bool follow_default = false;
};

// Runs on the loop thread once per sink with eol 0, then once with a nonzero eol and no sink. Only
// that last call signals, so the waiter wakes to a complete list.
void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* list = static_cast<SinkList*>(userdata);
  if (eol == 0 && info != nullptr) list->devices.emplace_back(device_of(*info, list->follow_default));
  if (eol != 0) list->connection->signal();
}

class PulseStream final : public OutputStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, std::uint16_t channels, DataCallback data, ErrorCallback error)
      : connection_(std::move(connection)),
        frame_bytes_(sizeof(float) * channels),
        data_(std::move(data)),
        error_(std::move(error)) {}

  // The callbacks go first, because disconnecting changes the state and on_state would otherwise
  // tell an error for a stream destroyed on purpose. Taking the lock waits out a callback already
  // running.
  ~PulseStream() override {
    Lock lock(*connection_);
    if (stream_) {
      pa_stream_set_write_callback(stream_.get(), nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_.get(), nullptr, nullptr);
      pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
      pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
      stream_.reset();
    }
  }

  // With the lock held.
  Result<void> connect(const std::optional<std::string>& sink, const StreamConfig& config) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return fail("pa_stream_new: invalid sample specification");
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_.reset(pa_stream_new(connection_->context(), "Kalvestra", &spec, &map));
    if (!stream_) return fail(pulse::error("pa_stream_new", connection_->context()));
    pa_stream* s = stream_.get();
    pa_stream_set_state_callback(s, on_state, this);
    pa_stream_set_write_callback(s, on_write, this);
    pa_stream_set_underflow_callback(s, on_underflow, this);
    pa_stream_set_moved_callback(s, on_moved, this);
    // At 48000 Hz without a wish this is 48000 * 100 / 1000 = 4800 frames; in stereo, with 8 bytes
    // a frame, tlength becomes 38400 bytes.
    const std::uint32_t frames = config.buffer_frames.value_or(config.rate * default_target_ms / 1000);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(frames * frame_bytes_);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Corked, the stream stays silent until play(), but the server may already ask for data, so
    // the data callback can run before that.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (sink) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(s, sink ? sink->c_str() : nullptr, &attr, flags, nullptr, nullptr) < 0)
      return fail(pulse::error("pa_stream_connect_playback", connection_->context()));
    // on_state signals each change. A bad state has to end the wait as well, since a refused
    // stream never becomes ready.
    const bool ready = connection_->wait(
        [&] {
          const auto state = pa_stream_get_state(s);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        request_backstop);
    if (!ready) return fail("pa_stream_connect_playback: the server did not answer in time");
    if (pa_stream_get_state(s) != PA_STREAM_READY)
      return fail(pulse::error("pa_stream_connect_playback", connection_->context()));
    // Set only now, so a failure while connecting is told by the return value alone and not by the
    // error callback too.
    connected_ = true;
    return {};
  }

  Result<void> play() override {
    Lock lock(*connection_);
    if (!stream_ || pa_stream_get_state(stream_.get()) != PA_STREAM_READY)
      return fail("pa_stream_cork: the stream is not ready");
    if (!connection_->wait(pa_stream_cork(stream_.get(), 0, on_success, connection_.get()), request_backstop))
      return fail(pulse::error("pa_stream_cork", connection_->context()));
    return {};
  }

  // One target length written over the queued silence: from where the music
  // written before it ends, or, when the server has read past that, a little
  // after its read index (it reads ahead of the index it tells, and the
  // index is already old when the write arrives).
  void restart(const std::function<std::uint64_t()>& idle_frames) override {
    // Apart from the wait for the timing, when the loop thread must be able to run, the lock keeps
    // on_write from moving the indices and from entering data_ at the same time.
    Lock lock(*connection_);
    pa_stream* s = stream_.get();
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
    if (attr == nullptr) return;
    // The stream was opened without automatic timing updates, so fresh indices have to be asked
    // for.
    if (!connection_->wait(pa_stream_update_timing_info(s, on_success, connection_.get()), request_backstop))
      return;
    const pa_timing_info* timing = pa_stream_get_timing_info(s);
    std::int64_t offset = 0;
    pa_seek_mode_t mode = PA_SEEK_RELATIVE_ON_READ;
    if (timing != nullptr && !timing->write_index_corrupt && !timing->read_index_corrupt) {
      const auto frame = static_cast<std::int64_t>(frame_bytes_);
      // Capped at the frames written so far, so music_end cannot fall below zero.
      const auto idle =
          static_cast<std::int64_t>(std::min<std::uint64_t>(idle_frames(), timing->write_index / frame));
      const std::int64_t music_end = timing->write_index - idle * frame;
      const std::int64_t guard = static_cast<std::int64_t>(attr->tlength) / 2 / frame * frame;
      const std::int64_t read = timing->read_index / frame * frame;
      // Both candidates are byte positions in the stream. With 8-byte frames, write_index 80000,
      // 2000 idle frames and tlength 38400, the music ends at 64000 and the guard is 19200. A read
      // index of 44000 gives 63200, so the write starts at 64000 and the music stays whole; a read
      // index of 50000 gives 69200, which wins.
      offset = std::max(music_end, read + guard);
      mode = PA_SEEK_ABSOLUTE;
    }
    void* data = nullptr;
    std::size_t size = attr->tlength;
    if (pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) return;
    // The room handed out can differ from what was asked. It is clipped to the target and to whole
    // frames, as a split frame would shift the interleaved channels.
    size = std::min<std::size_t>(size, attr->tlength);
    size -= size % frame_bytes_;
    if (size == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
    // The absolute seek moves the write index too, so on_write's next data follows this buffer.
    pa_stream_write(s, data, size, nullptr, offset, mode);
  }

 private:
  static void on_success(pa_stream*, int, void* connection) { static_cast<Connection*>(connection)->signal(); }

  static void on_state(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    // Comes before the early return, because connect() sleeps on this signal while connected_ is
    // still false.
    self->connection_->signal();
    const auto state = pa_stream_get_state(s);
    if (!self->connected_ || PA_STREAM_IS_GOOD(state) || self->invalidated_) return;
    self->invalidated_ = true;
    self->error_(StreamError{StreamErrorKind::Invalidated,
                             pulse::error(state == PA_STREAM_FAILED ? "stream failed" : "stream terminated",
                                          self->connection_->context())});
  }

  // Fills what the server asks for, in whole frames.
  static void on_write(pa_stream* s, std::size_t nbytes, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    // One request may take several rounds, since the buffer handed out can be smaller than asked.
    // With 8-byte frames a request of 100 bytes gets 96; the 4 left are under a frame and end the
    // loop.
    while (nbytes >= self->frame_bytes_) {
      void* data = nullptr;
      std::size_t size = nbytes;
      if (pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) return;
      size = std::min(size, nbytes);
      size -= size % self->frame_bytes_;
      if (size == 0) {
        pa_stream_cancel_write(s);
        return;
      }
      self->data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
      if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      nbytes -= size;
    }
  }

  static void on_underflow(pa_stream*, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    self->error_(StreamError{StreamErrorKind::Underrun, "underflow"});
  }

  static void on_moved(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    const char* sink = pa_stream_get_device_name(s);
    self->error_(StreamError{StreamErrorKind::Rerouted, std::string("moved to ") + (sink ? sink : "?")});
  }

  // Shared with the host, so a stream keeps the connection alive after its host is destroyed.
  std::shared_ptr<Connection> connection_;
  std::size_t frame_bytes_;
  DataCallback data_;
  ErrorCallback error_;
  pulse::StreamPtr stream_;
  bool connected_ = false;    // loop thread, under the lock
  bool invalidated_ = false;  // loop thread, under the lock
};

class PulseHost final : public Host {
 public:
  explicit PulseHost(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

  HostKind kind() const override { return HostKind::SoundServer; }
  bool connected() const override { return connection_->alive(); }

  Result<std::vector<OutputDevice>> devices() override {
    Lock lock(*connection_);
    SinkList list{connection_.get(), {}};
    if (!connection_->wait(pa_context_get_sink_info_list(connection_->context(), on_sink, &list), request_backstop))
      return fail(pulse::error("pa_context_get_sink_info_list", connection_->context()));
    return std::move(list.devices);
  }

  OutputDevice default_output_device() override {
    Lock lock(*connection_);
    // "@DEFAULT_SINK@" names the server's default sink at the time of asking.
    SinkList list{connection_.get(), {}, true};
    // An answer is not enough: the list can also end with no sink in it.
    if (!connection_->wait(
            pa_context_get_sink_info_by_name(connection_->context(), "@DEFAULT_SINK@", on_sink, &list),
            request_backstop) ||
        list.devices.empty())
      return OutputDevice();
    return list.devices.front();
  }

  Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputDevice& device, const StreamConfig& config,
                                                            DataCallback data, ErrorCallback error) override {
    const auto* sink = device.as<PulseDevice>();
    if (sink == nullptr) return fail("not a device of the sound server");
    // Without channels frame_bytes_ would be 0, and on_write and restart() divide by it.
    if (config.channels == 0 || config.rate == 0) return fail("a stream needs a rate and channels");
    auto stream = std::make_unique<PulseStream>(connection_, config.channels, std::move(data), std::move(error));
    {
      // The inner scope drops the lock before a failed stream is destroyed, as its destructor
      // takes the lock itself.
      Lock lock(*connection_);
      if (auto connected = stream->connect(sink->sink(), config); !connected) return fail(connected.error());
    }
    return stream;
  }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace

// Both ends are the sink's own rate, e.g. 48000 to 48000. This describes the sink and is no limit:
// build_output_stream does not check against it, and the server resamples.
Result<std::vector<ConfigRange>> PulseDevice::output_configs() const {
  return std::vector<ConfigRange>{ConfigRange{spec_.channels, spec_.rate, spec_.rate, std::nullopt, format_of(spec_.format)}};
}

// The fields are given by position, and here the rate comes before the channels, unlike in
// ConfigRange.
Result<DeviceConfig> PulseDevice::default_output_config() const {
  return DeviceConfig{spec_.rate, spec_.channels, format_of(spec_.format), std::nullopt};
}

Result<std::unique_ptr<Host>> make_pulse_host(std::chrono::milliseconds timeout) {
  auto connection = Connection::open("Kalvestra", timeout);
  if (!connection) return fail(connection.error());
  return std::make_unique<PulseHost>(std::move(*connection));
}

}  // namespace kal::platform::audio
