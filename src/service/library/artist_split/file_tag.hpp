#pragma once
// The multi-valued "ARTISTS" tag read from an audio file itself, for tracks
// whose stored tags have none.
#include <string>
#include <vector>

namespace kal::service::library::artist_split {

// The values of the file's custom tags named exactly "ARTISTS", in file
// order; none when the file cannot be analysed. The light analysis (no
// picture data URLs, no folder cover) runs as a job on the blocking pool and
// the caller waits for it. Blocking; any thread (the pool grows past
// waiting jobs).
std::vector<std::string> tag_of_file(const std::string& path);

}  // namespace kal::service::library::artist_split
