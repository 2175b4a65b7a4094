/*
 * Plays one DSD file from opening to end, blocking its caller. The file is opened and offered to
 * the DoP road; if that does not play it, a decode thread converts it to PCM into a ring, whose
 * reading end is moved to exactly one consumer: the in-memory playback, the exclusive output or
 * the callback of a stream on the shared device. The decode job, the output and the end loop share
 * the frame counter, and the job and the output share the flush flag. The conversion must exist
 * before the pipeline is reported, and both streaming outputs are opened only after the wait for a
 * first block.
 */
#include "core/audio_player/dsd_playback.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/audio_metadata/extractor.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/dsd_callbacks.hpp"
#include "core/audio_player/dsd_finish.hpp"
#include "core/audio_player/pipeline_info.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/audio_player/preload.hpp"
#include "core/audio_player/replay_gain.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/dsd/dsd_container.hpp"
#include "core/dsd/dsd_converter.hpp"
#include "core/dsd/dsd_player.hpp"
#include "platform/json/debug_text.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::audio_player {

namespace {

using namespace std::chrono_literals;
using audio_quality::AudioQualityProfile;
using platform::text::ascii_lower;
using Clock = std::chrono::steady_clock;
namespace audio = platform::audio;
namespace ao = audio_output;

constexpr const char* shared_backend = "Shared system output";

// Changes only the letters a to z and leaves other bytes alone, whatever the locale.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Seconds of ring and the share of it the first block must fill.
struct RingPlan {
  double seconds = 1.0;
  double threshold = 0.25;
};

// The lower profiles get a longer ring and a larger first block, which delays the start but leaves
// more in reserve when decoding is slow. A value outside the enum gets the defaults, equal to
// High's.
RingPlan ring_plan(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High: return {1.0, 0.25};
    case AudioQualityProfile::Medium: return {1.5, 0.3};
    case AudioQualityProfile::Low: return {2.0, 0.4};
    case AudioQualityProfile::Minimal: return {2.0, 0.4};
  }
  return {};
}

// These numbers go only into the pipeline record; the conversion receives the profile itself, so a
// change here alters what is shown and not what is heard.
std::uint32_t filter_taps(AudioQualityProfile profile) {
  switch (profile) {
    case AudioQualityProfile::High: return 2048;
    case AudioQualityProfile::Medium: return 1024;
    case AudioQualityProfile::Low: return 512;
    case AudioQualityProfile::Minimal: return 256;
  }
  return 2048;
}

// The decode thread's way on into the announced next file when gapless is
// on and the file is a DSD one of the same rate and channel count: the
// announcement is taken and the join recorded for the end loop.
std::function<std::unique_ptr<dsd::DsdContainerReader>(std::uint64_t)> next_file_hook(
    const PlaybackServices& services, std::uint32_t dsd_rate, std::uint8_t channels,
    std::shared_ptr<DsdJoins> joins) {
  // remote_cached is copied and joins is shared, so the hook keeps no reference to the services
  // while the decode thread holds it. A null return means there is no next file to go on with.
  return [remote_cached = services.remote_cached, dsd_rate, channels,
          joins = std::move(joins)](std::uint64_t start_frame) -> std::unique_ptr<dsd::DsdContainerReader> {
    if (!preload::GAPLESS_ENABLED.load()) return nullptr;
    const auto next = preload::announced_next();
    if (!next) return nullptr;
    // The local copy is what gets opened, but the announced path is what the join records and what
    // take_announced is asked for.
    const std::string local = remote_cached(*next).value_or(*next);
    auto reader = dsd::open_container(local);
    if (!reader) {
      log::debug("📦 [DSD] Pas d'enchaînement vers {} : {}", platform::json::debug_quoted(*next),
                 reader.error().text());
      return nullptr;
    }
    // The conversion is already built for this rate and channel count and goes on across the join,
    // so a file that differs in either is refused.
    if ((*reader)->sample_rate() != dsd_rate || (*reader)->channel_count() != channels) {
      log::debug("📦 [DSD] Pas d'enchaînement vers {} : DSD {} Hz × {} ch au lieu de {} Hz × {} ch",
                 platform::json::debug_quoted(*next), (*reader)->sample_rate(), (*reader)->channel_count(),
                 dsd_rate, channels);
      return nullptr;
    }
    // Taken only once the file has proved joinable, so a refused one stays announced. If the
    // announcement can no longer be taken, the opened reader is dropped and nothing is recorded.
    if (!preload::take_announced(*next)) return nullptr;
    auto file = audio_metadata::extract(local);
    // Recorded before the reader is handed back, so the join is known before a frame of the new
    // file can be decoded. Unreadable metadata does not prevent the join; it only leaves the
    // replay gain empty.
    joins->add(
        DsdJoin{*next, (*reader)->duration_seconds(),
                file ? replay_gain::from_custom_tags(file->tags.custom_tags) : replay_gain::ReplayGainInfo{},
                start_frame});
    return std::move(*reader);
  };
}

// Carries what the opening found through to the road that plays the file. An object serves for one
// playback: the reader is moved into the decode job, and the context and services are held by
// reference, so they must outlive it.
class DsdPlayback {
 public:
  DsdPlayback(PlayContext& context, const PlaybackServices& services)
      : context_(context), services_(services), session_(*context.session) {}

  Result<void> run();

 private:
  Result<void> open();
  Result<void> pcm_roads();
  void wait_first_block(const dsd::DsdDecodeThread& decoder, ao::RingReader<float>& ring, double threshold);

  PlayContext& context_;
  const PlaybackServices& services_;
  PlaybackSession& session_;
  std::string extension_;
  std::unique_ptr<dsd::DsdContainerReader> reader_;
  std::uint32_t dsd_rate_ = 0;
  std::uint8_t channels_ = 0;
  double duration_ = 0.0;
  ao::ChosenDevice device_;
  // The first reason found is kept: the DoP road's, else that of a failed exclusive probe.
  std::optional<ao::FallbackReason> repli_;
};

Result<void> DsdPlayback::run() {
  log::debug("🎵 [DSD] Fichier sélectionné : {}", platform::json::debug_quoted(context_.path));
  if (auto opened = open(); !opened) return opened;

  DopRoadInput input{context_, reader_, device_};
  DopRoadOutcome dop = services_.dop_road(input);
  // A set result means that the road took the file, in success or in failure; a failure is
  // returned as it is and not retried through PCM.
  if (dop.played) return std::move(*dop.played);
  repli_ = dop.repli;
  // A card left open by an earlier DoP track is free for the roads below.
  services_.teardown_engine();
  return pcm_roads();
}

Result<void> DsdPlayback::open() {
  const std::string local = services_.remote_cached(context_.path).value_or(context_.path);
  // Lowered before the comparison, so that names ending in .DSF or .Dff are accepted too.
  extension_ = ascii_lower(file_extension(local).value_or(""));
  if (extension_ != "dsf" && extension_ != "dff") {
    return fail(fmt::format("Extension {} non supportée par le pipeline DSD", platform::json::debug_quoted(extension_)));
  }
  auto reader = dsd::open_container(local);
  if (!reader) return fail(reader.error().text());
  reader_ = std::move(*reader);
  dsd_rate_ = reader_->sample_rate();
  channels_ = reader_->channel_count();
  duration_ = reader_->duration_seconds();
  session_.set_duration(duration_);

  auto file = audio_metadata::extract(local);
  replay_gain::apply_track(file ? replay_gain::from_custom_tags(file->tags.custom_tags) : replay_gain::ReplayGainInfo{});
  log::debug("🎵 [DSD/{}] Source : {} ch, DSD {} Hz, {:.2f}s", ascii_upper(extension_), channels_, dsd_rate_,
             duration_);

  auto chosen = services_.outputs->choose(context_.device);
  if (!chosen) return fail(chosen.error());
  device_ = std::move(*chosen);
  // Closed only after the file has opened and a device is chosen, so a failure before this point
  // leaves the shared output as it was.
  services_.outputs->close_shared();
  return {};
}

Result<void> DsdPlayback::pcm_roads() {
  ao::OutputPort& outputs = *services_.outputs;
  const AudioQualityProfile profile = audio_quality::resolved_profile();
  const bool minimal = profile == AudioQualityProfile::Minimal;
  const dsd::ConversionPlan plan = dsd::plan_for(dsd_rate_, profile);
  // Copied now because device_ may be replaced below; the report and the exclusive output keep the
  // name first chosen.
  const std::string description_name = device_.description.name;

  std::optional<ao::DsdCard> card;
  if (!minimal && outputs.exclusive_wanted()) {
    // The device asked for comes first, then the name of the one chosen for it.
    std::vector<std::string> candidates;
    if (context_.device) candidates.push_back(*context_.device);
    candidates.push_back(description_name);
    auto probed = outputs.probe_dsd_exclusive(candidates, plan.pcm_rate, channels_);
    if (probed) {
      card = std::move(*probed);
    } else if (!repli_) {
      repli_ = probed.error();
    }
  }
  // Without a card, the requested device may be handed back anew. This must come before the
  // default format is read, since that format belongs to whichever device is finally kept.
  if (!card && context_.device) {
    if (auto reclaimed = outputs.reclaim_if_held(*context_.device)) device_ = std::move(*reclaimed);
  }

  std::uint32_t output_rate = device_.default_config.rate;
  std::uint16_t output_channels = device_.default_config.channels;
  // The exclusive card runs at the conversion's own PCM rate and with the source's channels, so
  // the resampler is reported as inactive on this road.
  if (card) {
    output_rate = plan.pcm_rate;
    output_channels = channels_;
  }
  if (output_rate == 0 || output_channels == 0) return fail("Format de sortie invalide");

  audio::StreamConfig config;
  config.rate = output_rate;
  config.channels = output_channels;
  const auto rate_f = static_cast<double>(output_rate);
  // Sizes are in frames per channel. At 48000 Hz, Minimal asks for 24000 (0.5 s), Low for 9600
  // (0.2 s) and the others for 2400 (0.05 s), except on an ALSA host, where High and Medium leave
  // the field at its default.
  switch (profile) {
    case AudioQualityProfile::Minimal: config.buffer_frames = saturating<std::uint32_t>(rate_f * 0.5); break;
    case AudioQualityProfile::Low: config.buffer_frames = saturating<std::uint32_t>(rate_f * 0.2); break;
    default:
      if (!outputs.host_is_alsa()) config.buffer_frames = output_rate / 20;
      break;
  }
  log::debug("🎚️  [DSD] Config sortie: {} Hz × {} ch / Source : DSD {} Hz × {} ch", output_rate, output_channels,
             dsd_rate_, channels_);

  // The conversion is made here, so that rates it refuses fail the playback
  // before anything is reported or started.
  auto conversion = dsd::make_conversion(dsd_rate_, channels_, output_rate, profile);
  if (!conversion) return fail(conversion.error().text());

  PlaybackPipelineInfo info;
  info.source_format = dsd_label(dsd_rate_);
  info.source_sample_rate = dsd_rate_;
  info.source_bits = 1;
  info.source_channels = channels_;
  info.intermediate_pcm_rate = plan.pcm_rate;
  info.dsd_filter_taps = filter_taps(profile);
  // A whole-number ratio, for example 2822400 / 176400 = 16; the test avoids a division by zero.
  info.dsd_decimation = plan.pcm_rate ? dsd_rate_ / plan.pcm_rate : 0;
  info.output_sample_rate = output_rate;
  // The record's field has 8 bits, so larger counts are capped instead of wrapping round.
  info.output_channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(output_channels, 255));
  info.device_name = description_name.empty() ? "Périphérique audio" : description_name;
  info.resampler_active = output_rate != plan.pcm_rate;
  info.quality_profile = std::string(audio_quality::text_form(profile));
  info.backend = card ? "ALSA exclusive (hw:)" : shared_backend;
  info.bit_perfect = false;
  info.repli = repli_;
  std::move(info).emit(context_.emit);

  // Minimal keeps the whole file, unless it would take more than the ceiling:
  // then it streams through Low's ring.
  bool full_decode = minimal;
  double ring_seconds = ring_plan(profile).seconds;
  if (minimal) {
    // Nothing drains the ring during a full decode, so it must hold the whole file; the 2 s are
    // slack for a duration that falls slightly short.
    ring_seconds = duration_ + 2.0;
    const double bytes = ring_seconds * rate_f * static_cast<double>(output_channels) * 4.0;
    const std::uint64_t ceiling = services_.memory_ceiling.value_or(default_memory_ceiling());
    // Written as a negated comparison so that a NaN size also takes the streaming road. A 300 s
    // file at 48000 Hz in stereo needs 302 × 48000 × 2 × 4 = 115968000 bytes.
    if (!(bytes <= static_cast<double>(ceiling))) {
      log::info("📥 [DSD] {:.0f} Mo dépasseraient le plafond de {} Mo : lecture en flux", bytes / 1048576.0,
                ceiling / 1048576);
      full_decode = false;
      ring_seconds = ring_plan(AudioQualityProfile::Low).seconds;
    }
  }
  // Rounded down to whole frames before the channels are multiplied in, so the capacity is a
  // multiple of the channel count: 1.5 s at 44100 Hz in stereo gives 66150 × 2 = 132300 samples.
  const std::size_t capacity =
      static_cast<std::size_t>(saturating<std::uint64_t>(ring_seconds * rate_f)) * output_channels;
  log::debug("🔁 [DSD] Ring buffer : {:.1f}s ({} samples, profile {}, full_decode={})", ring_seconds, capacity,
             audio_quality::debug_name(profile), full_decode);
  auto ends = ao::SampleRing<float>::create(capacity);

  auto job = std::make_shared<dsd::DsdDecodeJob>();
  job->reader = std::move(reader_);
  // The level has to be taken while the writer is still here, as the next line moves it into the
  // job.
  const ao::RingLevel<float> level = ends.writer.level();
  job->ring = std::move(ends.writer);
  job->output_rate = output_rate;
  job->output_channels = output_channels;
  job->session = context_.session;
  job->conversion.emplace(std::move(*conversion));
  // Joins exist only when streaming; a full decode has no next-file hook and plays this one file.
  std::shared_ptr<DsdJoins> joins;
  if (!full_decode) {
    joins = std::make_shared<DsdJoins>();
    job->next_file = next_file_hook(services_, dsd_rate_, channels_, joins);
  }
  // The job's own cells are passed on to the output, so both sides work on the same counter and
  // flag.
  const auto frames = job->frames_played;
  const auto flush = job->flush;
  // Every return from here on aborts and joins the thread (its destructor).
  auto started = dsd::DsdDecodeThread::start(job);
  if (!started) return fail("Thread de décodage DSD : " + started.error());
  dsd::DsdDecodeThread decoder = std::move(*started);

  // Only Minimal gets here, and that profile never probes for an exclusive card, so the host's
  // stream is the sole output to consider.
  if (full_decode) {
    auto host = outputs.dsd_host();
    if (!host) return fail("Pas de périphérique audio");
    return play_full_buffer(FullBufferStart{context_, decoder, std::move(ends.reader), std::move(host),
                                            device_.device, config, frames, flush, duration_});
  }

  // A Minimal file too large for memory takes Low's threshold, to match the ring length it was
  // given above.
  const double threshold = minimal ? ring_plan(AudioQualityProfile::Low).threshold : ring_plan(profile).threshold;
  wait_first_block(decoder, ends.reader, threshold);
  (void)session_.resume_playing();

  // Holds references to the context and the decoder, so it must not outlive this function. The
  // level lets the end loop see what is left in the ring after the reader has moved into the
  // output.
  DsdStreamEnd end{context_, decoder, output_rate, duration_, frames, level, services_.stall_limit, joins};
  if (card) {
    ao::PlaybackAtomics atomics{context_.paused, PlaybackSession::stop_cell(context_.session), context_.volume,
                                frames};
    // The ring's reader is given away in this call, so a failure to open ends the playback; there
    // is no second try on the shared output.
    auto output = outputs.open_dsd_exclusive(*card, description_name, output_rate, output_channels,
                                             std::move(ends.reader), std::move(atomics), flush);
    if (!output) return fail(output.error().display());
    log::info("🎚️  [DSD] Converti en PCM {} Hz, sortie ALSA exclusive", output_rate);
    return finish_dsd_playback(std::move(*output), end);
  }

  auto host = outputs.dsd_host();
  if (!host) return fail("Pas de périphérique audio");
  // The callback's lambda owns a share of this state, which therefore lives as long as the stream
  // may call it.
  auto state = std::make_shared<dsd_callbacks::StreamState>();
  state->paused = context_.paused;
  state->stop_requested = PlaybackSession::stop_cell(context_.session);
  state->flush = flush;
  state->ring = std::move(ends.reader);
  state->frames_played = frames;
  state->volume = context_.volume;
  state->channels = output_channels;
  // Shared by the stream's error callback, which fills it, and the end loop, which looks there for
  // a lost output.
  auto errors = std::make_shared<DsdStreamErrors>("[DSD]");
  auto stream = host->build_output_stream(
      device_.device, config, [state](std::span<float> out) { dsd_callbacks::stream_callback(*state, out); },
      error_callback(errors));
  if (!stream) return fail(stream.error());
  if (auto played = (*stream)->play(); !played) return fail(played.error());
  log::debug("▶️ [DSD] Lecture en cours...");
  return finish_dsd_playback(std::move(*stream), std::move(errors), end);
}

// Waits so that the output does not start on an almost empty ring. It reports no outcome: a full
// enough ring, an ended decoding, a stop and the timeout all return alike, and the caller goes on
// to open the output. With 352800 samples of capacity and a threshold of 0.25, the wait ends once
// more than 88200 are there.
void DsdPlayback::wait_first_block(const dsd::DsdDecodeThread& decoder, ao::RingReader<float>& reader,
                                   double threshold) {
  log::debug("⏳ [DSD] Attente du premier bloc audio...");
  const auto began = Clock::now();
  const double wanted = static_cast<double>(reader.capacity()) * threshold;
  for (;;) {
    // A file shorter than the threshold is wholly there once the decoding ended.
    if (static_cast<double>(reader.available()) > wanted || decoder.finished()) {
      log::debug("✅ [DSD] Premier bloc prêt après {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
      return;
    }
    if (session_.stop_requested.load()) return;
    // After 6 s the playback starts with whatever the ring holds, rather than blocking the play
    // thread on a slow source.
    if (Clock::now() - began >= 6s) {
      log::debug("⚠️ [DSD] Timeout attente premier bloc");
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

Result<void> play_dsd_file_thread(PlayContext& context, const PlaybackServices& services) {
  DsdPlayback playback(context, services);
  return playback.run();
}

}  // namespace kal::core::audio_player
