#pragma once
// The DSD player: one DSF or DSDIFF file from its opening to its end, on the
// play thread. After the opening (reader, replay gain, device, the shared
// stream closed) the DoP road may take the file; otherwise the file is
// converted to PCM by a decode thread into a ring that an exclusive ALSA
// output or a stream of its own on the shared output drains, or, under the
// Minimal profile, decoded whole into memory first. Blocking for the whole
// playback.
#include "core/audio_player/audio_player.hpp"
#include "core/audio_player/playback_services.hpp"
#include "platform/result.hpp"

namespace kal::core::audio_player {

// The play thread's DSD hook. Fails before anything plays (extension, open,
// device, output format, a conversion the rates refuse, the output's build
// or start), or when the output dies while playing; then no "playback-ended"
// is sent. A stop ends it without an event.
Result<void> play_dsd_file_thread(PlayContext& context, const PlaybackServices& services);

}  // namespace kal::core::audio_player
