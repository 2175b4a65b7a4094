#include "service/library/artist_split/file_tag.hpp"

#include <future>

#include "core/audio_analyser/audio_analyser.hpp"
#include "platform/runtime/runtime.hpp"
#include "service/library/artist_split/resolve.hpp"

namespace kal::service::library::artist_split {

std::vector<std::string> tag_of_file(const std::string& path) {
  auto answer = platform::runtime::run_blocking([path] {
    std::vector<std::string> values;
    try {
      auto file = core::audio_analyser::AudioAnalyser::analyse_inner(path, true, false);
      if (file) values = artists_of_custom_tags(file->tags.custom_tags);
    } catch (...) {
      // An analyser fault counts as an unreadable file.
    }
    return values;
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return {};  // the job was dropped without running
  }
}

}  // namespace kal::service::library::artist_split
