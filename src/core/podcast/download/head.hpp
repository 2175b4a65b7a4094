#pragma once
// What a download reads in the answers of a server: whether a Content-Type
// names an error document rather than audio, the text of an error document,
// and whether a Content-Range names exactly the bytes asked. Pure functions
// of outside bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace kal::core::podcast::download {

// The text a download ends with when the server sent no audio.
inline constexpr const char* not_audio_text = "le serveur n'a pas envoyé de fichier audio";

// Whether a Content-Type value names an error document: it holds "json" or
// "xml" or begins with "text/html", ASCII case ignored. A value with a byte
// outside visible ASCII and tab counts as empty (audio).
bool is_error_document(std::string_view content_type);

// The string at "/subsonic-response/error/message" of a JSON body, else
// not_audio_text. The body is read in the charset its Content-Type declares
// (UTF-8 when none), bytes it cannot decode as U+FFFD.
std::string error_document_text(std::string_view body, std::string_view content_type = {});

// Whether a Content-Range value is "bytes FIRST-LAST/TOTAL" (TOTAL may take
// a leading "+") naming exactly [first, last] of a `total`-byte body.
bool range_matches(std::string_view value, std::uint64_t first, std::uint64_t last, std::uint64_t total);

}  // namespace kal::core::podcast::download
