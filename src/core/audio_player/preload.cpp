/*
 * Decodes the announced next track ahead of time into interleaved floats, already at the output's
 * rate and channel count, so that a hand-over only swaps buffers. An announcement names the path,
 * a preload thread decodes it, and store_ready keeps the result if it is still wanted. The track
 * then leaves through take_ready, or through the output callback, which leaves a Promotion behind
 * for take_promotion. Announcement and ready track share one mutex, the promotion has its own;
 * code that needs both takes the promotion's first.
 */
#include "core/audio_player/preload.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/prctl.h>

#include <algorithm>
#include <mutex>

#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "platform/ffmpeg/decoder.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/ffmpeg/packet.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player::preload {

std::atomic<bool> GAPLESS_ENABLED{true};
// The cancel signal of running decodes. A decode remembers the number it began under, checks it
// before each packet and again when storing: one begun at 7 is thrown away once the value is 8.
std::atomic<std::uint64_t> GENERATION{0};

namespace {

struct State {
  std::mutex mutex;
  std::optional<std::string> announced;
  std::optional<PreloadedTrack> ready;
  // The announcement's path before its file moved, for a decode begun there.
  std::optional<std::string> moved_from;
};

// Built on first use, so it does not depend on the order in which globals are initialised.
State& STATE() {
  static State state;
  return state;
}

struct PromotionSlot {
  std::mutex mutex;
  std::optional<Promotion> promotion;
};

PromotionSlot& PROMOTION() {
  static PromotionSlot slot;
  return slot;
}

bool same_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) noexcept {
  if (!a || !b) return !a && !b;
  return same_path(*a, *b);
}

}  // namespace

// Compares component by component without touching the disk: "/a//b/./c/" equals "/a/b/c", while
// "a/b" differs from "/a/b". ".." is an ordinary component and links are not resolved, so
// "/a/../b" differs from "/b".
bool same_path(std::string_view a, std::string_view b) noexcept {
  if (a.starts_with('/') != b.starts_with('/')) return false;
  // The next component at or after `at`, skipping separators and ".".
  auto next = [](std::string_view text, std::size_t& at) {
    for (;;) {
      while (at < text.size() && text[at] == '/') ++at;
      const std::size_t start = at;
      while (at < text.size() && text[at] != '/') ++at;
      const std::string_view component = text.substr(start, at - start);
      if (component != ".") return component;
    }
  };
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    const std::string_view x = next(a, i);
    const std::string_view y = next(b, j);
    if (x != y) return false;
    // An empty component means the end of the text. As x equals y here, both paths ended together.
    if (x.empty()) return true;
  }
}

void set_gapless_enabled(bool enabled) {
  GAPLESS_ENABLED.store(enabled);
  log::info("🔗 Lecture sans blanc (gapless) : {}", enabled ? "ON" : "OFF");
  if (enabled) return;
  log::debug("📦 Préchargement : reset complet");
  // Declared outside the locked block so that a whole track's samples are freed after the mutex is
  // given back; the callback gives up its attempt when it finds the mutex held.
  std::optional<PreloadedTrack> dropped;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    state.announced.reset();
    dropped = std::move(state.ready);
    // Moving from an optional leaves it engaged with an emptied value; without this reset is_ready
    // would still answer true.
    state.ready.reset();
  }
  // Cleared after the ready track: the other way round, the callback could promote that track in
  // between and leave a promotion standing.
  forget_promotion();
  GENERATION.fetch_add(1);
}

void announce_next(std::optional<std::string> path) {
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    // Announcing the same path again must not disturb a decode under way or a track already
    // prepared. Two empty announcements count as the same too.
    if (same_optional(state.announced, path)) return;
    state.announced = path;
    state.ready.reset();
    state.moved_from.reset();
  }
  GENERATION.fetch_add(1);
  if (path) {
    log::debug("⏭  Piste suivante annoncée : {}", *path);
  } else {
    log::debug("⏭  Plus de piste suivante annoncée");
  }
}

std::optional<std::string> announced_next() {
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  return state.announced;
}

bool is_ready() {
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  return state.ready.has_value();
}

// Hands over the prepared track and uses up its announcement. With nothing ready yet, the
// announcement stays and the decode goes on.
std::optional<PreloadedTrack> take_ready() {
  std::optional<PreloadedTrack> track;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    if (!state.announced) return std::nullopt;
    track = std::move(state.ready);
    state.ready.reset();
    if (!track) return std::nullopt;
    // A track prepared for another path is dropped here, and the announcement is kept.
    if (!same_path(track->path, *state.announced)) return std::nullopt;
    state.announced.reset();
  }
  GENERATION.fetch_add(1);
  return track;
}

// Uses up the announcement without its samples, which are dropped even when they were ready.
// Returns false, with nothing changed, when `path` is not the announced one.
bool take_announced(std::string_view path) {
  std::optional<PreloadedTrack> dropped;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    if (!state.announced || !same_path(*state.announced, path)) return false;
    state.announced.reset();
    dropped = std::move(state.ready);
    state.ready.reset();
  }
  GENERATION.fetch_add(1);
  return true;
}

// Keeps the announcement, unlike switching gapless off, so a later start_preload can decode the
// same track again.
void abort_current_decode() {
  std::optional<PreloadedTrack> dropped;
  {
    State& state = STATE();
    std::lock_guard lock(state.mutex);
    dropped = std::move(state.ready);
    state.ready.reset();
  }
  GENERATION.fetch_add(1);
  forget_promotion();
}

void forget_promotion() {
  // Declared before the lock, hence destroyed after it: the old samples are freed with the mutex
  // already released.
  std::optional<Promotion> dropped;
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  dropped = std::move(slot.promotion);
  slot.promotion.reset();
}

std::optional<Promotion> take_promotion() {
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  std::optional<Promotion> taken = std::move(slot.promotion);
  slot.promotion.reset();
  return taken;
}

bool promotion_pending() {
  PromotionSlot& slot = PROMOTION();
  std::lock_guard lock(slot.mutex);
  return slot.promotion.has_value();
}

// Must not wait, so both mutexes are only tried. On false `samples` is untouched and a later call
// can try again; that includes the case of an earlier promotion nobody has collected yet.
bool promote_from_callback(std::vector<float>& samples) noexcept {
  PromotionSlot& slot = PROMOTION();
  std::unique_lock promotion_lock(slot.mutex, std::try_to_lock);
  if (!promotion_lock.owns_lock() || slot.promotion) return false;
  std::optional<PreloadedTrack> track;
  std::string announced;
  {
    State& state = STATE();
    std::unique_lock state_lock(state.mutex, std::try_to_lock);
    if (!state_lock.owns_lock() || !state.ready || !state.announced ||
        !same_path(state.ready->path, *state.announced)) {
      return false;
    }
    track = std::move(state.ready);
    state.ready.reset();
    // The announcement's own spelling goes along in the Promotion, since it may differ from the
    // track's path and still match under same_path.
    announced.swap(*state.announced);
    state.announced.reset();
  }
  GENERATION.fetch_add(1);
  // After the swap the track holds the finished buffer. It leaves in the Promotion, so its memory
  // is freed by the thread that takes or forgets that, not here.
  samples.swap(track->samples);
  replay_gain::promote(track->replay_gain);
  slot.promotion.emplace(Promotion{std::move(track->path), std::move(track->samples), track->duration,
                                   std::move(announced)});
  return true;
}

// Gives seconds, 0.0 when unknown. A stream duration of 441000 ticks with a time base of 1/44100
// gives 10 s.
double estimate_duration(const AVFormatContext& format, int stream_index, std::uint32_t sample_rate) {
  if (stream_index < 0 || static_cast<unsigned>(stream_index) >= format.nb_streams) return 0.0;
  const AVStream* stream = format.streams[stream_index];
  if (stream->time_base.num != 0 && stream->time_base.den != 0 && stream->duration != AV_NOPTS_VALUE) {
    return static_cast<double>(stream->duration) * stream->time_base.num / stream->time_base.den;
  }
  if (stream->nb_frames > 0 && sample_rate > 0) return static_cast<double>(stream->nb_frames) / sample_rate;
  return 0.0;
}

// Follows an announced file to its new path. GENERATION is left alone on purpose: a decode begun
// under the old path remains valid, and `moved_from` lets store_ready recognise it.
bool repoint(std::string_view from, std::string to) {
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  if (!state.announced || !same_path(*state.announced, from)) return false;
  if (state.ready && same_path(state.ready->path, from)) state.ready->path = to;
  state.moved_from = std::string(from);
  state.announced = std::move(to);
  return true;
}

bool store_ready(PreloadedTrack track, std::uint64_t generation) {
  std::optional<PreloadedTrack> dropped;  // freed once the lock is given back
  State& state = STATE();
  std::lock_guard lock(state.mutex);
  // A decode begun at "/a/x.flac" and repointed to "/b/x.flac" meanwhile still carries the old
  // path; it is renamed first, or the next check would refuse it.
  if (state.announced && state.moved_from && same_path(*state.moved_from, track.path)) track.path = *state.announced;
  if (!state.announced || !same_path(*state.announced, track.path) || GENERATION.load() != generation) return false;
  dropped = std::move(state.ready);
  state.ready = std::move(track);
  return true;
}

namespace {

void preload_main(PreloadStart start) {
  // Read before the path. If a new announcement falls in between, the old number makes the decode
  // give up early; in the reverse order the old path could be decoded in full, only to be refused
  // when stored.
  const std::uint64_t generation = GENERATION.load();
  const auto path = announced_next();
  if (!path) {
    log::debug("📦 Préchargement : rien d'annoncé au lancement (génération {})", generation);
    return;
  }
  log::debug("📦 Préchargement lancé : {} (génération {})", *path, generation);
  auto result = decode_track(*path, start, generation);
  if (!result) {
    log::debug("📦 Préchargement de {} abandonné : {}", *path, result.error());
    return;
  }
  if (!*result) {
    log::debug("📦 Préchargement sans résultat (annulé, incompatible ou vide) : {} (génération {} → {})", *path,
               generation, GENERATION.load());
    return;
  }
  // Size and duration are taken now because store_ready is given the track by move. A sample is 4
  // bytes.
  const double megabytes = static_cast<double>((*result)->samples.size()) * 4 / 1048576;
  const double duration = (*result)->duration;
  if (store_ready(std::move(**result), generation))
    log::info("📦 Piste suivante préchargée : {} ({:.1f} Mo, {:.1f}s)", *path, megabytes, duration);
}

}  // namespace

// Asks the remote hook first and falls back to the local file when it has no copy. An error from
// the hook ends the attempt; the path is not then tried as a file.
Result<RemoteSource> open_track_bytes(const std::string& path, const RemoteOpen& remote_open) {
  if (remote_open) {
    auto remote = remote_open(path);
    if (!remote) return fail("ouverture : " + remote.error());
    if (*remote && (*remote)->source) return std::move(**remote);
  }
  auto file = platform::ffmpeg::FileSource::open(path);
  if (!file) return fail("ouverture : " + file.error());
  return RemoteSource{std::shared_ptr<platform::ffmpeg::ByteSource>(std::move(*file)), file_extension(path)};
}

// An error means the track could not be opened, probed or set up for decoding. An empty optional
// is an ordinary refusal: another source format, too large, cancelled, or no samples.
Result<std::optional<PreloadedTrack>> decode_track(const std::string& path, const PreloadStart& start,
                                                   std::uint64_t generation) {
  namespace ff = platform::ffmpeg;
  auto bytes = open_track_bytes(path, start.remote_open);
  if (!bytes) return fail(bytes.error());
  auto input = ff::FormatInput::open(bytes->source, bytes->extension.value_or(""));
  if (!input) return fail("probe : " + input.error());
  const replay_gain::ReplayGainInfo gain = replay_gain::from_metadata(*input->get());
  auto properties = audio_analyser::read_audio_properties(*input);
  if (!properties) {
    // These texts are compared word for word with those of read_audio_properties; a reworded one
    // would fall through to the general "probe" message.
    if (properties.error() == "Aucune piste audio trouvée") return fail("aucune piste audio");
    if (properties.error() == "Pas d'info channels") return fail("pas d'info canaux");
    return fail("probe : " + properties.error());
  }
  const std::size_t channels = static_cast<std::size_t>(properties->channels);
  if (properties->sample_rate != start.source_rate || channels != start.source_channels) {
    log::info("⏭  Pas d'enchaînement : {} est en {} Hz / {} ch (piste en cours : {} Hz / {} ch)", path,
              properties->sample_rate, channels, start.source_rate, start.source_channels);
    return std::nullopt;
  }
  const std::size_t out_channels = std::max<std::size_t>(start.output_channels, 1);
  // Decoded size in bytes: 180 s at 48000 Hz in stereo gives 180 × 48000 × 2 × 4 = 69,120,000,
  // about 66 MiB. An unknown duration gives 0 and passes the check below, leaving the limit in
  // `add` to stop an oversized track.
  const std::uint64_t estimate =
      saturating<std::uint64_t>(estimate_duration(*input->get(), properties->stream_index, properties->sample_rate) *
                 start.output_rate * static_cast<double>(out_channels) * 4.0);
  if (estimate > start.ceiling) {
    log::info("⏭  Pas d'enchaînement : {} pèserait {} Mo décodée (plafond {} Mo)", path,
              static_cast<double>(estimate) / 1048576, start.ceiling / 1048576);
    return std::nullopt;
  }
  const AVStream* stream = (*input)->streams[properties->stream_index];
  auto decoder = codec_registry().make_decoder(*stream);
  if (!decoder) return fail("création décodeur : " + decoder.error());
  auto resampler = audio_resampler::Resampler::maybe_new_with_profile(
      properties->sample_rate, start.output_rate, channels, audio_quality::resolved_profile());
  if (!resampler) return fail(resampler.error());

  // The ceiling is in bytes, the vector counts floats of 4 bytes.
  const std::size_t limit = static_cast<std::size_t>(start.ceiling / 4);
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(estimate / 4));
  std::vector<float> block;
  std::vector<float> adapted;
  // Converts, resamples and mixes one block onto the samples; false past the ceiling.
  auto add = [&](std::span<const float> interleaved, bool resample) {
    std::vector<float> converted;
    std::span<const float> out = interleaved;
    // Resampling comes before the channel change because the resampler was made for the source's
    // channel count.
    if (resample && *resampler) {
      converted = (*resampler)->process_interleaved(interleaved);
      out = converted;
    }
    if (out_channels != channels) {
      // Whole frames times the new width: 2048 stereo samples are 1024 frames, so 1024 samples in
      // mono.
      adapted.assign(out.size() / channels * out_channels, 0.0f);
      adapt_channels(out, channels, adapted, out_channels);
      out = adapted;
    }
    samples.insert(samples.end(), out.begin(), out.end());
    // Checked after appending, so the samples can pass the limit by one block before the decode is
    // given up.
    return samples.size() <= limit;
  };
  ff::Packet packet;
  ff::Frame frame;
  // Empties the decoder of finished frames. False means only that the memory ceiling was passed.
  auto drain = [&]() {
    for (;;) {
      auto got = decoder->receive(frame);
      if (!got || *got != ff::ReceiveStatus::Frame) return true;
      block.clear();
      append_interleaved(*frame.get(), block);
      if (!block.empty() && !add(block, true)) return false;
    }
  };
  // Tested once per packet, so a cancelled decode ends before its next read.
  auto stale = [&] { return GENERATION.load() != generation || (start.stop_requested && start.stop_requested->load()); };
  auto over = [&] {
    log::info("⏭  Préchargement de {} abandonné : dépasse le plafond mémoire", path);
    return std::optional<PreloadedTrack>();
  };
  for (;;) {
    if (stale()) return std::nullopt;
    auto read = input->read_packet(packet);
    if (!read) {
      if (read.error() != "End of file") log::debug("📦 Préchargement interrompu (lecture packet) : {}", read.error());
      break;
    }
    if (packet->stream_index != properties->stream_index) continue;
    // When send answers false the decoder has not taken the packet: draining makes room and the
    // same packet is offered again. Leaving after the first try would lose it.
    for (;;) {
      auto sent = decoder->send(packet.get());
      if (!sent) break;  // a packet that does not decode is skipped
      if (!drain()) return over();
      if (*sent) break;
    }
  }
  // A null packet makes the decoder give up the frames it still holds. They must pass through the
  // resampler before finish() closes it.
  if (decoder->send(nullptr) && !drain()) return over();
  if (*resampler) {
    const std::vector<float> tail = (*resampler)->finish();
    // The tail is already at the output rate, hence `false`: it must not be resampled again.
    if (!tail.empty() && !add(tail, false)) return over();
  }
  if (samples.empty()) return std::nullopt;
  PreloadedTrack track;
  track.path = path;
  track.replay_gain = gain;
  // Measured from the samples rather than the container's claim: 17,280,000 samples at 48000 Hz in
  // stereo make 180 s. The minimum of 1 avoids a division by zero.
  track.duration = static_cast<double>(samples.size()) /
                   static_cast<double>(std::max<std::size_t>(std::size_t{start.output_rate} * out_channels, 1));
  track.samples = std::move(samples);
  return track;
}

std::optional<PreloadThread> start_preload(PreloadStart start) {
  // Shared by the thread and the returned handle, so either may outlive the other. It rises once
  // preload_main has returned, whatever came of the decode.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([start = std::move(start), done]() mutable {
      // The kernel keeps 15 bytes of a thread name.
      ::prctl(PR_SET_NAME, "kalvestra-preload", 0, 0, 0);
      preload_main(std::move(start));
      done->store(true);
    });
    return PreloadThread{std::move(thread), std::move(done)};
  } catch (const std::system_error&) {
    // The system refused a new thread; the caller gets no handle and nothing is preloaded.
    return std::nullopt;
  }
}

}  // namespace kal::core::audio_player::preload
