#pragma once
// The Last.fm web service 2.0: signed method calls as form-encoded POSTs to
// hosts().lastfm_api + "/2.0/", the application identity and the track
// parameters of a play. Stateless; `call` blocks (the blocking pool), any
// thread, several at once. Nothing here logs a key, a secret or a body.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scrobble/listenbrainz.hpp"

namespace kal::core::scrobble::lastfm {

using entity::scrobble::Listen;
using Param = std::pair<std::string, std::string>;
using Params = std::vector<Param>;

inline Param p(std::string_view name, std::string_view value) { return {std::string(name), std::string(value)}; }

// The application identity: `key` is sent, `secret` only signs.
struct Credentials {
  std::string key;
  std::string secret;
};

// Transport: no answer, or one that is not JSON (`message` is the client's
// or the parser's text, `code` 0). Api: Last.fm's error object.
struct CallError {
  enum class Kind { Transport, Api };
  Kind kind = Kind::Transport;
  std::int64_t code = 0;
  std::string message;
};

// Appends api_key, api_sig and format to `params` and sends them; the
// answer's JSON whatever the status, or the failure. 30 s at most.
std::expected<nlohmann::json, CallError> call(const Credentials& credentials, Params params);

// The answer body read as call() reads it: JSON, an Api error when it is an
// object whose "error" is a signed 64-bit integer, else the value.
std::expected<nlohmann::json, CallError> read_answer(std::string_view body);

// The "token" string of an auth.getToken answer; none when the answer is
// not an object or has no such string.
std::optional<std::string> read_token(const nlohmann::json& answer);

// The session of an auth.getSession answer: "session" holding the strings
// "key" and "name"; none otherwise.
struct Session {
  std::string key;
  std::string name;
};
std::optional<Session> read_session(const nlohmann::json& answer);

// The api_sig of `params`: MD5 (lower-case hex) of the names and values in
// stable byte order of the names, "format" and "callback" left out, then the secret.
std::string sign(const Params& params, std::string_view secret);

// The body of `params`: name=value pairs joined by "&", every byte but
// A-Z a-z 0-9 - . _ ~ as %XX.
std::string form_body(const Params& params);

// artist, track, [album], [duration in whole seconds], [timestamp]: names
// suffixed "[i]" and a timestamp only with an index.
Params track_params(const Listen& listen, std::optional<std::size_t> index = std::nullopt);

// The build's own pair, trimmed; none when either half is empty.
std::optional<Credentials> builtin();

// Tests: the pair builtin() reads in place of the build's.
void set_builtin_values(std::string key, std::string secret);

// A failed call as a delivery outcome: codes 6 and 7 drop the plays,
// everything else keeps them.
listenbrainz::SendError outcome(const CallError& error);

}  // namespace kal::core::scrobble::lastfm
