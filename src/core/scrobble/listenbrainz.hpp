#pragma once
// The ListenBrainz web API, version 1: the submission document, its sending
// and the token check. Stateless; each call is one blocking request on the
// program-wide HTTP client, from any thread (the blocking pool). Nothing here
// logs a token or a body.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "entity/scrobble/scrobble.hpp"

namespace kal::core::scrobble::listenbrainz {

using entity::scrobble::Listen;

// Why a submission did not go through: Retry keeps the listens queued,
// Rejected drops them.
struct SendError {
  enum class Kind { Retry, Rejected };
  Kind kind = Kind::Retry;
  std::string message;
};

// The API root: hosts().listenbrainz_api + "/1".
std::string api_root();

// {"listen_type": kind, "payload": [...]} with the members the service
// reads; a std::map object, so it dumps in byte order of the keys.
nlohmann::json payload(std::string_view kind, std::span<const Listen> listens);

// POSTs `body` (dumped compactly) to /submit-listens with the token; 2xx is
// success, 400 Rejected with the body, anything else Retry. 30 s at most.
std::variant<std::monostate, SendError> submit(std::string_view token, const nlohmann::json& body);

// The account name of the token, or "unreachable", "token_refused",
// "no_account"; tells the two apart through `valid`. 15 s at most.
struct Validated {
  bool valid = false;
  std::string text;  // the user name when valid, else the code
};
Validated validate(std::string_view token);

// A validate-token answer, parsed, read as validate() reads it.
Validated read_validation(const nlohmann::json& answer);

}  // namespace kal::core::scrobble::listenbrainz
