/*
 * Searches the Deezer catalogue for pictures and downloads them, giving each failure as a text
 * and, on most paths, a kind. A search builds its address from the client's base, sends it, checks
 * the status, parses the JSON and picks one address from the first hit. A download goes through
 * get_bytes, and fetch_picture adds the decoding check on top. deezer_portrait chains the two
 * halves, while cover_candidates only reads a body already received. An empty optional means that
 * nothing was found, which callers must keep apart from an error.
 */
#include "helper/library/image_fetch.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "helper/library/thumbnail_helper.hpp"

namespace kal::helper::library {
namespace curl = platform::curl;

namespace {

using Sorted = nlohmann::json;  // object keys in ascending order, as the error text wants them

// A view, not a copy: `text` must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string status_text(const curl::Response& response) {
  if (response.reason.empty()) return fmt::format("HTTP {}", response.status);
  return fmt::format("HTTP {} {}", response.status, response.reason);
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

// Null both for a missing key and for a value that is not an object, so lookups need no type check
// first. The pointer leads into `value` and lives no longer than it.
const Sorted* member(const Sorted& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Sorted& value, std::string_view key) {
  const Sorted* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// Adds the failure tag. A text that already went through here must be passed on with plain fail,
// or it would be tagged twice.
std::unexpected<std::string> failed(std::string text, curl::Failure kind) {
  return fail(curl::tagged(std::move(text), kind, deezer_service));
}

// Turns the JSON reader's exceptions into an error value, so that malformed input does not throw
// out of the callers.
Result<Sorted> parse(std::string_view body) {
  try {
    return Sorted::parse(body);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace

std::filesystem::path covers_root() {
  return covers_dir();
}

std::filesystem::path portraits_dir() {
  return covers_root() / "artists";
}

Result<curl::Client> picture_client(std::uint64_t seconds) {
  curl::ClientOptions options;
  options.total_timeout = std::chrono::seconds(seconds);
  options.body_cap = max_picture_bytes;
  return curl::Client::make(std::move(options));
}

Result<DeezerClient> client_deezer(std::string base, std::uint64_t seconds) {
  auto made = picture_client(seconds);
  // Drops every trailing slash, since the address builders add their own "/" before "search".
  if (!made) return fail("HTTP client error: " + made.error());
  while (base.ends_with('/')) base.pop_back();
  return DeezerClient{std::move(*made), std::move(base)};
}

std::string album_search_url(std::string_view base, std::string_view text) {
  return fmt::format("{}/search/album?q={}&limit=1", base, percent_encode(text));
}

std::string artist_search_url(std::string_view base, std::string_view text) {
  return fmt::format("{}/search/artist?q={}&limit=1", base, percent_encode(text));
}

std::string candidates_url(std::string_view base, std::string_view query, std::int64_t limit) {
  return fmt::format("{}/search/album?q={}&limit={}", base, percent_encode(query), limit);
}

bool is_placeholder(std::string_view address) {
  return address.find("/artist//") != std::string_view::npos ||
         address.find("/artist/d41d8cd98f00b204e9800998ecf8427e/") != std::string_view::npos;
}

// Tells three outcomes apart: an error, an empty optional for a search without a usable picture,
// and an address. The order of `keys` is the order of preference.
Result<std::optional<std::string>> search_first(DeezerClient& client, const std::string& url,
                                                std::span<const std::string_view> keys) {
  auto response = client.http.get(url, success);
  if (!response) return failed(std::move(response.error().text), response.error().kind);
  if (!success(response->status)) return failed(status_text(*response), curl::status_failure);
  auto body = parse(response->body);
  if (!body) return failed(std::move(body.error()), curl::Failure::bad_answer);
  // A 2xx answer can still carry an error object, so this is looked at before "data"; otherwise a
  // refusal would pass for an empty result.
  if (const Sorted* error = member(*body, "error"))
    return failed("Deezer : " + error->dump(), curl::Failure::refused);
  const Sorted* data = member(*body, "data");
  if (data == nullptr || !data->is_array() || data->empty()) return std::optional<std::string>();
  const Sorted& first = data->front();
  for (const std::string_view key : keys) {
    auto address = text_member(first, key);
    if (!address) continue;
    // A placeholder ends the search at once: the remaining keys of the same hit are not tried.
    if (is_placeholder(*address)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*address));
  }
  return std::optional<std::string>();
}

namespace image_fetch {

std::expected<std::vector<std::uint8_t>, PictureError> get_bytes(const curl::Client& client,
                                                                 const std::string& url) {
  curl::Request request;
  request.url = url;
  request.body_cap = max_picture_bytes;
  auto response = client.send(request, success);
  // Only a failure in the body stage sets while_reading; failures before it and bad statuses leave
  // it false.
  if (!response)
    return std::unexpected(PictureError{response.error().stage == curl::Stage::body, response.error().text,
                                        response.error().kind});
  if (!success(response->status))
    return std::unexpected(PictureError{false, status_text(*response), curl::status_failure});
  const auto bytes = bytes_of(response->body);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> download(const curl::Client& client, const std::string& url) {
  auto bytes = get_bytes(client, url);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<std::vector<std::uint8_t>, PictureError> fetch_picture(const curl::Client& client,
                                                                     const std::string& url) {
  auto bytes = get_bytes(client, url);
  if (!bytes) return bytes;
  // The bytes did arrive, so a picture that does not decode is a bad answer and not a transfer
  // failure.
  if (auto ok = check_picture(*bytes); !ok)
    return std::unexpected(PictureError{false, std::move(ok.error()), curl::Failure::bad_answer});
  return bytes;
}

}  // namespace image_fetch

Result<std::optional<std::vector<std::uint8_t>>> deezer_portrait(DeezerClient& client,
                                                                 std::string_view name) {
  auto address = search_first(client, artist_search_url(client.base, name), artist_picture_keys);
  // This error was tagged by search_first and goes on unchanged.
  if (!address) return fail(std::move(address.error()));
  if (!*address) return std::optional<std::vector<std::uint8_t>>();
  auto picture = image_fetch::fetch_picture(client.http, **address);
  // The download's own text is dropped; only its kind survives, in the tag.
  if (!picture) return failed(std::string("téléchargement"), picture.error().kind);
  return std::optional<std::vector<std::uint8_t>>(std::move(*picture));
}

void to_json(nlohmann::ordered_json& json, const DeezerCoverResult& cover) {
  json = nlohmann::ordered_json{{"title", cover.title},
                                {"artist", cover.artist},
                                {"cover_small", cover.cover_small},
                                {"cover_xl", cover.cover_xl}};
}

// Works on the body alone and skips unusable items one by one, so a single incomplete hit does not
// cost the others. Unlike search_first, it does not look at an "error" member: such a body without
// a "data" array gives an empty list.
Result<std::vector<DeezerCoverResult>> cover_candidates(std::string_view body) {
  auto parsed = parse(body);
  if (!parsed) return fail(std::move(parsed.error()));
  std::vector<DeezerCoverResult> out;
  const Sorted* data = member(*parsed, "data");
  if (data == nullptr || !data->is_array()) return out;
  for (const Sorted& item : *data) {
    auto title = text_member(item, "title");
    auto small = text_member(item, "cover_medium");
    auto xl = text_member(item, "cover_xl");
    // The large picture falls back to "cover_big", but the small one has no substitute.
    if (!xl) xl = text_member(item, "cover_big");
    if (!title || !small || !xl) continue;
    std::string artist;
    // A missing artist or name does not drop the item; the text is left empty.
    if (const Sorted* a = member(item, "artist")) artist = text_member(*a, "name").value_or("");
    out.push_back({std::move(*title), std::move(artist), std::move(*small), std::move(*xl)});
  }
  return out;
}

}  // namespace kal::helper::library
