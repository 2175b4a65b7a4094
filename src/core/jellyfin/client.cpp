/*
 * Sends the Jellyfin requests and turns their answers into results. Addresses are built by
 * `address`, requests go out through `exchange`, and the JSON that `read` returns is handed to the
 * pure readers of client_text. A Server's own requests pass through `send`, which puts the token
 * in the Authorization header, while `url` puts it in the query for consumers that fetch the
 * address themselves. `connect` and `login` work on a bare candidate address, since no Server
 * exists yet, and `login` builds one only when both a token and a user id are known.
 */
#include "core/jellyfin/client.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>

#include "platform/curl/program_client.hpp"
#include "platform/http/url.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/context.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::jellyfin::client {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto request_timeout = std::chrono::seconds(30);
constexpr auto probe_timeout = std::chrono::seconds(10);
constexpr auto login_timeout = std::chrono::seconds(15);
// 64 × 1,048,576 = 67,108,864 bytes. A body over the cap fails the request with its own message in
// `read`; it is not parsed as a shortened answer.
constexpr std::size_t body_cap = std::size_t{64} << 20;

void append_pair(std::string& query, std::string_view name, std::string_view value) {
  if (!query.empty()) query.push_back('&');
  query += platform::text::form_encode(name);
  query.push_back('=');
  query += platform::text::form_encode(value);
}

// `base` + `path` with the pairs appended, or the parser's text.
Result<std::string> address(std::string_view base, std::string_view path, Query query,
                            const std::string* api_key) {
  const std::string text = fmt::format("{}{}", base, path);
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return fail(parsed.error().message());
  boost::urls::url u(*parsed);
  // Returns before set_encoded_query, because setting even an empty query would leave a trailing
  // "?" on the address.
  if (query.empty() && api_key == nullptr) return std::string(u.buffer());
  // Starts from the query already in the address, so pairs are added after it and do not replace
  // it: "?a=1" plus b=2 gives "a=1&b=2".
  std::string encoded(u.encoded_query());
  for (const auto& [name, value] : query) append_pair(encoded, name, value);
  if (api_key != nullptr) append_pair(encoded, "api_key", *api_key);
  u.set_encoded_query(encoded);
  return std::string(u.buffer());
}

// One exchange through the program-wide client; bodies of a status outside
// 2xx are not read.
Result<Json> exchange(std::string method, std::string url, std::string authorization, const Json* body,
                      std::chrono::milliseconds timeout) {
  platform::curl::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", std::move(authorization));
  request.headers.emplace_back("Accept", "application/json");
  if (body != nullptr) {
    // A body that cannot be written as JSON fails here, before anything is sent.
    auto text = platform::json::dump(*body);
    if (!text) return fail(std::move(text.error()));
    request.body = std::move(*text);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.timeout = timeout;
  request.body_cap = body_cap;
  const auto answer = platform::curl::CLIENT().send(request, [](long status) { return status >= 200 && status <= 299; });
  return read(answer);
}

// `found` is separate from the returned text because an empty string is also what an unset or
// non-UTF-8 variable gives.
std::string environment(const char* name, bool& found) {
  const char* value = std::getenv(name);
  found = value != nullptr && platform::text::is_valid_utf8(value);
  return found ? std::string(value) : std::string();
}

}  // namespace

std::string device_name() {
  bool found = false;
  std::string name = environment("COMPUTERNAME", found);
  if (found) return name;
  name = environment("HOSTNAME", found);
  if (found) return name;
  return "ordinateur";
}

// The version is read once, at the first call, and kept for the process; the device name is looked
// up again for each header.
std::string authorization(const std::optional<std::string_view>& token) {
  static const std::string version = platform::shell::program_identity().version;
  return authorization_text(device_name(), version, token);
}

// The returned address carries the token in clear as "api_key", so it has to be handled like a
// credential.
Result<std::string> Server::url(std::string_view path, Query query) const {
  return address(base, path, query, &token);
}

// `address` gets no key here: the token travels only in the header and stays out of the request's
// URL.
Result<Json> Server::send(std::string_view method, std::string_view path, Query query, const Json* body) const {
  auto target = address(base, path, query, nullptr);
  if (!target) return fail(std::move(target.error()));
  return exchange(std::string(method), std::move(*target), authorization(token), body, request_timeout);
}

Result<Json> Server::get(std::string_view path, Query query) const { return send("GET", path, query, nullptr); }

// The id is encoded as a single segment, so a "/" inside it cannot split the path. The format is
// encoded that way in the path only; in the query it is passed raw, because `address` form-encodes
// the pairs and encoding it here would do so twice.
Result<std::string> Server::stream_url(std::string_view song_id, const std::optional<Transcode>& transcode) const {
  const std::string id = platform::http::encode_segment(song_id);
  if (!transcode) {
    const std::pair<std::string, std::string> query[] = {{"static", "true"}};
    return url(fmt::format("/Audio/{}/stream", id), query);
  }
  // The server takes bits per second: 320 kbps is sent as 320000.
  const std::pair<std::string, std::string> query[] = {{"audioCodec", transcode->format},
                                                       {"audioBitRate", std::to_string(transcode->kbps * 1000)},
                                                       {"static", "false"}};
  return url(fmt::format("/Audio/{}/stream.{}", id, platform::http::encode_segment(transcode->format)), query);
}

// Though the answer's content is dropped, it is still read: a blank 2xx body counts as success,
// but a 2xx body that is not JSON fails the update.
Result<void> Server::update_playlist(std::string_view playlist_id, const std::optional<std::string>& name,
                                     const std::optional<std::vector<std::string>>& song_ids) const {
  const Json body = playlist_body(name, song_ids);
  auto answer = send("POST", fmt::format("/Playlists/{}", platform::http::encode_segment(playlist_id)), {}, &body);
  if (!answer) return fail(std::move(answer.error()));
  return {};
}

// Uses the account's token, so unlike `connect` it also fails when the server refuses that token.
Result<ServerInfo> Server::ping() const {
  auto answer = get("/System/Info");
  if (!answer) return fail(std::move(answer.error()));
  return info_of(*answer);
}

Result<std::vector<MusicFolder>> Server::music_folders() const {
  auto answer = get(fmt::format("/Users/{}/Views", platform::http::encode_segment(user_id)));
  if (!answer) return fail(std::move(answer.error()));
  return parse_views(*answer);
}

Result<ServerInfo> Server::connect(const std::string& candidate) {
  // Parsed once on its own so that a malformed address gives the French text; `address` would
  // return the parser's message instead.
  if (!boost::urls::parse_absolute_uri(candidate)) return fail("adresse du serveur invalide");
  auto target = address(candidate, "/System/Info/Public", {}, nullptr);
  if (!target) return fail(std::move(target.error()));
  auto answer = exchange("GET", std::move(*target), authorization(std::nullopt), nullptr, probe_timeout);
  if (!answer) return fail(std::move(answer.error()));
  // This test must come before `info_of`, which accepts JSON without a version and would report
  // any server answering JSON as Jellyfin.
  if (!is_public_info(*answer)) return fail("ce n'est pas un serveur Jellyfin");
  return info_of(*answer);
}

// Both paths borrow `candidate` for the address and move it into the Server only at the end, after
// the last use.
Result<Server> Server::login(std::string candidate, std::string_view username,
                             const std::optional<std::string>& password, const std::optional<std::string>& api_key) {
  if (api_key) {
    auto target = address(candidate, "/Users", {}, nullptr);
    if (!target) return fail(std::move(target.error()));
    // Listing the users does two jobs: a refused key fails here with the 401 text, and the answer
    // gives the id that an API key alone does not carry.
    auto users = exchange("GET", std::move(*target), authorization(*api_key), nullptr, probe_timeout);
    if (!users) return fail(std::move(users.error()));
    auto id = user_of(*users, username);
    if (!id) return fail(std::move(id.error()));
    return Server{std::move(candidate), *api_key, std::move(*id), true};
  }
  auto target = address(candidate, "/Users/AuthenticateByName", {}, nullptr);
  if (!target) return fail(std::move(target.error()));
  Json body = Json::object();
  body["Username"] = std::string(username);
  // A missing password is sent as an empty one, so accounts without a password can log in.
  body["Pw"] = password.value_or(std::string());
  auto answer = exchange("POST", std::move(*target), authorization(std::nullopt), &body, login_timeout);
  if (!answer) return fail(std::move(answer.error()));
  auto login = login_of(*answer);
  if (!login) return fail(std::move(login.error()));
  return Server{std::move(candidate), std::move(login->first), std::move(login->second), false};
}

}  // namespace kal::core::jellyfin::client
