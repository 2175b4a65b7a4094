// The readers of the two services' answers, apart from the requests.
#include <nlohmann/json.hpp>

#include <limits>

#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "core/scrobble/transport.hpp"

namespace kal::core::scrobble {

// The library reports bad JSON, an empty body included, by throwing; catching it here lets callers
// handle it as a plain value.
std::expected<nlohmann::json, std::string> parse_json(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kal::core::scrobble

namespace kal::core::scrobble::lastfm {

// Sorts an answer three ways: unreadable JSON is a Transport error with code 0, an object with an
// integer "error" is an Api error, and everything else is handed on as it is. The kind matters
// later, as outcome looks at it before the code.
std::expected<nlohmann::json, CallError> read_answer(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc) return std::unexpected(CallError{CallError::Kind::Transport, 0, doc.error()});
  if (doc->is_object()) {
    auto error = doc->find("error");
    // The library stores non-negative integers as unsigned, so one above 9223372036854775807 would
    // not fit the signed code and is not taken for an error. 6 qualifies; "6" and 6.0 do not.
    bool signed64 = error != doc->end() && error->is_number_integer() &&
                    (!error->is_number_unsigned() ||
                     error->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    if (signed64) {
      auto message = doc->find("message");
      // A missing or non-text message becomes an empty one, so the code still reaches the caller.
      return std::unexpected(CallError{CallError::Kind::Api, error->get<std::int64_t>(),
                                       message != doc->end() && message->is_string() ? message->get<std::string>()
                                                                                      : std::string()});
    }
  }
  return std::move(*doc);
}

namespace {

// The pointer leads into `doc` and is good only while that document lives unchanged, which is why
// the readers below copy the text. Null covers a missing name as well as a value of another type.
const std::string* string_member(const nlohmann::json& doc, std::string_view name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<std::string> read_token(const nlohmann::json& answer) {
  const std::string* token = string_member(answer, "token");
  if (!token) return std::nullopt;
  return *token;
}

std::optional<Session> read_session(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto session = answer.find("session");
  if (session == answer.end()) return std::nullopt;
  // string_member checks the type itself, so a "session" that is not an object ends as nothing
  // too.
  const std::string* key = string_member(*session, "key");
  const std::string* name = string_member(*session, "name");
  if (!key || !name) return std::nullopt;
  return Session{*key, *name};
}

}  // namespace kal::core::scrobble::lastfm

namespace kal::core::scrobble::listenbrainz {

// The second field of Validated has two meanings: the user's name on success, a reason word on
// refusal.
Validated read_validation(const nlohmann::json& doc) {
  if (!doc.is_object()) return Validated{false, "token_refused"};
  auto valid = doc.find("valid");
  // Only the JSON value true passes; 1 and "true" are refused like false.
  if (valid == doc.end() || !valid->is_boolean() || !valid->get<bool>()) return Validated{false, "token_refused"};
  auto name = doc.find("user_name");
  if (name == doc.end() || !name->is_string()) return Validated{false, "no_account"};
  return Validated{true, name->get<std::string>()};
}

}  // namespace kal::core::scrobble::listenbrainz
