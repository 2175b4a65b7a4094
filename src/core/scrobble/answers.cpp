// The readers of the two services' answers, apart from the requests.
#include <nlohmann/json.hpp>

#include <limits>

#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "core/scrobble/transport.hpp"

namespace kal::core::scrobble {

std::expected<nlohmann::json, std::string> parse_json(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kal::core::scrobble

namespace kal::core::scrobble::lastfm {

std::expected<nlohmann::json, CallError> read_answer(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc) return std::unexpected(CallError{CallError::Kind::Transport, 0, doc.error()});
  if (doc->is_object()) {
    auto error = doc->find("error");
    bool signed64 = error != doc->end() && error->is_number_integer() &&
                    (!error->is_number_unsigned() ||
                     error->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    if (signed64) {
      auto message = doc->find("message");
      return std::unexpected(CallError{CallError::Kind::Api, error->get<std::int64_t>(),
                                       message != doc->end() && message->is_string() ? message->get<std::string>()
                                                                                      : std::string()});
    }
  }
  return std::move(*doc);
}

}  // namespace kal::core::scrobble::lastfm

namespace kal::core::scrobble::listenbrainz {

Validated read_validation(const nlohmann::json& doc) {
  if (!doc.is_object()) return Validated{false, "token_refused"};
  auto valid = doc.find("valid");
  if (valid == doc.end() || !valid->is_boolean() || !valid->get<bool>()) return Validated{false, "token_refused"};
  auto name = doc.find("user_name");
  if (name == doc.end() || !name->is_string()) return Validated{false, "no_account"};
  return Validated{true, name->get<std::string>()};
}

}  // namespace kal::core::scrobble::listenbrainz
