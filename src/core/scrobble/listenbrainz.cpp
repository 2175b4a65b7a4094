/*
 * Builds the submission JSON from listens, posts it, and checks an account token, turning HTTP
 * results into answers the caller can act on. payload() makes the document that submit() dumps and
 * sends; validate() works apart from them and hands its parsed answer to read_validation(). Both
 * requests carry the token in the Authorization header and start from api_root(), which asks
 * hosts() again at each call.
 */
#include "core/scrobble/listenbrainz.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/transport.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/context.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::scrobble::listenbrainz {
namespace curl = platform::curl;

std::string api_root() { return hosts().listenbrainz_api + "/1"; }

nlohmann::json payload(std::string_view kind, std::span<const Listen> listens) {
  // Read once, at the first call, and reused afterwards.
  static const std::string version = platform::shell::program_identity().version;
  nlohmann::json items = nlohmann::json::array();
  for (const Listen& listen : listens) {
    nlohmann::json info = {{"submission_client", "Kalvestra"},
                           {"submission_client_version", version},
                           {"media_player", "Kalvestra"}};
    if (listen.duration_ms) info["duration_ms"] = *listen.duration_ms;
    nlohmann::json meta = {
        {"artist_name", listen.artist}, {"track_name", listen.title}, {"additional_info", std::move(info)}};
    if (listen.album) meta["release_name"] = *listen.album;
    nlohmann::json item = {{"track_metadata", std::move(meta)}};
    if (kind != "playing_now") item["listened_at"] = listen.listened_at;
    items.push_back(std::move(item));
  }
  return {{"listen_type", std::string(kind)}, {"payload", std::move(items)}};
}

std::variant<std::monostate, SendError> submit(std::string_view token, const nlohmann::json& body) {
  curl::Request request;
  request.method = "POST";
  request.url = api_root() + "/submit-listens";
  request.headers = {{"Authorization", "Token " + std::string(token)}, {"Content-Type", "application/json"}};
  request.body = body.dump();
  request.timeout = request_timeout;
  request.body_cap = answer_cap;
  std::optional<long> status;
  // The callback sees the status before the body is read and asks for the body only outside 200 to
  // 299, since a success needs no text. Keeping the status here lets a 400 whose body breaks off
  // still count as Rejected, with an empty message, instead of being retried.
  auto answer = send(request, [&](long s) {
    status = s;
    return s < 200 || s > 299;
  });
  if (!answer) {
    // A head came, then its body failed: the status decides, the body is empty.
    if (!status) return SendError{SendError::Kind::Retry, answer.error().text};
  }
  long code = answer ? answer->status : *status;
  if (code >= 200 && code <= 299) return std::monostate{};
  std::string text = answer ? answer->body : std::string();
  if (code == 400) return SendError{SendError::Kind::Rejected, std::move(text)};
  return SendError{SendError::Kind::Retry, fmt::format("HTTP {} {}", code, text)};
}

Validated validate(std::string_view token) {
  curl::Request request;
  request.url = api_root() + "/validate-token";
  request.headers = {{"Authorization", "Token " + std::string(platform::text::trim(token))}};
  request.timeout = validate_timeout;
  request.body_cap = answer_cap;
  auto answer = send(request);
  if (!answer) {
    log::warn("🎧 ListenBrainz injoignable : {}", answer.error().text);
    return {false, "unreachable"};
  }
  // The HTTP status is not looked at here: an error answer that holds JSON goes to
  // read_validation() too, while one that does not parse counts as unreachable.
  auto doc = parse_json(answer->body);
  if (!doc) {
    log::warn("🎧 ListenBrainz injoignable : {}", doc.error());
    return {false, "unreachable"};
  }
  return read_validation(*doc);
}

}  // namespace kal::core::scrobble::listenbrainz
