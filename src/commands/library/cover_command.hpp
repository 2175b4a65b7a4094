#pragma once
// Bodies of the cover commands. Paths from the page are read only inside the
// covers folder or a library folder; variants are written only inside the
// covers folder. Blocking file work; errors are the commands' own texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::library {

// Stores the bytes through the cover store; answers the stored path.
Result<std::string> save_thumbnail(platform::shell::App& app, const std::vector<std::uint8_t>& image_data);

// Stores the audio file's first picture (its folder's cover when it has
// none); null without either. Error: "Analyse de {} : {}", then the store's.
Result<std::optional<std::string>> save_thumbnail_from_file(platform::shell::App& app,
                                                            const std::string& path);

// "data:image/png;base64,…" or "data:image/jpeg;base64,…" of the best
// variant (which may be queued). Errors: the system's text of the read;
// "Accès refusé : {}" for a path outside the allowed folders.
Result<std::string> read_cover_as_base64(const std::string& path);

// The best existing path for a variant or full-size path. Error:
// "Impossible de générer la miniature pour: {}" (also outside the allowed
// folders).
Result<std::string> resolve_cover_thumbnail(const std::string& path);

// The blurred background's path. Errors: those of blurred_cover, and
// "pochette floue : {}" when the work itself fails.
Result<std::string> resolve_blurred_cover(const std::string& path, float saturation, float flou);

// The audio file's first attached picture, or its folder's cover (the file
// analyser's light analysis). Error: the analyser's text.
Result<std::optional<std::vector<std::uint8_t>>> first_picture(const std::filesystem::path& path);

}  // namespace kal::commands::library
