#pragma once
// gmediarender (the UPnP renderer Debian ships) in the second namespace of a
// NetnsPair, its audio optionally written to a file, with the Renderer
// record its description gives (control URLs of its three services).
#include <filesystem>
#include <string>
#include <vector>

#include "core/network_player/description.hpp"
#include "support/netns.hpp"
#include "support/service.hpp"

namespace kal::test {

struct Gmediarender {
  Service service;
  std::filesystem::path log;
  core::network_player::Renderer renderer;

  // Starts it on `port` with `uuid` and friendly `name`, plus `extra`
  // arguments; true once it logged its ready line and answers
  // GetTransportInfo. gmediarender answers actions before it has set up its
  // transport events: an action in that window can abort it on its own
  // assertion (UPnPLastChangeCollector_finish), so one that died first is
  // started again, at most three times. Blocking.
  bool start(const NetnsPair& net, const std::filesystem::path& dir, const std::string& port, const std::string& uuid,
             const std::string& name, const std::vector<std::string>& extra);
};

// The description URL and a control URL of a renderer on the second address.
std::string gmediarender_location(const std::string& port);
std::string gmediarender_control_url(const std::string& port, const char* service);

// The gmediarender argument that writes its audio to `out` as stereo
// 44.1 kHz s16le, at the pace of playback (GStreamer's filesink, sync on).
// A seek that flushes the pipeline empties the file.
std::vector<std::string> gmediarender_audio_pipe(const std::filesystem::path& out);

// Runs argv (PATH of the system's folders); throws with its error output when it fails.
void run_or_throw(const std::vector<std::string>& argv);
// A stereo 44.1 kHz 16-bit FLAC made by sox from `synth` arguments, and its
// decode to s16le by sox.
std::string make_flac(const std::filesystem::path& file, const std::vector<std::string>& synth);
// Where two byte strings first differ, for a failure message.
std::string first_difference(const std::string& got, const std::string& want);

}  // namespace kal::test
