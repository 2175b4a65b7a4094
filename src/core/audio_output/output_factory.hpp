#pragma once
// How a PCM playback reaches the listener: the shared system output (the
// exclusive ALSA output joins later), or the AirPlay output when a receiver
// is the selected output. Called on the play thread.
#include <cstdint>
#include <memory>
#include <string>

#include "core/audio_output/output_port.hpp"

namespace kal::core::audio_output {

// Whether the device would open exclusively at exactly this rate and channel
// count. No exclusive output exists yet: false.
bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate, std::uint16_t channels);

// The back-end for one playback and, when an exclusive attempt fell back,
// why. An exclusive wish closes the shared stream first and, until the
// exclusive output exists, builds the shared output. Takes every argument;
// the shared output's failures appear at its start.
std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t channels,
                                                             platform::audio::OutputDevice device,
                                                             platform::audio::StreamConfig config, std::string label,
                                                             std::string device_name, PlaybackAtomics atomics,
                                                             DecodeSharedState state, RingReader<float> reader);

// The AirPlay back-end for `receiver`; closes the shared stream. Never fails.
std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                   DecodeSharedState state, RingReader<float> reader);

// The program's port: devices of shared_engine::host(), this factory and the
// output preferences.
std::shared_ptr<OutputPort> make_output_port();

}  // namespace kal::core::audio_output
