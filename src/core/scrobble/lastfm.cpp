/*
 * Builds, signs and sends Last.fm requests and sorts their failures for delivery. track_params
 * describes a listen; call adds the key and signature to its parameters, posts them as a form and
 * passes the body to read_answer. outcome then turns a CallError into a retry or a rejection. The
 * key and secret come from builtin, whose override is shared with set_builtin_values under one
 * mutex.
 */
#include "core/scrobble/lastfm.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "core/scrobble/hosts.hpp"
#include "core/scrobble/transport.hpp"
#include "helper/library/image_digest.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/utf8.hpp"
#include "scrobble_builtin.hpp"

namespace kal::core::scrobble::lastfm {
namespace {

std::mutex builtin_mutex;
std::optional<Credentials> builtin_override;

// Index 0 is still an index: "artist" becomes "artist[0]", while no index leaves the name bare.
std::string indexed(std::string_view name, std::optional<std::size_t> index) {
  if (!index) return std::string(name);
  return fmt::format("{}[{}]", name, *index);
}

}  // namespace

// The text hashed is each name followed by its value, without separators and in name order, then
// the secret. With method=x, api_key=k and the secret s it is "api_keykmethodxs". Values go in
// raw; percent-encoding belongs to form_body alone.
std::string sign(const Params& params, std::string_view secret) {
  std::vector<const Param*> signed_pairs;
  for (const Param& pair : params) {
    // Last.fm leaves these two parameters out of the signature, so including either would make it
    // wrong.
    if (pair.first != "format" && pair.first != "callback") signed_pairs.push_back(&pair);
  }
  // Names compare as text, not by number: "artist[10]" sorts before "artist[2]".
  std::stable_sort(signed_pairs.begin(), signed_pairs.end(),
                   [](const Param* a, const Param* b) { return a->first < b->first; });
  std::string text;
  for (const Param* pair : signed_pairs) {
    text += pair->first;
    text += pair->second;
  }
  text += secret;
  return helper::library::md5_hex(std::string_view(text));
}

std::string form_body(const Params& params) {
  std::string body;
  for (const Param& pair : params) {
    if (!body.empty()) body += '&';
    body += platform::text::percent_encode(pair.first);
    body += '=';
    body += platform::text::percent_encode(pair.second);
  }
  return body;
}

std::expected<nlohmann::json, CallError> call(const Credentials& credentials, Params params) {
  // The key is added before signing because the signature must cover it; the signature itself can
  // only follow.
  params.push_back(p("api_key", credentials.key));
  std::string signature = sign(params, credentials.secret);
  params.push_back(p("api_sig", signature));
  params.push_back(p("format", "json"));

  platform::curl::Request request;
  request.method = "POST";
  request.url = hosts().lastfm_api + "/2.0/";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_body(params);
  request.timeout = request_timeout;
  request.body_cap = answer_cap;
  auto answer = send(request);
  if (!answer) return std::unexpected(CallError{CallError::Kind::Transport, 0, answer.error().text});
  // The HTTP status is not examined here: an "error" member in the body is what marks a refusal.
  return read_answer(answer->body);
}

Params track_params(const Listen& listen, std::optional<std::size_t> index) {
  Params params;
  params.push_back(p(indexed("artist", index), listen.artist));
  params.push_back(p(indexed("track", index), listen.title));
  if (listen.album) params.push_back(p(indexed("album", index), *listen.album));
  // Whole seconds, rounded down: 215999 ms is sent as "215".
  if (listen.duration_ms) params.push_back(p(indexed("duration", index), std::to_string(*listen.duration_ms / 1000)));
  // The time of the listen goes out only in the indexed form.
  if (index) params.push_back(p(indexed("timestamp", index), std::to_string(listen.listened_at)));
  return params;
}

std::optional<Credentials> builtin() {
  std::string key(build::lastfm_api_key), secret(build::lastfm_api_secret);
  {
    std::lock_guard lock(builtin_mutex);
    // Key and secret are replaced together, so a pair never mixes build and override values.
    if (builtin_override) {
      key = builtin_override->key;
      secret = builtin_override->secret;
    }
  }
  std::string_view k = platform::text::trim(key), s = platform::text::trim(secret);
  // An override with a blank key or secret therefore yields no credentials at all, whatever the
  // build holds.
  if (k.empty() || s.empty()) return std::nullopt;
  return Credentials{std::string(k), std::string(s)};
}

void set_builtin_values(std::string key, std::string secret) {
  std::lock_guard lock(builtin_mutex);
  builtin_override = Credentials{std::move(key), std::move(secret)};
}

listenbrainz::SendError outcome(const CallError& error) {
  using Kind = listenbrainz::SendError::Kind;
  // Tested first because a transport error has code 0, which would otherwise be reported as a
  // Last.fm code.
  if (error.kind == CallError::Kind::Transport) return {Kind::Retry, error.message};
  // These two codes alone end the attempts; any other, such as 11, is retried with the text
  // "Last.fm 11 : " and the message.
  if (error.code == 6 || error.code == 7) return {Kind::Rejected, error.message};
  return {Kind::Retry, fmt::format("Last.fm {} : {}", error.code, error.message)};
}

}  // namespace kal::core::scrobble::lastfm
