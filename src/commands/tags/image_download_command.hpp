#pragma once
// A picture downloaded from the web, prepared for embedding and kept as a
// copy in the user's private temporary folder. Blocking: run on the
// blocking pool.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "mapper/tags/tag_views.hpp"
#include "platform/result.hpp"

namespace kal::commands::tags {

inline constexpr std::uint64_t max_download = 20ull << 20;

// SipHash-1-3 with both keys 0.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept;

// "kalvestra-cover-{siphash13(url bytes + 0xFF) as 16 hex digits}.{png|jpg|
// gif|webp|img}", the extension from the body's first bytes.
std::string download_copy_name(std::string_view url, std::span<const std::uint8_t> body);

// "kalvestra-{uid}" under the temporary directory, made 0700; refused when it
// is a link, not a folder, or not ours.
Result<std::filesystem::path> private_temp_dir();

// GET of the URL (http and https only, 5 redirects, 15 s in all, at most
// 20 MiB), prepared, and the body written as the copy. Errors: "Client HTTP :
// {}", "Téléchargement de l'image : {}" (also the status and its phrase),
// "Lecture de l'image : {}", "Image vide.", "Image trop lourde ({} Mo).",
// the preparation's text, "Écriture du fichier temporaire : {}".
Result<mapper::tags::DownloadedImageView> prepare_image_from_url(const std::string& url);

}  // namespace kal::commands::tags
