/*
 * Builds a decoding job for a second track while the first still plays. The file is opened, probed
 * and compared with the current track before a decoder or resampler is made, so a mismatch costs
 * no more than the probe. The job then shares the running playback's atomics, state and session;
 * nothing here starts it.
 */
#include "core/audio_player/chained_track.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/audio_analyser/audio_properties.hpp"
#include "core/audio_player/audio_utils.hpp"
#include "core/audio_player/codec_registry.hpp"
#include "core/audio_quality/audio_quality.hpp"
#include "core/audio_resampler/resampler.hpp"
#include "platform/ffmpeg/format_input.hpp"
#include "platform/log/log.hpp"

namespace kal::core::audio_player {

Result<std::optional<ChainedTrack>> open_chained(const std::string& path, const ChainStart& start) {
  namespace ff = platform::ffmpeg;
  auto bytes = preload::open_track_bytes(path, start.remote_open);
  if (!bytes) return fail(bytes.error());
  auto input = ff::FormatInput::open(bytes->source, bytes->extension.value_or(""));
  if (!input) return fail("probe : " + input.error());
  const replay_gain::ReplayGainInfo gain = replay_gain::from_metadata(*input->get());
  auto properties = audio_analyser::read_audio_properties(*input);
  if (!properties) return fail("probe : " + properties.error());
  const auto channels = static_cast<std::size_t>(properties->channels);
  // A mismatch is an empty success, not an error: 48000 Hz after 44100 Hz gives nullopt, and so
  // does mono after stereo.
  if (properties->sample_rate != start.source_rate || channels != start.source_channels) {
    log::info("⏭  Pas d'enchaînement : {} est en {} Hz / {} ch (piste en cours : {} Hz / {} ch)", path,
              properties->sample_rate, channels, start.source_rate, start.source_channels);
    return std::nullopt;
  }
  const AVStream* stream = (*input)->streams[properties->stream_index];
  auto decoder = codec_registry().make_decoder(*stream);
  if (!decoder) return fail("création décodeur : " + decoder.error());
  auto resampler = audio_resampler::Resampler::maybe_new_with_profile(
      properties->sample_rate, start.output_rate, channels, audio_quality::resolved_profile());
  if (!resampler) return fail(resampler.error());

  ChainedTrack track;
  track.path = path;
  track.replay_gain = gain;
  track.duration = std::max(properties->duration, 0.0);
  // The input and decoder are moved out here, so gain, properties and stream have to be read
  // first.
  track.job = std::make_shared<DecoderJob>(std::move(*input), std::move(*decoder));
  DecoderJob& job = *track.job;
  job.resampler = std::move(*resampler);
  job.atomics = start.atomics;
  job.shared = start.shared;
  job.session = start.session;
  job.stream_index = properties->stream_index;
  job.source_channels = channels;
  job.source_rate = properties->sample_rate;
  job.output_rate = start.output_rate;
  job.output_channels = start.output_channels;
  // The Decoder reads this in its constructor, so it must be set before the job runs.
  job.streamed = true;
  // The session is shared with the current track: unheld, this job's decoder could take a seek
  // meant for that one.
  job.seeks_held.store(true);
  return track;
}

}  // namespace kal::core::audio_player
