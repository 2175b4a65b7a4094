#pragma once
// What the play thread asks of its neighbours, as one record of hooks: the
// outputs, the DSD player, the remote-track copies, the podcast downloads and
// the user interface. Each default is inert: no device, no DSD player, no
// remote copy, no download, events sent nowhere. The program fills in the
// parts it has; tests fill in what they play against.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_output/output_port.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/stall_watch.hpp"
#include "helper/event/emitter.hpp"
#include "platform/ffmpeg/byte_source.hpp"
#include "platform/result.hpp"

namespace kal::core::dsd {
class DsdContainerReader;
}

namespace kal::core::audio_player {

struct PlayContext;
struct PlaybackServices;

// What the DoP road of a DSD playback is given: the file opened, replay gain
// applied, the device chosen and the shared stream closed.
struct DopRoadInput {
  PlayContext& context;
  // Taken by the road when it plays the file.
  std::unique_ptr<dsd::DsdContainerReader>& reader;
  const audio_output::ChosenDevice& device;
};

// The road's answer: the file's end when it played it natively, else why
// it declined (none: no reason to report).
struct DopRoadOutcome {
  std::optional<Result<void>> played;
  std::optional<audio_output::FallbackReason> repli;
};

// The local copy of a remote track, opened for the demuxer.
using RemoteCopy = preload::RemoteSource;

// A podcast download running for a path.
struct RunningDownload {
  std::optional<double> duration_seconds;  // when the feed told it
};

// The text the default DSD player fails with.
inline constexpr const char* no_dsd_player_text = "lecture DSD indisponible";

// An output port with no device at all: choose answers "Pas de
// périphérique audio", nothing is exclusive, PCM creation fails with
// DeviceNotFound, and the AirPlay output fails to start.
std::shared_ptr<audio_output::OutputPort> make_no_output_port();

struct PlaybackServices {
  // The outputs.
  std::shared_ptr<audio_output::OutputPort> outputs = make_no_output_port();

  // Plays a DSF or DFF file with the play thread's own inputs.
  std::function<Result<void>(PlayContext& context, const PlaybackServices& services)> play_dsd_file_thread =
      [](PlayContext&, const PlaybackServices&) -> Result<void> { return fail(no_dsd_player_text); };
  // Native DSD over DoP, tried by the DSD player before its PCM roads;
  // declines without a reason by default.
  std::function<DopRoadOutcome(DopRoadInput& input)> dop_road = [](DopRoadInput&) { return DopRoadOutcome{}; };
  // Stops the persistent DoP engine when one runs; called before every PCM
  // playback. Never fails.
  std::function<void()> teardown_engine = [] {};

  // The local file registered for a "remote://" path, or none.
  std::function<std::optional<std::string>(const std::string& path)> remote_cached =
      [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  // Opens a remote track's copy: none for a path that is not a remote track,
  // the copy, or an error ("morceau distant non préparé", open errors).
  std::function<Result<std::optional<RemoteCopy>>(const std::string& path)> remote_open =
      [](const std::string&) -> Result<std::optional<RemoteCopy>> { return std::nullopt; };

  // The download running for a path, or none.
  std::function<std::optional<RunningDownload>(const std::string& path)> download =
      [](const std::string&) -> std::optional<RunningDownload> { return std::nullopt; };
  // A source over a file still being downloaded (reads wait for missing
  // bytes; a wait ends, failing, when `stop` rises): null when no download
  // runs for the path, or the open error.
  std::function<Result<std::shared_ptr<platform::ffmpeg::ByteSource>>(const std::string& path,
                                                                      std::shared_ptr<const std::atomic<bool>> stop)>
      download_reader = [](const std::string&, std::shared_ptr<const std::atomic<bool>>)
      -> Result<std::shared_ptr<platform::ffmpeg::ByteSource>> { return nullptr; };

  // How long an output may take nothing while music waits for it before the
  // playback fails (the PCM and DSD-to-PCM roads; DoP has its engine's own).
  std::chrono::milliseconds stall_limit = default_stall_limit;

  // The memory the whole decoded track may take (bytes); none: min(2 GiB,
  // a quarter of the memory available). Longer tracks play streamed.
  std::optional<std::uint64_t> memory_ceiling;

  // Sends to the user interface.
  helper::event::Emitter emit = [](std::string_view, std::string) {};
};

}  // namespace kal::core::audio_player
