#pragma once
// Station logos: downloaded once, reduced to fit 256 × 256 by an area
// average, stored as PNG under the covers folder, named by the MD5 of their
// address. An address that failed is not tried again in the process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kal::service::radio {

inline constexpr int logo_side = 256;
inline constexpr std::size_t max_logo_bytes = 3u << 20;
inline constexpr std::uint64_t max_logo_pixels = 40'000'000;
inline constexpr std::string_view media_host_default = "upload.wikimedia.org";

// The size of a w × h picture once fitted inside 256 × 256 (never enlarged).
std::pair<int, int> logo_size(int width, int height);

// A media-host thumbnail address ("…/thumb/…/120px-Name.png") asked at 330
// pixels of width; any other address unchanged.
std::string thumbnail_address(std::string_view address, std::string_view media_host);

// Decodes `bytes` (allow-listed formats, at most 40 Mpx), fits it, and writes
// it as PNG at `target` (folders made; never a partial file at the name).
// False on any failure. Blocking.
bool save_logo(std::span<const std::uint8_t> bytes, const std::filesystem::path& target);

// Where logos go: covers_dir() / "radios", and the media host; tests move them.
void set_logo_folder(std::filesystem::path folder);
void set_media_host(std::string host);
// Tests: forget the failed addresses.
void reset_logo_failures();

// The local file of the logo at `address` (beginning with "http"), from the
// folder or downloaded within 10 s and 3 MiB; nothing otherwise. Blocking.
std::optional<std::string> fetch_logo(const std::string& address);

}  // namespace kal::service::radio
