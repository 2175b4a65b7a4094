/*
 * Turns a library error code into text; a failed lookup or an empty result yields the decimal
 * code.
 */
#include "platform/ffmpeg/error.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace kal::platform::ffmpeg {

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0 || text[0] == '\0')
    return "FFmpeg error " + std::to_string(code);
  return text;
}

}  // namespace kal::platform::ffmpeg
