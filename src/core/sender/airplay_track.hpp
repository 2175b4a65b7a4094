#pragma once
// The AirPlay sender's side that the outputs meet: attaching a playback's
// render closure as the sender's current track, and taking it out again.
// The sender keeps its state behind a mutex and the current track behind a
// second one inside it; they are always locked in that order.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/audio_output/playback_records.hpp"
#include "core/audio_output/render/render_closure.hpp"
#include "core/sender/sender.hpp"
#include "platform/result.hpp"

namespace kal::core::sender {

// What the sender pulls from: the closure for 44100 Hz stereo and the
// playback's records.
struct AirplaySource {
  audio_output::RenderClosure render;
  audio_output::PlaybackAtomics atomics;
  audio_output::DecodeSharedState state;
};

// Makes `source` the current track of `receiver`'s session; answers the
// attachment id. Until the AirPlay sender exists it fails with
// "envoi AirPlay indisponible".
Result<std::uint64_t> attach(const Receiver& receiver, AirplaySource source);

// The sender's attach step (the network players, tests); none restores the
// stand-in.
using AttachFn = std::function<Result<std::uint64_t>(const Receiver&, AirplaySource)>;
void set_attach(AttachFn attach);

// Stores `source` as the current track under a new id, replacing any other;
// answers the id.
std::uint64_t put_track(AirplaySource source);
// Takes the current track out when it carries `id`; none otherwise.
std::optional<AirplaySource> take_track(std::uint64_t id);
// The id of the current track, none without one.
std::optional<std::uint64_t> current_track();

}  // namespace kal::core::sender
