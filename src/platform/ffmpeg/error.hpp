#pragma once
// The one maker of FFmpeg error texts.
#include <string>

namespace kal::platform::ffmpeg {

// The library's own text for an AVERROR code ("Invalid data found when
// processing input"); the code in decimal when it has none.
std::string error_text(int code);

}  // namespace kal::platform::ffmpeg
