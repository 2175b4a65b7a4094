#pragma once
// The gapless preload: the next track the user interface announced, its
// decoded samples once ready, and the hand-over the output made by itself.
// Process-wide; every operation is safe from any thread. Until the preload
// thread decodes anything, nothing is ever ready and no hand-over happens.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_player/replay_gain.hpp"
#include "platform/ffmpeg/byte_source.hpp"
#include "platform/result.hpp"

struct AVFormatContext;

namespace kal::core::audio_player::preload {

// A next track decoded at the running output's rate and channel count.
struct PreloadedTrack {
  std::string path;
  std::vector<float> samples;
  replay_gain::ReplayGainInfo replay_gain;
  double duration = 0.0;
};

// A hand-over done by the output, for the play thread to collect.
struct Promotion {
  std::string path;
  std::vector<float> previous;  // the former track's samples, freed by the collector
  double duration = 0.0;
  std::string spare;  // the consumed announcement, freed by the collector too
};

// The local copy of a remote track, opened for the demuxer.
struct RemoteSource {
  std::shared_ptr<platform::ffmpeg::ByteSource> source;
  std::optional<std::string> extension;  // lower-case container hint
};
using RemoteOpen = std::function<Result<std::optional<RemoteSource>>(const std::string& path)>;

// The bytes of `path` for the demuxer, with the container hint: the remote
// copy when `remote_open` has one, else the local file. Errors "ouverture :
// {text}". Blocks on the opening.
Result<RemoteSource> open_track_bytes(const std::string& path, const RemoteOpen& remote_open);

// The preload's own memory ceiling: 256 MiB of decoded samples.
inline constexpr std::uint64_t memory_ceiling = std::uint64_t{256} << 20;

extern std::atomic<bool> GAPLESS_ENABLED;
extern std::atomic<std::uint64_t> GENERATION;

// Two paths name the same file, compared component by component ("a//b"
// and "a/b/" are "a/b"). Allocates nothing.
bool same_path(std::string_view a, std::string_view b) noexcept;

// Switches gapless playback; off also forgets the announcement, the ready
// track and a pending hand-over.
void set_gapless_enabled(bool enabled);

// Replaces (or with none clears) the announced next track.
void announce_next(std::optional<std::string> path);
// The announced track's file was moved from `from` to `to` on disk: the
// announcement and its decoded copy take the new path, and a decode under
// way keeps its result. False (nothing changed) when `from` is not announced.
bool repoint(std::string_view from, std::string to);
std::optional<std::string> announced_next();
bool is_ready();
// A decoded track kept as the ready one when its path is still announced and
// GENERATION still equals `generation` (read when its decode started);
// otherwise dropped. Returns whether it was kept.
bool store_ready(PreloadedTrack track, std::uint64_t generation);
// The ready track when it is the announced one (the announcement is then
// consumed); none otherwise.
std::optional<PreloadedTrack> take_ready();
// Consumes the announcement when it still names `path` (a player that went
// on with that track by itself); false otherwise. The ready track goes too.
bool take_announced(std::string_view path);
// Drops the ready track and a pending hand-over; the announcement stays.
void abort_current_decode();
void forget_promotion();
// The pending hand-over, taken.
std::optional<Promotion> take_promotion();
// A hand-over waits to be collected.
bool promotion_pending();

// The output's hand-over, called with the memory buffer's samples under its
// write lock once they are all played: swaps in the ready track when it is
// the announced one. Never waits, allocates or frees.
bool promote_from_callback(std::vector<float>& samples) noexcept;

// A track's length from its container (seconds), 0 when unknown.
double estimate_duration(const AVFormatContext& format, int stream_index, std::uint32_t sample_rate);

// What the play thread hands a preload thread.
struct PreloadStart {
  std::shared_ptr<std::atomic<bool>> stop_requested;
  std::size_t source_channels = 0;
  std::uint32_t source_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t output_channels = 0;
  RemoteOpen remote_open;  // none: every path is a local file
  std::uint64_t ceiling = memory_ceiling;
};

// Decodes `path` whole for the running output; none when it is stale,
// incompatible, too large or empty; an error text when it cannot be read.
Result<std::optional<PreloadedTrack>> decode_track(const std::string& path, const PreloadStart& start,
                                                   std::uint64_t generation);

// A running preload thread; `done` is raised when its work has ended.
struct PreloadThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Starts the preload thread "kalvestra-preload" for the announced track;
// none when no thread was made.
std::optional<PreloadThread> start_preload(PreloadStart start);

}  // namespace kal::core::audio_player::preload
