/*
 * Plays one track or live stream on the calling thread, while a decoder thread fills shared
 * buffers and an audio output empties them. Samples travel through a ring, and a track short
 * enough for the memory ceiling is also kept whole in a memory copy that the output moves to.
 * Playback::run fixes the order: source, format, ring and decoder first, then the output, then a
 * loop that serves seeks and hand-overs until nothing is left to play. The next track arrives
 * either decoded whole by the preload and swapped in, or chained, which means decoded behind the
 * current one into the same ring. The threads share atomics_, shared_ and the session, so the
 * order of stores to their flags matters.
 */
#include "core/audio_player/play_thread.hpp"

#include "core/audio_output/device_lookup.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/chained_track.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "core/audio_player/decoder_thread.hpp"
#include "core/audio_player/pipeline_info.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_player/stall_watch.hpp"
#include "core/audio_player/startup_timer.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/live/live.hpp"
#include "core/sender/sender.hpp"
#include "core/system_detect/system_detect.hpp"
#include "platform/json/debug_text.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
using audio_quality::AudioQualityProfile;
using platform::text::ascii_lower;
using Clock = std::chrono::steady_clock;
namespace ff = platform::ffmpeg;
namespace audio = platform::audio;
// Enough for counters and flags that are simply polled again. Flags that announce other stores,
// such as flush_requested and ring_resumes, are written with release instead.
constexpr auto relaxed = std::memory_order_relaxed;

// Files above this size (or the memory ceiling) are read from disk even when
// memory is wanted.
constexpr std::uint64_t ram_read_limit = std::uint64_t{512} << 20;
// What the demuxer may read of a live stream to learn its parameters.
constexpr std::int64_t live_probe_bytes = 64 * 1024;

// Builds an event payload from a path that may hold arbitrary bytes. Invalid UTF-8 is converted
// lossily first, and a failed dump gives an empty JSON string, so the payload stays valid JSON.
std::string json_text(const std::string& bytes) {
  auto text = platform::json::dump(platform::json::Json(platform::text::to_utf8_lossy(bytes)));
  return text ? *text : std::string("\"\"");
}

// f32 arithmetic converted as the device buffer request wants it.
std::uint32_t frames_u32(float value) {
  // Written as a negation so that NaN gives 0 along with zero and negative values.
  if (!(value > 0.0f)) return 0;
  // 4294967040 is the largest float below 2^32. A greater value would not fit the cast, whose
  // result would then be undefined.
  if (value > 4294967040.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Seconds of decoded sound the ring can hold. set_up turns this into a sample count, and
// wait_first_block starts playback once a tenth of it is filled.
float ring_seconds(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High: return 1.0f;
    case AudioQualityProfile::Medium: return 1.5f;
    case AudioQualityProfile::Low: return 2.0f;
    case AudioQualityProfile::Minimal: return 10.0f;
  }
  return 1.0f;
}

std::string_view format_name(audio::SampleFormat format) {
  switch (format) {
    case audio::SampleFormat::U8: return "U8";
    case audio::SampleFormat::I16: return "I16";
    case audio::SampleFormat::I24: return "I24";
    case audio::SampleFormat::I32: return "I32";
    case audio::SampleFormat::F32: return "F32";
    case audio::SampleFormat::F64: return "F64";
    default: return "?";
  }
}

std::string_view backend_label(std::uint8_t kind) {
  switch (kind) {
    case audio_output::backend_alsa_exclusive: return "ALSA exclusive (hw:)";
    case audio_output::backend_airplay: return "AirPlay";
    default: return "Shared system output";
  }
}

// Codecs whose samples can reach the device unchanged.
bool lossless_integer(AVCodecID id) {
  // One of the conditions for reporting bit-perfect playback. Lossy codecs and floating-point PCM
  // both fall to the default and are refused.
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_U8:
      return true;
    default:
      return false;
  }
}

// The opened source and what the decoder must know of it.
struct Source {
  // A successful open sets either bytes or stream, not both. set_up tests stream to decide how the
  // demuxer is opened.
  std::shared_ptr<ff::ByteSource> bytes;
  std::shared_ptr<ff::StreamSource> stream;  // the live radio, read in order
  std::uint64_t origin = 0;                  // the stream's position of the demuxer's 0
  // Format hint for the demuxer: the path's extension, unless the live stream or the remote source
  // supplies its own.
  std::string hint;
  bool live = false;
  bool growing = false;
  // Stays 0 when the source is not loaded whole. set_up adds it to the estimated size of the
  // decoded track before comparing with the ceiling.
  std::uint64_t memory_bytes = 0;  // the file read whole into memory
};

// Picks the source in a fixed order: live radio, a reader following a download, a remote track,
// then a local file. Both services are asked before the first branch returns, and an error from
// either ends the open.
Result<Source> open_source(const PlayContext& context, const PlaybackServices& services,
                           const std::optional<std::string>& copy, AudioQualityProfile profile,
                           std::uint64_t ceiling) {
  const std::string& path = context.path;
  Source source;
  source.hint = file_extension(path).value_or("");

  std::shared_ptr<live::Live> stream;
  // With the marker as path but no current live stream, the pointer stays null and the path goes
  // on to the other sources.
  if (path == live_marker) stream = live::active::current();
  std::optional<std::uint64_t> live_start;
  if (stream) {
    // Read once and used twice, as the reader's start and as the origin, so that the demuxer's
    // position 0 and the first byte read are the same point of the stream.
    live_start = stream->open_position();
    if (auto hint = stream->hint()) source.hint = *hint;
  }

  const bool network = system_detect::is_network_path(path);
  const bool want_memory = network || profile == AudioQualityProfile::Low || profile == AudioQualityProfile::Minimal;

  // The aliasing shared_ptr points at the stop flag but owns the session, so the reader can poll
  // the flag for as long as it lives.
  auto podcast = services.download_reader(
      path, std::shared_ptr<const std::atomic<bool>>(context.session, &context.session->stop_requested));
  if (!podcast) return fail(podcast.error());
  auto remote = services.remote_open(path);
  if (!remote) return fail(remote.error());
  source.growing = *podcast != nullptr || (copy && services.download(*copy).has_value());

  if (stream) {
    log::info("📻 Radio en direct");
    source.stream = std::make_shared<live::LiveReader>(
        stream, *live_start,
        std::shared_ptr<const std::atomic<bool>>(context.session, &context.session->stop_requested));
    source.origin = *live_start;
    source.live = true;
    // Overrides the value computed above, so a live stream is never treated as a download in
    // progress.
    source.growing = false;
    return source;
  }
  if (*podcast) {
    log::info("🎙️  Lecture pendant le téléchargement");
    source.bytes = *podcast;
    return source;
  }
  if (*remote) {
    log::info("☁️  Morceau distant {}", source.growing ? "lu pendant le téléchargement" : "lu depuis le cache");
    source.bytes = (*remote)->source;
    if ((*remote)->extension) source.hint = *(*remote)->extension;
    return source;
  }
  auto file = ff::FileSource::open(path);
  if (!file) return fail(file.error());
  if (want_memory) {
    const std::uint64_t size = (*file)->size().value_or(0);
    // The smaller limit wins. With a 2 GiB ceiling a file may take 512 MiB, but with a ceiling of
    // 256 MiB a 300 MiB file is read from disk.
    if (size > std::min(ram_read_limit, ceiling)) {
      log::info("📥 Fichier trop grand pour la RAM ({} MB) : lu depuis le disque", size / 1048576);
    } else {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
      std::size_t done = 0;
      // A read may return less than was asked for, hence the loop. Zero bytes means the file ended
      // before its reported size, and the resize then cuts the unread tail off.
      while (done < bytes.size()) {
        auto got = (*file)->read_at(done, bytes.data() + done, bytes.size() - done);
        if (!got) return fail(got.error());
        if (*got == 0) break;
        done += *got;
      }
      bytes.resize(done);
      source.memory_bytes = done;
      log::info("📥 Fichier pré-chargé en RAM : {} MB ({})", done / 1048576, network ? "réseau" : "profil contraint");
      source.bytes = std::make_shared<ff::MemorySource>(std::move(bytes));
      return source;
    }
  }
  source.bytes = std::shared_ptr<ff::ByteSource>(std::move(*file));
  return source;
}

// One PCM playback from its set-up to its end.
class Playback {
 public:
  // The context and the services are held by reference and must outlive this object.
  // play_file_thread keeps it on its own stack for the length of one call.
  Playback(PlayContext& context, const PlaybackServices& services, std::optional<std::string> copy)
      : context_(context),
        services_(services),
        session_(*context.session),
        copy_(std::move(copy)),
        current_path_(context.path) {}

  Result<void> run(std::optional<sender::Receiver> receiver);

 private:
  Result<void> set_up(std::optional<sender::Receiver>& receiver);
  void wait_first_block();
  void pre_decode();
  Result<void> start_output(const std::optional<sender::Receiver>& receiver);
  void follow_decoder();
  // Frees the memory copy cut at the ceiling once the output left it.
  void release_cut_copy();
  void end_of_track();
  // The streamed hand-over: the announced next track, when it is not
  // decoded whole ahead, is decoded after this one into the ring.
  void chain_next();
  // The output has reached the chained track: it becomes the current one.
  bool take_chained();
  void start_chained();
  // A seek or a new announcement before the output got there.
  void cancel_chain();
  bool drained();
  // Whether the output stopped taking the music that waits for it; records
  // the failure then.
  bool stalled(StallWatch& watch);
  void release();
  void send(std::string_view name, std::string payload) { helper::event::send_event(context_.emit, name, std::move(payload)); }
  bool stop_requested() const { return session_.stop_requested.load(); }
  void publish_position(std::uint64_t frames) { session_.set_position(static_cast<double>(frames) / output_rate_); }

  PlayContext& context_;
  const PlaybackServices& services_;
  PlaybackSession& session_;
  const std::optional<std::string> copy_;  // the local copy of a remote track
  std::string current_path_;
  StartupTimer timer_;
  // Resolved once at the start of run(), so the ring size, the resampler and the buffer request of
  // one playback all follow the same profile.
  AudioQualityProfile profile_ = AudioQualityProfile::High;
  std::uint64_t ceiling_ = 0;  // for the whole decoded track (and the file read into memory)

  audio_output::ChosenDevice device_;
  std::string label_;
  // The device name the caller asked for, or label_ when none was given. Exclusive negotiation and
  // the making of the output use it.
  std::string lookup_name_;
  audio::StreamConfig stream_config_;
  AVCodecID codec_id_ = AV_CODEC_ID_NONE;
  std::uint32_t source_rate_ = 0;
  std::uint32_t source_bits_ = 16;
  std::size_t source_channels_ = 0;
  std::uint32_t output_rate_ = 0;
  std::uint16_t output_channels_ = 0;
  // True when the track plays from the ring without a whole copy in memory. It also turns true
  // when a chained track takes over, which changes how seeks and the end of the track are handled.
  bool streamed_ = false;
  bool live_ = false;

  audio_output::PlaybackAtomics atomics_;
  audio_output::DecodeSharedState shared_;
  // Moved into the output by start_output. From then on this thread watches the ring through
  // level_ and through the writer held by the job.
  audio_output::RingReader<float> reader_;
  // Running totals of samples pushed and taken. They outlive the moves of both ring ends, and
  // take_chained compares them with chain_boundary_.
  audio_output::RingLevel<float> level_;
  std::size_t ring_capacity_ = 0;
  // Shared with the decoder thread. The ring writer inside belongs to the decoder while it runs,
  // so this thread uses it only after the decoder has ended.
  std::shared_ptr<DecoderJob> job_;
  DecoderThread decoder_;
  std::unique_ptr<audio_output::AudioOutput> output_;
  std::optional<audio_output::FallbackReason> fallback_;
  std::optional<std::string> stall_;  // why the output was given up

  std::optional<preload::PreloadThread> preload_thread_;
  // The path last given to the preload. It stops a preload that produced nothing from being
  // started again on each turn of the loop, and is cleared when the track changes.
  std::optional<std::string> preload_tried_;

  std::optional<ChainedTrack> chained_;
  DecoderThread chained_decoder_;
  std::optional<std::string> chain_tried_;  // the path last opened to be chained
  std::size_t chain_boundary_ = 0;          // ring samples taken when the chained track begins
  bool chain_dropping_ = false;  // the ring's stale samples go first
  bool chain_resumes_ = false;   // the chain made the output go on from memory to the ring
};

// Runs the stages in the one order that works: the decoder needs the output format found in
// set_up, and the output needs sound to play as soon as it starts. A stall is reported after
// release(), so the device and the flags are given back first.
Result<void> Playback::run(std::optional<sender::Receiver> receiver) {
  send("playback-preparing", "true");
  profile_ = audio_quality::resolved_profile();
  if (auto ready = set_up(receiver); !ready) return ready;

  // Full decoding ahead needs the memory copy. A streamed track has none, so even under Minimal it
  // starts from the first block in the ring.
  if (profile_ == AudioQualityProfile::Minimal && !streamed_) {
    pre_decode();
  } else {
    timer_.mark("lancement du décodeur");
    wait_first_block();
  }
  if (auto started = start_output(receiver); !started) return started;
  end_of_track();
  release();
  if (stall_) return fail("AudioOutput: " + *stall_);
  return {};
}

// Goes from source to running decoder. The output format is settled before the resampler and the
// ring are made, because both are sized by it, and the decoder thread starts last, once the job is
// complete.
Result<void> Playback::set_up(std::optional<sender::Receiver>& receiver) {
  const std::uint64_t ceiling = services_.memory_ceiling.value_or(default_memory_ceiling());
  ceiling_ = ceiling;
  auto source = open_source(context_, services_, copy_, profile_, ceiling);
  if (!source) return fail(source.error());
  live_ = source->live;
  const std::uint64_t memory_bytes = source->memory_bytes;
  timer_.mark("ouverture du fichier");

  // A live stream is opened from its origin with probing capped at 64 KiB. Other sources are
  // opened without these limits.
  auto input = source->stream ? ff::FormatInput::open(source->stream, source->origin, source->hint,
                                                      {.probesize = live_probe_bytes})
                              : ff::FormatInput::open(source->bytes, source->hint);
  if (!input) return fail(input.error());
  timer_.mark("analyse du conteneur");
  // Sets the gain before any sample is decoded. Tracks that follow without a gap get theirs from
  // replay_gain::promote() at the hand-over.
  replay_gain::apply_track(replay_gain::from_metadata(*input->get()));

  auto properties = audio_analyser::read_audio_properties(*input);
  if (!properties) {
    // Matches the analyser's message by its exact text, so a change of wording there must be
    // repeated here.
    if (properties.error() == "Pas d'info channels") return fail("Pas d'info channels dans le fichier");
    return fail(properties.error());
  }
  // Points into the opened input. It is used for the bit depth and the decoder below, before the
  // input is moved into the job.
  const AVStream* stream = (*input)->streams[properties->stream_index];
  codec_id_ = stream->codecpar->codec_id;
  source_rate_ = properties->sample_rate;
  source_channels_ = static_cast<std::size_t>(properties->channels);

  std::optional<double> duration;
  // A container without a duration falls back to the one known by the download. If neither has it,
  // the optional stays empty, which forces streaming further down.
  if (properties->duration > 0.0) {
    duration = properties->duration;
  } else if (auto download = services_.download(copy_.value_or(context_.path))) {
    duration = download->duration_seconds;
  }
  if (duration) {
    session_.set_duration(*duration);
    log::debug("🕒 Durée totale détectée : {:.2f} secondes", *duration);
  } else {
    log::debug("⚠️ Impossible de déterminer la durée totale");
  }

  auto chosen = services_.outputs->choose(context_.device);
  if (!chosen) return fail(chosen.error());
  device_ = std::move(*chosen);
  const audio::DeviceDescription& description = device_.description;
  log::debug("Output device: {}", default_device_label(description));
  const audio::DeviceConfig& defaults = device_.default_config;
  timer_.mark("recherche du périphérique");
  if (defaults.buffer_range) {
    log::info("🔊 Sortie par défaut : {} Hz, {} canaux, {}, buffer {}-{} frames", defaults.rate, defaults.channels,
              format_name(defaults.sample_format), defaults.buffer_range->min, defaults.buffer_range->max);
  } else {
    log::info("🔊 Sortie par défaut : {} Hz, {} canaux, {}, buffer inconnu", defaults.rate, defaults.channels,
              format_name(defaults.sample_format));
  }
  label_ = default_device_label(description);
  lookup_name_ = context_.device.value_or(label_);
  timer_.mark("négociation exclusive");

  output_rate_ = defaults.rate;
  output_channels_ = defaults.channels;
  // AirPlay fixes the format at 44100 Hz stereo. Otherwise the device's default holds, unless an
  // exclusive output accepts the source rate, in which case the decoder runs at that rate and
  // nothing is resampled. The channel count stays the device's either way.
  if (!receiver) {
    if (services_.outputs->exclusif_au_rate_source(lookup_name_, source_rate_, defaults.channels)) {
      log::info("🎚️  Exclusif pré-négocié : décodeur piloté à {} Hz / {} ch (au lieu de {} Hz)", source_rate_,
                defaults.channels, defaults.rate);
      output_rate_ = source_rate_;
    }
  } else {
    output_rate_ = 44100;
    output_channels_ = 2;
  }
  // Both values are divisors later: publish_position divides by the rate, take_chained by the
  // channel count.
  if (output_rate_ == 0 || output_channels_ == 0) return fail("Format de sortie invalide");

  // Frames asked of the device, or empty for its default. At 48000 Hz this gives 24000 for
  // Minimal, 9600 for Low and 2400 for the others, which ask for nothing when the host is ALSA.
  std::optional<std::uint32_t> request;
  const auto rate = static_cast<float>(output_rate_);
  switch (profile_) {
    case AudioQualityProfile::Minimal: request = frames_u32(rate * 0.5f); break;
    case AudioQualityProfile::Low: request = frames_u32(rate * 0.2f); break;
    default:
      if (!services_.outputs->host_is_alsa()) request = output_rate_ / 20;
      break;
  }
  if (request) {
    if (!defaults.buffer_range) {
      log::info("🔊 Buffer demandé {} (range device inconnue, fallback Default si échec)", *request);
    } else {
      // For example, a request of 9600 frames on a device that takes 256 to 8192 becomes 8192.
      const std::uint32_t clamped = std::clamp(*request, defaults.buffer_range->min, defaults.buffer_range->max);
      if (clamped != *request) {
        log::info("🔊 Buffer demandé {} clampé à {} (range device {}-{})", *request, clamped,
                  defaults.buffer_range->min, defaults.buffer_range->max);
      }
      request = clamped;
    }
  }
  stream_config_ = audio::StreamConfig{output_channels_, output_rate_, request};
  log::debug("🎚️  Config sortie: {} Hz, {} canaux / Source : {} Hz, {} canaux", output_rate_, output_channels_,
             source_rate_, source_channels_);

  // The whole decoded track in memory, unless it is unknown or it would take,
  // with the file read into memory, more than the ceiling.
  const double estimate_bytes =
      std::max(session_.duration(), 0.0) * output_rate_ * static_cast<double>(output_channels_) * 4.0;
  // Four minutes at 48000 Hz stereo take 240 x 48000 x 2 x 4 = 92160000 bytes and fit a 2 GiB
  // ceiling. Three hours take about 4.1 billion bytes and are streamed.
  streamed_ =
      live_ || !duration || estimate_bytes + static_cast<double>(memory_bytes) > static_cast<double>(ceiling);
  if (streamed_ && !live_) {
    log::info("💾 Lecture en flux : {} ({} Mo, plafond {} Mo)",
              duration ? "morceau trop long pour la mémoire" : "durée inconnue",
              saturating<std::uint64_t>(estimate_bytes) / 1048576, ceiling / 1048576);
  }

  // Seconds become whole frames before the channels multiply them, so the requested size never
  // splits a frame. Medium at 44100 Hz stereo gives 66150 frames, or 132300 samples.
  const std::size_t capacity =
      static_cast<std::size_t>(static_cast<std::uint64_t>(rate * ring_seconds(profile_))) * output_channels_;
  auto ends = audio_output::SampleRing<float>::create(capacity);
  ring_capacity_ = ends.reader.capacity();
  log::debug("🔁 RingBuffer créé avec une capacité de {} samples (~{:.1f}s @ {}Hz {}ch, profile {})", capacity,
             static_cast<double>(ring_seconds(profile_)), output_rate_, output_channels_,
             audio_quality::debug_name(profile_));
  log::debug("🔄 Resampling nécessaire: {}", source_rate_ != output_rate_ ? "OUI" : "NON");
  // A codec that reports no bit depth counts as 16 bits in the pipeline information.
  source_bits_ = source_bit_depth(*stream->codecpar).value_or(16);

  // The decoder and the resampler are made here, so that a codec that
  // cannot be opened fails this playback.
  auto decoder = codec_registry().make_decoder(*stream);
  if (!decoder) return fail("Erreur création decoder: " + decoder.error());
  auto resampler = audio_resampler::Resampler::maybe_new_with_profile(source_rate_, output_rate_, source_channels_,
                                                                       profile_);
  if (!resampler) return fail(resampler.error());

  atomics_ = context_.make_atomics();
  // The decoder job and the output receive copies of this state. Its flags and buffer sit behind
  // pointers, so all holders see the same ones.
  shared_ = audio_output::DecodeSharedState::create(output_channels_);
  reader_ = std::move(ends.reader);
  // Taken before the writer moves into the job, since the totals are needed for the whole
  // playback.
  level_ = ends.writer.level();

  job_ = std::make_shared<DecoderJob>(std::move(*input), std::move(*decoder));
  job_->resampler = std::move(*resampler);
  job_->ring = std::move(ends.writer);
  job_->atomics = atomics_;
  job_->shared = shared_;
  job_->session = context_.session;
  job_->stream_index = properties->stream_index;
  job_->source_channels = source_channels_;
  job_->source_rate = source_rate_;
  job_->output_rate = output_rate_;
  job_->output_channels = output_channels_;
  job_->growing = source->growing;
  job_->live = live_;
  job_->streamed = streamed_;
  if (!streamed_) {
    // The estimate is in bytes, and a float sample takes four. The limit is the ceiling in samples
    // plus a quarter more, as the estimate rests on a duration that may be too short: 2 GiB gives
    // 536870912 + 134217728 = 671088640 samples.
    job_->reserve_samples = static_cast<std::size_t>(saturating<std::uint64_t>(estimate_bytes / 4.0));
    job_->limit_samples = static_cast<std::size_t>(ceiling / 4 + ceiling / 16);
  }
  // Minimal plays from memory only: nothing reads the ring until the whole
  // file is decoded, so the decoder must not wait for room in it.
  if (profile_ == AudioQualityProfile::Minimal && !streamed_) shared_.memory_mode->store(true, relaxed);
  // Everything stored in the job and in shared_ before this call is visible to the new thread,
  // which is why the relaxed store above is enough.
  auto thread = DecoderThread::start(job_);
  if (!thread) return fail(thread.error());
  decoder_ = std::move(*thread);
  return {};
}

// Polls until there is enough to start on: the memory copy is ready, or the ring is more than a
// tenth full. High at 48000 Hz stereo holds 96000 samples, so it starts above 9600, a tenth of a
// second. After about three seconds playback starts with whatever is there.
void Playback::wait_first_block() {
  log::debug("⏳ Attente du premier bloc audio...");
  const auto began = Clock::now();
  for (;;) {
    if (shared_.memory_ready->load(relaxed) || reader_.available() > ring_capacity_ / 10) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
      log::debug("✅ Premier bloc prêt après {} ms", ms);
      return;
    }
    // A very short track can end before filling a tenth of the ring. Without this test it would
    // wait for the timeout.
    if (decoder_.finished()) {
      log::debug("✅ Décodeur terminé avant le premier bloc");
      return;
    }
    std::this_thread::sleep_for(10ms);
    if (Clock::now() - began >= 3s) {
      log::debug("⚠️ Timeout d'attente du premier bloc, démarrage quand même...");
      return;
    }
  }
}

// Lets the decoder fill the memory copy to the end while this thread sends progress events. A stop
// leaves the loop early, and the output is still started; end_of_track then sees the stop and ends
// the playback.
void Playback::pre_decode() {
  log::info("⏳ Profil Minimal : pré-décodage complet du fichier en RAM avant lecture...");
  send("playback-preparing", "true");
  // Computed from the duration, so the decoded bytes reported may end a little above or below this
  // total.
  const std::uint64_t total = saturating<std::uint64_t>(std::max(session_.duration(), 0.0) * output_rate_ *
                                             static_cast<double>(output_channels_) * 4.0);
  const auto began = Clock::now();
  auto last = began;
  for (;;) {
    if (decoder_.finished()) break;
    if (stop_requested()) {
      log::debug("⏹ Stop demandé pendant la préparation");
      break;
    }
    std::this_thread::sleep_for(100ms);
    const auto now = Clock::now();
    if (now - last >= 200ms) {
      last = now;
      std::size_t samples = 0;
      {
        // The lock covers just the reading of the size. The event is sent after it is released, so
        // a slow receiver does not hold up the threads that need the buffer.
        std::shared_lock lock(shared_.memory_buffer->lock);
        samples = shared_.memory_buffer->samples.size();
      }
      send("playback-preparing-progress",
           fmt::format("{{\"decoded_bytes\":{},\"total_bytes\":{}}}", std::uint64_t{samples} * 4, total));
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  log::info("✅ Pré-décodage terminé en {:.2f}s", seconds);
  shared_.memory_ready->store(true, relaxed);
  shared_.memory_mode->store(true, relaxed);
  send("playback-preparing", "false");
}

// Creates and starts the output, then tells the interface which path the sound takes. The ring
// reader is moved into the output, so this can run once per playback.
Result<void> Playback::start_output(const std::optional<sender::Receiver>& receiver) {
  (void)session_.resume_playing();
  timer_.mark("premier bloc décodé");
  if (!receiver) {
    auto made = services_.outputs->create_pcm_output(services_.outputs->exclusive_wanted(), output_channels_,
                                                     device_.device, stream_config_, label_, lookup_name_, atomics_,
                                                     shared_, std::move(reader_));
    if (!made) return fail("AudioOutput: " + made.error().display());
    output_ = std::move(made->output);
    fallback_ = made->fallback;
  } else {
    output_ = services_.outputs->create_airplay_output(*receiver, atomics_, shared_, std::move(reader_));
  }
  timer_.mark("ouverture du périphérique");
  if (auto started = output_->start(); !started) return fail("AudioOutput start: " + started.error().display());
  timer_.mark("démarrage du flux");
  const std::string_view backend = backend_label(output_->backend());
  std::move(timer_).finish(backend);
  sender::now_playing(current_path_);
  log::debug("▶️ Lecture en cours via {}", backend);

  const std::uint32_t out_rate = output_->output_sample_rate();
  const std::uint16_t out_channels = output_->output_channels();
  // A mono source on a stereo output still counts as matching.
  const bool channels_match = out_channels == source_channels_ || (source_channels_ == 1 && out_channels == 2);
  // All conditions must hold together: same rate, exclusive ALSA, matching channels, a lossless
  // integer codec, enough exact bits and a gain of exactly 1. A 24-bit FLAC fails when the output
  // keeps 16 exact bits, and any replay gain adjustment fails too.
  const bool bit_perfect = out_rate == source_rate_ && output_->backend() == audio_output::backend_alsa_exclusive &&
                           channels_match && lossless_integer(codec_id_) && source_bits_ <= output_->bits_exacts() &&
                           replay_gain::CURRENT_FACTOR.load() == 1.0f;
  PlaybackPipelineInfo info;
  info.source_format = std::string(decoder_format_label(codec_id_));
  info.source_sample_rate = source_rate_;
  info.source_bits = source_bits_;
  info.source_channels = static_cast<std::uint8_t>(std::min<std::size_t>(source_channels_, 255));
  info.output_sample_rate = out_rate;
  info.output_channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(out_channels, 255));
  info.device_name = std::string(output_->device_name());
  // Compared with the rate the output really opened at, which is not assumed to equal
  // output_rate_.
  info.resampler_active = source_rate_ != out_rate;
  info.quality_profile = std::string(audio_quality::text_form(profile_));
  info.backend = std::string(backend);
  info.bit_perfect = bit_perfect;
  info.repli = fallback_;
  std::move(info).emit(context_.emit);
  send("playback-preparing", "false");
  return {};
}

// Waits for the decoder while publishing the position.
void Playback::follow_decoder() {
  // Runs for the first decoder, after a seek has restarted it, and after a chained track takes
  // over. A fresh watch each time means that an earlier wait is not counted. The decoder is joined
  // on the way out, so callers may then use the job's ring.
  StallWatch watch(services_.stall_limit);
  while (!decoder_.finished()) {
    publish_position(atomics_.frames_played->load(relaxed));
    // A seek wakes the wait: the decoder serves it, or the loop after it
    // once the decoder has just ended.
    if (session_.seek_pending()) {
      // With a seek still pending the wait below would return at once, so a short sleep keeps this
      // loop from spinning until the decoder takes it.
      std::this_thread::sleep_for(1ms);
    } else {
      session_.wait_for_seek(100ms);
    }
    release_cut_copy();
    // The decoder waits for room as long as the output takes nothing.
    if (stalled(watch)) {
      // The decoder may be waiting for room that a stuck output never makes. The flag has to be
      // set before the join below, or the join could wait without end.
      atomics_.stop_requested->store(true);
      break;
    }
  }
  if (auto joined = decoder_.join(); !joined) {
    log::error("❌ Panic dans le thread de décodage");
  } else {
    log::debug("🎵 Décodage terminé");
  }
}

void Playback::release_cut_copy() {
  // Two things must be true: the track goes on in the ring after the copy, and the output has
  // already left the copy. Freeing it earlier would take away samples still to be played.
  if (!shared_.ring_resumes->load(std::memory_order_acquire) || shared_.memory_mode->load(relaxed)) return;
  std::vector<float> dropped;  // freed once the lock is given back
  std::unique_lock lock(shared_.memory_buffer->lock);
  if (shared_.memory_buffer->samples.empty()) return;
  // The swap hands over the allocation itself, whereas clear() would keep its capacity. As the
  // vector is declared before the lock, it is destroyed after it, and the output does not wait
  // while a large block is freed.
  dropped.swap(shared_.memory_buffer->samples);
  log::debug("💾 Copie en mémoire libérée : la suite du morceau est lue en flux");
}

// Tells whether the output has played all there is, according to where it reads: the ring when
// streaming, the cursor in memory mode. end_of_track calls it after the decoder has been joined,
// so nothing more is being added.
bool Playback::drained() {
  // A seek the output has not taken yet: the track ends only once the output
  // has restarted where the seek points, however late it comes to it.
  if (!live_ && shared_.flush_requested->load(std::memory_order_acquire)) return false;
  if (streamed_ && !live_) {
    // The ring is empty once its reader has taken everything pushed.
    return job_->ring.free_space() == job_->ring.capacity();
  }
  if (shared_.memory_mode->load(relaxed)) {
    std::shared_lock lock(shared_.memory_buffer->lock);
    // The cursor counts samples, not frames. An emptied buffer has size 0 and so counts as played
    // to the end.
    return shared_.memory_cursor->load(relaxed) >= shared_.memory_buffer->samples.size();
  }
  if (live_) {
    // The live decoder has ended at this point. What is left in the output gets a tenth of a
    // second, and the playback then ends.
    std::this_thread::sleep_for(100ms);
    return true;
  }
  // The output moves to the memory copy at its next read, however late that
  // read comes; until then the ring is what it still has to play.
  if (shared_.memory_ready->load(relaxed)) return false;
  return job_->ring.free_space() == job_->ring.capacity();
}

// An unchanging frame count means trouble only if something is there to play, so the watch is told
// whether samples wait in the ring or in memory, whether a flush is due, and whether playback is
// paused. Live streams are not judged.
bool Playback::stalled(StallWatch& watch) {
  if (live_) return false;
  bool waiting = level_.held() > 0 || shared_.flush_requested->load(relaxed);
  if (!waiting && shared_.memory_mode->load(relaxed)) {
    std::shared_lock lock(shared_.memory_buffer->lock);
    waiting = shared_.memory_cursor->load(relaxed) < shared_.memory_buffer->samples.size();
  }
  if (!watch.stalled(atomics_.frames_played->load(relaxed), waiting, atomics_.paused->load(relaxed)))
    return false;
  log::error("❌ Sortie bloquée ({}) : {}", output_ ? output_->device_name() : std::string_view("?"),
             watch.text());
  // Once set, it makes end_of_track return, keeps release() from announcing a normal end and turns
  // the result of run() into an error.
  stall_ = watch.text();
  return true;
}

// Handles all that can happen between the end of decoding and the end of sound. Each turn looks at
// a stall, the chained track, the preload, a seek and a hand-over, in that order, and tests for
// the end last. A branch that changed the track or the position goes round again, since the values
// read before it are stale.
void Playback::end_of_track() {
  follow_decoder();
  if (stall_) return;
  // Set once this track's decoder has been joined. From here the output callback may move to a
  // preloaded track by itself, and take_promotion() below picks that up.
  shared_.promotion_armed->store(true, relaxed);

  // Minimal too: the next track is decoded whole while this one plays, as
  // this one was before it played.
  const bool can_preload = preload::GAPLESS_ENABLED.load() && !streamed_;
  const auto announced = preload::announced_next();
  log::debug("📦 Phase 6 : can_preload={} annoncé={}", can_preload,
             announced ? platform::json::debug_quoted(*announced) : std::string("None"));
  log::debug("⏳ Attente de la fin de lecture du buffer...");

  StallWatch watch(services_.stall_limit);
  for (;;) {
    // When a next track is ready or chained, the loop wakes every 5 ms so that the change of track
    // is noticed quickly; otherwise 100 ms is enough.
    session_.wait_for_seek(preload::is_ready() || chained_ ? 5ms : 100ms);
    // While a track is chained the memory copy must stay, because cancel_chain may send the output
    // back to it.
    if (!chained_) release_cut_copy();
    if (!stop_requested() && stalled(watch)) {
      atomics_.stop_requested->store(true);
      return;
    }
    if (chained_ && take_chained()) {
      // The chained track is now the current one and its decoder may still be running, so it is
      // followed just as the first one was.
      follow_decoder();
      if (stall_) return;
      continue;
    }
    if (chained_ && chained_decoder_.finished() && level_.pushed() == chain_boundary_) {
      cancel_chain();  // nothing came of it: the track ends here
    } else if (chained_ && !streamed_) {
      // After a streamed track the chained one follows in the ring whatever
      // is announced since.
      const auto next = preload::announced_next();
      if (!(next && preload::same_path(*next, chained_->path))) cancel_chain();
    }

    if (can_preload && !streamed_) {
      // Joined only after the thread says it is done, so the join does not hold up the loop.
      if (preload_thread_ && preload_thread_->done->load()) {
        preload_thread_->thread.join();
        preload_thread_.reset();
      }
      const auto next = preload::announced_next();
      // One preload at a time and one attempt per announced path, and none while a finished one
      // waits to be used.
      if (!preload_thread_ && next && !(preload_tried_ && preload::same_path(*next, *preload_tried_)) &&
          !preload::is_ready()) {
        preload_tried_ = next;
        preload_thread_ = preload::start_preload(preload::PreloadStart{
            atomics_.stop_requested, source_channels_, source_rate_, output_rate_, output_channels_,
            services_.remote_open, std::min(preload::memory_ceiling, ceiling_)});
      }
    }
    if (!stop_requested() && !live_ && preload::GAPLESS_ENABLED.load()) chain_next();

    if (live_) {
      // The seek is taken even though it is ignored. Left pending, it would wake the wait on each
      // turn.
      if (session_.take_seek()) log::debug("Seek ignoré : flux en direct");
    } else if (streamed_) {
      // A streamed track has no memory copy: its seeks restart the decoder.
      if (session_.seek_pending() && !stop_requested()) {
        if (chained_) cancel_chain();  // the seek is this track's
        // The same job is started again, so the flags left by its previous run are cleared first.
        // The new decoder reads the pending seek itself.
        job_->finished.store(false);
        job_->abort.store(false);
        auto restarted = DecoderThread::start(job_);
        if (restarted) {
          decoder_ = std::move(*restarted);
          follow_decoder();
          if (stall_) return;
        } else {
          // Puts the job back to its ended state, which chain_next requires, and drops the seek so
          // that the restart is not tried over and over.
          job_->finished.store(true);
          (void)session_.take_seek();
        }
        continue;
      }
    } else if (const auto target = session_.take_seek()) {
      if (chained_) cancel_chain();  // the seek is this track's
      const double top = std::max(session_.duration(), 0.0);
      // std::clamp would let NaN through, so it is turned into 0 first. Other values are kept
      // between 0 and the duration.
      const double seconds = std::isnan(*target) ? 0.0 : std::clamp(*target, 0.0, top);
      const std::uint64_t frames = saturating<std::uint64_t>(seconds * output_rate_);
      // The cursor is in samples and always falls on the start of a frame. A seek to 30 s at 48000
      // Hz stereo gives 1440000 frames and a cursor of 2880000.
      const std::size_t cursor = static_cast<std::size_t>(frames) * output_channels_;
      shared_.memory_cursor->store(cursor, relaxed);
      shared_.seek_target->store(static_cast<std::int64_t>(std::min<std::uint64_t>(frames, INT64_MAX)), relaxed);
      atomics_.frames_played->store(frames, relaxed);
      publish_position(frames);
      // Stored last and with release: an output that reads the flag with acquire also sees the new
      // cursor, target and frame count.
      shared_.flush_requested->store(true, std::memory_order_release);
      log::debug("⏩ Seek Phase6 → {:.2f}s ({} frames, cursor={})", seconds, frames, cursor);
      continue;
    }

    // The output callback has already changed to the next samples. What remains here is to update
    // the duration and the path and to tell the listeners.
    if (auto promotion = preload::take_promotion()) {
      session_.set_duration(promotion->duration);
      current_path_ = promotion->path;
      sender::now_playing(current_path_);
      log::info("🔗 Enchaînement sans blanc (callback) → {}", current_path_);
      send("track-advanced", json_text(current_path_));
      preload_tried_.reset();
      continue;
    }

    // With a track chained, the ring goes on into the next track, so running dry does not mean the
    // end.
    const bool is_drained = !chained_ && drained();
    publish_position(atomics_.frames_played->load(relaxed));

    if (is_drained && !stop_requested()) {
      // The output ran out before the callback made the change, so this thread swaps the preloaded
      // track in.
      if (auto ready = preload::take_ready()) {
        std::vector<float> previous;
        {
          std::unique_lock lock(shared_.memory_buffer->lock);
          // Samples and cursor change under one lock, so a reader that takes it never meets the
          // new samples with the old cursor. The old samples leave through a vector that outlives
          // the lock and are freed after it.
          previous.swap(shared_.memory_buffer->samples);
          shared_.memory_buffer->samples = std::move(ready->samples);
          shared_.memory_cursor->store(0, relaxed);
        }
        replay_gain::promote(ready->replay_gain);
        session_.set_duration(ready->duration);
        atomics_.frames_played->store(0, relaxed);
        session_.set_position(0.0);
        current_path_ = ready->path;
        sender::now_playing(current_path_);
        log::info("🔗 Enchaînement sans blanc → {}", current_path_);
        send("track-advanced", json_text(current_path_));
        preload_tried_.reset();
        continue;
      }
      const auto next = preload::announced_next();
      log::debug("📦 Fin de piste sans enchaînement : source={} prêt={} annoncé={} tentative={}",
                 shared_.memory_mode->load(relaxed) ? 1 : 0, preload::is_ready(),
                 next ? platform::json::debug_quoted(*next) : std::string("None"),
                 preload_tried_ ? platform::json::debug_quoted(*preload_tried_) : std::string("None"));
    } else if (!is_drained && !stop_requested()) {
      continue;
    }

    // The end; the output may have just handed over.
    std::vector<float> dropped;
    {
      std::unique_lock lock(shared_.memory_buffer->lock);
      // Looked at under the buffer lock just before the copy is dropped. A pending promotion means
      // the output is already on the next track, so the loop goes on and takes it instead of
      // ending. After a stop it no longer matters.
      if (!stop_requested() && preload::promotion_pending()) continue;
      preload::abort_current_decode();
      dropped.swap(shared_.memory_buffer->samples);
    }
    return;
  }
}

// Called on each turn of the loop and usually returns at once. It opens the announced track when
// the current one has finished decoding, and for a track held in memory it first waits until the
// ring's old samples are gone.
void Playback::chain_next() {
  // Seeks go first: the current track's decoder serves them with the ring.
  if (session_.seek_pending() || shared_.flush_requested->load(std::memory_order_acquire) ||
      !job_->finished.load()) {
    return;
  }
  if (chained_) {
    // It starts once the output has dropped what the ring held from before.
    if (chain_dropping_ && !shared_.ring_drop_requested->load(std::memory_order_acquire)) start_chained();
    return;
  }
  const auto next = preload::announced_next();
  if (!next || (chain_tried_ && preload::same_path(*next, *chain_tried_))) return;
  // A track held whole hands over to the preloaded next one: only a next
  // track the preload could not hold is chained.
  if (!streamed_ && (preload_thread_ || preload::is_ready() ||
                     !(preload_tried_ && preload::same_path(*next, *preload_tried_)))) {
    return;
  }
  chain_tried_ = next;
  auto opened = open_chained(*next, ChainStart{source_channels_, source_rate_, output_rate_, output_channels_,
                                               services_.remote_open, atomics_, shared_, context_.session});
  if (!opened) {
    log::debug("🔗 Pas d'enchaînement en flux pour {} : {}", *next, opened.error());
    return;
  }
  // Opening can succeed and still give no track to chain. As chain_tried_ is already set, the same
  // path is not opened again on the next turn.
  if (!*opened) return;
  chained_ = std::move(**opened);
  // If ring_resumes is already set, the ring holds the rest of the current track and must be kept,
  // so nothing is dropped.
  if (!streamed_ && !shared_.ring_resumes->load(std::memory_order_acquire)) {
    // The output left the ring for the memory copy without reading its
    // last samples.
    chain_dropping_ = true;
    shared_.ring_drop_requested->store(true, std::memory_order_release);
    return;
  }
  start_chained();
}

// Gives the ring writer to the chained job, so that its samples follow the current track's without
// a gap. The boundary is read before the new decoder starts, while the total still marks the exact
// end of the current track.
void Playback::start_chained() {
  chain_dropping_ = false;
  chained_->job->ring = std::move(job_->ring);
  chain_boundary_ = level_.pushed();
  if (!streamed_ && !shared_.ring_resumes->load(std::memory_order_acquire)) {
    // At the end of the memory copy the output goes on with the ring.
    chain_resumes_ = true;
    shared_.ring_resumes->store(true, std::memory_order_release);
  }
  auto thread = DecoderThread::start(chained_->job);
  if (!thread) {
    log::debug("🔗 Pas d'enchaînement en flux pour {} : {}", chained_->path, thread.error());
    cancel_chain();
    return;
  }
  chained_decoder_ = std::move(*thread);
  log::debug("🔗 Piste suivante décodée à la suite dans le ring : {}", chained_->path);
}

// The hand-over counts as done once the output has taken at least one sample past the boundary.
// The chained job, its decoder and its details then replace the current ones.
bool Playback::take_chained() {
  if (!chained_decoder_.joinable() || level_.taken() <= chain_boundary_) return false;
  // The output counted on from the last track: only the chained track's
  // frames stay.
  const std::uint64_t into = (level_.taken() - chain_boundary_) / output_channels_;
  const std::uint64_t played = atomics_.frames_played->load(relaxed);
  // Example: boundary 960000 and 960960 samples taken in stereo give 480 frames into the new
  // track. With 480000 frames played, 479520 are removed and 480 stay. Subtracting, rather than
  // storing, keeps the frames the output adds in the meantime.
  atomics_.frames_played->fetch_sub(played > into ? played - into : 0, relaxed);
  ChainedTrack track = std::move(*chained_);
  chained_.reset();
  job_ = track.job;
  // Until now seeks belonged to the track before. From here on they are for this job's decoder.
  job_->seeks_held.store(false);
  decoder_ = std::move(chained_decoder_);
  streamed_ = true;
  chain_resumes_ = false;  // the output stays on the ring
  chain_tried_.reset();
  preload_tried_.reset();
  (void)preload::take_announced(track.path);
  replay_gain::promote(track.replay_gain);
  if (track.duration > 0.0) session_.set_duration(track.duration);
  current_path_ = track.path;
  sender::now_playing(current_path_);
  log::info("🔗 Enchaînement sans blanc (flux) → {}", current_path_);
  send("track-advanced", json_text(current_path_));
  return true;
}

// Undoes a chain at whatever stage it has reached. A chained track must exist. The decoder is
// stopped and joined first, because it writes to the ring that is about to be taken back.
void Playback::cancel_chain() {
  if (chained_decoder_.joinable()) chained_decoder_.abort_and_join();
  // A chain cancelled while the stale samples were still being dropped has not received the ring
  // yet, so there is nothing to move back.
  if (chained_->job->ring) job_->ring = std::move(chained_->job->ring);
  if (chain_resumes_) {
    chain_resumes_ = false;
    shared_.ring_resumes->store(false, std::memory_order_release);
    // An output that already left the memory copy comes back to it.
    if (!shared_.memory_mode->load(relaxed)) shared_.memory_ready->store(true, relaxed);
  }
  chain_dropping_ = false;
  log::debug("🔗 Enchaînement en flux annulé : {}", chained_->path);
  chained_.reset();
  // Lets the same path be chained again later, for instance after a seek in the current track.
  chain_tried_.reset();
}

// Gives things back in order: the output first, so that it no longer reads the shared state, then
// the preload thread, then the end event, and the session's flags last.
void Playback::release() {
  log::debug("✅ Lecture terminée");
  // Read before the teardown, so that a stop arriving during it does not hide the natural end of
  // the track.
  const bool stopped = stop_requested();
  output_.reset();
  log::debug("🧹 Fin de lecture - backend audio libéré");
  preload::abort_current_decode();
  if (preload_thread_ && preload_thread_->thread.joinable()) preload_thread_->thread.join();
  // The end is told before the flags fall, so that the next playback never
  // receives this one's end.
  if (!stopped && !stall_) emit_ended(context_.emit, current_path_);
  session_.stop_requested.store(false);
  session_.set_position(0.0);
  atomics_.frames_played->store(0, relaxed);
  shared_.memory_cursor->store(0, relaxed);
}

}  // namespace

std::string default_device_label(const std::optional<audio::DeviceDescription>& description) {
  if (!description) return "Périphérique audio";
  return audio_output::device_lookup::label(*description);
}

// A quarter of the memory the system reports as available, at most 2 GiB. With 4 GiB available the
// ceiling is 1 GiB; from 8 GiB up it stays at 2 GiB. Where /proc/meminfo cannot be read or lacks
// the entry, 2 GiB is used.
std::uint64_t default_memory_ceiling() {
  constexpr std::uint64_t two_gib = std::uint64_t{2} << 30;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return std::min(two_gib, kib * 1024 / 4);
  }
  return two_gib;
}

// An exception from the receiver is caught and logged here. Otherwise it would leave release()
// before the stop flag and the positions are reset. An empty emitter is skipped.
void emit_ended(const helper::event::Emitter& emit, const std::string& path) {
  try {
    if (emit) emit("playback-ended", json_text(path));
  } catch (const std::exception& e) {
    log::error("❌ Émission de playback-ended échouée : {}", e.what());
  }
}

void emit_advanced(const helper::event::Emitter& emit, const std::string& path) {
  helper::event::send_event(emit, "track-advanced", json_text(path));
}

bool StreamErrorCounter::on_error(std::string_view debug_text) {
  // fetch_add returns the count before this error, so the first one has n = 0 and is logged as #1.
  // The result tells the caller whether a line was written.
  const std::uint64_t n = count_.fetch_add(1);
  if (!logged(n)) return false;
  log::error("❌ {} Erreur du flux de la sortie audio #{} : {}", tag_, n + 1, debug_text);
  return true;
}

// The extension comes from the local copy when there is one, as the remote path may not show the
// real format. DSD files go to their own player and are refused for AirPlay; everything else plays
// as PCM after the engine has been torn down.
Result<void> play_file_thread(PlayContext& context, const PlaybackServices& services) {
  const std::optional<std::string> copy = services.remote_cached(context.path);
  const std::string extension = ascii_lower(file_extension(copy.value_or(context.path)).value_or(""));
  auto receiver = sender::selected();
  if (extension == "dsf" || extension == "dff") {
    if (receiver) return fail("le DSD n'est pas encore pris en charge en AirPlay");
    return services.play_dsd_file_thread(context, services);
  }
  services.teardown_engine();
  log::debug("Fichier sélectionné : {}", platform::json::debug_quoted(context.path));
  Playback playback(context, services, copy);
  return playback.run(std::move(receiver));
}

// The returned function owns the services, so the references that Playback keeps to them stay
// valid while it runs.
PlayThreadBody make_play_thread(std::shared_ptr<const PlaybackServices> services) {
  return [services = std::move(services)](PlayContext& context) { return play_file_thread(context, *services); };
}

}  // namespace kal::core::audio_player
