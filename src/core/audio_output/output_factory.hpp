#pragma once
// How a PCM playback reaches the listener: the exclusive ALSA output when it
// is wanted and the card takes the stream, else the shared system output, or
// the AirPlay output when a receiver is the selected output. Called on the
// play thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/audio_output/exclusive/exclusive_alsa.hpp"
#include "core/audio_output/output_port.hpp"
#include "core/dsd/dop_alsa.hpp"

namespace kal::core::audio_output {

// Where the exclusive path looks at the machine; tests replace the parts.
struct ExclusiveEnv {
  std::filesystem::path root = "/";  // below it, "/dev/snd" must exist
  dsd::dop_alsa::Lookup lookup;      // the cards behind device names
  exclusive_alsa::Seams alsa;        // reservation and waits of the device
};

// Whether the device would open exclusively at exactly this rate and channel
// count: exclusive output wanted and possible, a hw: card behind the name,
// and the probe's yes. Blocking (the probe opens the card, up to the busy
// budget); any thread.
bool exclusif_au_rate_source(const std::string& device_name, std::uint32_t rate, std::uint16_t channels,
                             const ExclusiveEnv& env = {});

// The back-end for one playback and, when an exclusive attempt fell back,
// why. An exclusive wish closes the shared stream first, then tries the card
// behind `device_name`; a missing card or the probe's refusal gives the
// shared output with the reason, a thread that cannot start fails. Takes
// every argument; the shared output's failures appear at its start.
std::expected<PcmOutput, AudioOutputError> create_pcm_output(bool exclusive, std::uint16_t channels,
                                                             platform::audio::OutputDevice device,
                                                             platform::audio::StreamConfig config, std::string label,
                                                             std::string device_name, PlaybackAtomics atomics,
                                                             DecodeSharedState state, RingReader<float> reader,
                                                             const ExclusiveEnv& env = {});

// The card of a DSD-to-PCM exclusive playback: the first candidate that
// resolves to a hw: card decides, by its probe at `rate` and `channels`; a
// refusal ends the walk; appareil_introuvable when no candidate resolves.
// Blocking (the probe reserves and opens the card).
std::expected<DsdCard, FallbackReason> probe_dsd_exclusive(const std::vector<std::string>& candidates,
                                                           std::uint32_t rate, std::uint16_t channels,
                                                           const ExclusiveEnv& env = {});

// The exclusive output of a DSD-to-PCM playback on the probed card, started:
// it drains `reader` (no memory buffer) and takes the flush of a seek from
// `flush`. A construction or start failure releases the card.
std::expected<std::unique_ptr<AudioOutput>, AudioOutputError> open_dsd_exclusive(
    const DsdCard& card, std::string device_name, std::uint32_t rate, std::uint16_t channels,
    RingReader<float> reader, PlaybackAtomics atomics, Cell<bool> flush, const ExclusiveEnv& env = {});

// The AirPlay back-end for `receiver`; closes the shared stream. Never fails.
std::unique_ptr<AudioOutput> create_airplay_output(const sender::Receiver& receiver, PlaybackAtomics atomics,
                                                   DecodeSharedState state, RingReader<float> reader);

// The program's port: devices of shared_engine::host(), this factory and the
// output preferences, the exclusive path seeing the machine through `env`.
std::shared_ptr<OutputPort> make_output_port(ExclusiveEnv env = {});

}  // namespace kal::core::audio_output
