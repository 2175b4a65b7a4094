/*
 * Turns a method name and its parameters into an authenticated GET and hands back the opened JSON
 * envelope. `connect` checks the address and pings; `ping` and `music_folders` go through `call`,
 * which builds the address with `url`, sends it, parses the body and leaves the verdict to
 * `unwrap_response`. A `Server` holds just its base address and credentials, and these methods
 * don't change it. Failures travel upwards as finished texts, some of which `is_unreachable` later
 * recognises by their wording.
 */
#include "core/subsonic/client.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/core.h>

#include <array>
#include <chrono>

#include "helper/library/image_digest.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/json/text.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/percent.hpp"

namespace kal::core::subsonic::client {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto call_timeout = std::chrono::seconds(30);
constexpr std::size_t body_cap = std::size_t{64} << 20;

void append_pair(std::string& query, std::string_view name, std::string_view value) {
  if (!query.empty()) query.push_back('&');
  query += platform::text::form_encode(name);
  query.push_back('=');
  query += platform::text::form_encode(value);
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

Auth Auth::from_password(std::string_view username, std::string_view password) {
  std::string hex;
  // Without its dashes a version 4 UUID has 32 hex digits. The first 12 come before the fixed
  // version digit, so the salt holds random digits only.
  for (const char c : platform::random::uuid_v4())
    if (c != '-') hex.push_back(c);
  std::string salt = hex.substr(0, 12);
  // The order is password, then salt, as the protocol demands; the salt is moved into the result
  // only after it has been hashed here.
  std::string token = helper::library::md5_hex(std::string(password) + salt);
  return Auth{Token{std::string(username), std::move(token), std::move(salt)}};
}

Result<std::string> Server::url(std::string_view method, Params params) const {
  const std::string address = fmt::format("{}/rest/{}", base, method);
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return fail(parsed.error().message());
  // An owning copy: the parsed view only refers to the characters of `address`.
  boost::urls::url u(*parsed);
  std::string query(u.encoded_query());
  if (const auto* key = std::get_if<Auth::ApiKey>(&auth.value)) {
    append_pair(query, "apiKey", key->key);
  } else {
    const auto& token = std::get<Auth::Token>(auth.value);
    append_pair(query, "u", token.username);
    append_pair(query, "t", token.token);
    append_pair(query, "s", token.salt);
  }
  append_pair(query, "v", "1.16.1");
  append_pair(query, "c", "Kalvestra");
  append_pair(query, "f", "json");
  for (const auto& [name, value] : params) append_pair(query, name, value);
  // The pairs are already form-encoded, so the query goes in as encoded text; a setter for plain
  // text would escape each "%" a second time.
  u.set_encoded_query(query);
  return std::string(u.buffer());
}

Result<Json> Server::call(std::string_view method, Params params) const {
  auto address = url(method, params);
  if (!address) return fail(std::move(address.error()));
  platform::curl::Request request;
  request.url = std::move(*address);
  request.timeout = call_timeout;
  request.body_cap = body_cap;
  auto answer = platform::curl::CLIENT().send(request);
  if (!answer) {
    const auto& error = answer.error();
    if (error.cause == platform::curl::Cause::cap) return fail("réponse du serveur trop grande");
    // A body cut or timed out after the head is a server out of reach too.
    return fail(fmt::format("serveur injoignable : {}", error.text));
  }
  static constexpr std::array<std::string_view, 0> no_watched_keys{};
  // The body is parsed before the status is looked at, so an error status with a JSON envelope
  // still gives the server's own reason. Only for a body that isn't JSON does the status choose
  // the text: an HTML page with 502 gives "serveur : HTTP 502", the same page with 200 "ce n'est
  // pas un serveur Subsonic".
  auto body = platform::json::parse(answer->body, no_watched_keys);
  if (!body) {
    if (!success(answer->status)) return fail(fmt::format("serveur : HTTP {}", answer->status));
    return fail("ce n'est pas un serveur Subsonic");
  }
  return unwrap_response(std::move(*body));
}

Result<ServerInfo> Server::ping() const {
  auto answer = call("ping");
  if (!answer) return fail(std::move(answer.error()));
  ServerInfo info = parse_info(*answer);
  if (!info.open_subsonic) return info;
  auto extensions = call("getOpenSubsonicExtensions");
  // The ping has already succeeded, so a failure from here on costs only the extension names.
  if (!extensions) return info;
  const auto list = extensions->find("openSubsonicExtensions");
  if (list == extensions->end() || !list->is_array()) return info;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const auto name = element.find("name");
    if (name != element.end() && name->is_string()) info.extensions.push_back(name->get<std::string>());
  }
  return info;
}

Result<std::vector<MusicFolder>> Server::music_folders() const {
  auto answer = call("getMusicFolders");
  if (!answer) return fail(std::move(answer.error()));
  return parse_folders(*answer);
}

Result<std::pair<Server, ServerInfo>> Server::connect(std::string candidate, Auth auth) {
  // Tested ahead of the ping so that a malformed address gets this text and not the URL parser's.
  // The candidate is used as given; `trim_base` isn't applied here.
  if (!boost::urls::parse_absolute_uri(candidate)) return fail("adresse du serveur invalide");
  Server server{std::move(candidate), std::move(auth)};
  auto info = server.ping();
  if (!info) return fail(std::move(info.error()));
  return std::pair{std::move(server), std::move(*info)};
}

}  // namespace kal::core::subsonic::client
