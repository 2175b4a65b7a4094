#pragma once
// Pictures from the Deezer public API and from the web: the two folders the
// picture commands write into, the Deezer client, the first usable picture
// address of a search, the download of a picture and the gate every fetched
// picture passes before it is stored. Nothing here writes a file or touches
// the database. Blocking network calls on the caller's thread (a blocking
// task); any thread, one client per thread at a time.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/curl/client.hpp"
#include "platform/result.hpp"
#include "platform/text/percent.hpp"

namespace kal::helper::library {

// Largest answer read, for searches and pictures alike.
inline constexpr std::size_t max_picture_bytes = 20ull * 1024 * 1024;
// The catalogue's name in failure tags (platform/curl/failure.hpp).
inline constexpr std::string_view deezer_service = "Deezer";

inline constexpr std::array<std::string_view, 3> album_picture_keys = {"cover_xl", "cover_big",
                                                                       "cover_medium"};
inline constexpr std::array<std::string_view, 3> artist_picture_keys = {"picture_xl", "picture_big",
                                                                        "picture_medium"};

// The covers folder ("covers" in the application data directory). Does not
// create it.
std::filesystem::path covers_root();
// covers_root() / "artists".
std::filesystem::path portraits_dir();

// A curl client for pictures: one whole-request time-out, no User-Agent,
// the 20 MiB cap. Error: the curl layer's text.
Result<platform::curl::Client> picture_client(std::uint64_t seconds);

// A picture client, no User-Agent, the 20 MiB
// cap, and the catalogue's base address (no trailing "/").
struct DeezerClient {
  platform::curl::Client http;
  std::string base;
};

// Error: "HTTP client error: {}".
Result<DeezerClient> client_deezer(std::string base, std::uint64_t seconds);

using platform::text::percent_encode;

// base + "/search/album?q={}&limit=1" and "/search/artist?q={}&limit=1".
std::string album_search_url(std::string_view base, std::string_view text);
std::string artist_search_url(std::string_view base, std::string_view text);
// base + "/search/album?q={}&limit={}".
std::string candidates_url(std::string_view base, std::string_view query, std::int64_t limit);

// True for the catalogue's empty-picture addresses ("/artist//",
// "/artist/d41d8cd98f00b204e9800998ecf8427e/").
bool is_placeholder(std::string_view address);

// The first hit's picture under the first of `keys` that holds a text;
// nothing when the search found no usable picture. Errors: the transfer's
// text, "HTTP {status} {reason}", the JSON reader's text, "Deezer : {error
// member as compact JSON with sorted keys}", each ending with its failure
// tag ("[unreachable:Deezer]", refused, bad_answer).
Result<std::optional<std::string>> search_first(DeezerClient& client, const std::string& url,
                                                std::span<const std::string_view> keys);

// Why a picture was not fetched.
struct PictureError {
  bool while_reading = false;  // the body was cut, timed out or over the cap
  std::string text;            // the transfer's text, "HTTP 404 Not Found" or "image illisible : …"
  platform::curl::Failure kind = platform::curl::Failure::unreachable;  // a refused picture: bad_answer
};

namespace image_fetch {

// The body of a 2xx answer (other statuses are not read), at most
// max_picture_bytes.
std::expected<std::vector<std::uint8_t>, PictureError> get_bytes(const platform::curl::Client& client,
                                                                 const std::string& url);

// get_bytes without the reason.
std::optional<std::vector<std::uint8_t>> download(const platform::curl::Client& client, const std::string& url);

// get_bytes, then check_picture: what may be handed to the store.
std::expected<std::vector<std::uint8_t>, PictureError> fetch_picture(const platform::curl::Client& client,
                                                                     const std::string& url);

}  // namespace image_fetch

// The artist search for the name, then the picture fetched through the gate.
// Nothing when no usable picture was found. Errors: those of search_first;
// "téléchargement" with the download's failure tag when the picture could
// not be fetched or is refused.
Result<std::optional<std::vector<std::uint8_t>>> deezer_portrait(DeezerClient& client, std::string_view name);

// One candidate of the cover picker.
struct DeezerCoverResult {
  std::string title;
  std::string artist;
  std::string cover_small;  // the item's "cover_medium"
  std::string cover_xl;     // its "cover_xl", else "cover_big"
};
void to_json(nlohmann::ordered_json& json, const DeezerCoverResult& cover);

// The candidates of a search answer's "data" array, in order, leaving out
// the items without a title, a "cover_medium" or a large picture; none for
// any other JSON. Error: the JSON reader's text.
Result<std::vector<DeezerCoverResult>> cover_candidates(std::string_view body);

}  // namespace kal::helper::library
