#pragma once
// The Subsonic and OpenSubsonic client: authenticated request addresses and
// one JSON call through the program-wide HTTP client. Every operation blocks
// on the caller's thread (a pool task) and returns the French failure texts
// that callers pass on unchanged; no credential and no query ever reaches an
// error text.
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/subsonic/client_text.hpp"
#include "platform/result.hpp"

namespace kal::core::subsonic::client {

using Params = std::span<const std::pair<std::string, std::string>>;

// How requests authenticate. Never printed.
struct Auth {
  struct ApiKey {
    std::string key;
    friend bool operator==(const ApiKey&, const ApiKey&) = default;
  };
  struct Token {
    std::string username, token, salt;
    friend bool operator==(const Token&, const Token&) = default;
  };
  std::variant<ApiKey, Token> value;

  // A fresh 12-hex-digit salt and the MD5 of password + salt; the password
  // is not kept.
  static Auth from_password(std::string_view username, std::string_view password);

  friend bool operator==(const Auth&, const Auth&) = default;
};

struct Server {
  std::string base;  // normalised by trim_base: no trailing "/", "/rest" or "/app"
  Auth auth;

  // "{base}/rest/{method}" with the authentication pairs ("apiKey", or "u",
  // "t", "s"), then "v" = "1.16.1", "c" = "Kalvestra", "f" = "json", then
  // `params` in order, form-encoded. Fails with the URL parser's text.
  Result<std::string> url(std::string_view method, Params params = {}) const;

  // One GET of `method` (30 s, bodies up to 64 MiB): the object inside the
  // answer's envelope. Failures: the URL parser's text; "serveur injoignable
  // : {}" when no answer came or its body was cut or timed out; "réponse du
  // serveur trop grande"; "serveur : HTTP {}" or "ce n'est pas un serveur
  // Subsonic" for a body that is not JSON; the texts of `unwrap_response`.
  Result<nlohmann::ordered_json> call(std::string_view method, Params params = {}) const;

  // "ping" read by `parse_info`; for an OpenSubsonic server, the extension
  // names of "getOpenSubsonicExtensions" too (a failure there leaves them
  // empty).
  Result<ServerInfo> ping() const;

  // "getMusicFolders" read by `parse_folders`.
  Result<std::vector<MusicFolder>> music_folders() const;

  // One candidate address: it must be an absolute URL ("adresse du serveur
  // invalide"), then the server must answer `ping`.
  static Result<std::pair<Server, ServerInfo>> connect(std::string candidate, Auth auth);
};

}  // namespace kal::core::subsonic::client
