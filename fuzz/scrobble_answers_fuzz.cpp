// The scrobbling readers over any bytes. The first byte picks the reader:
// 0 the Last.fm answer, 1 the ListenBrainz validate-token answer, 2 a stored
// credential, 3 the token and session of the Last.fm authorisation; the
// rest is the input.
// Properties: a Last.fm Api error comes only from an object with an integer
// "error"; a Transport one carries a text; a validation is a name only when
// valid, else one of the two codes; a token or a session is read only from
// the strings where the answer holds them; a stored form opens only under its own
// key and associated data, and what is sealed opens to itself.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/scrobble/lastfm.hpp"
#include "core/scrobble/listenbrainz.hpp"
#include "service/scrobble/sealed.hpp"

namespace lastfm = kal::core::scrobble::lastfm;
namespace listenbrainz = kal::core::scrobble::listenbrainz;
namespace sealed = kal::service::sealed;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto answer = lastfm::read_answer(input);
      if (!answer && answer.error().kind == lastfm::CallError::Kind::Transport) check(!answer.error().message.empty());
      if (!answer && answer.error().kind == lastfm::CallError::Kind::Api) {
        auto doc = nlohmann::json::parse(input);
        check(doc.is_object() && doc["error"].is_number_integer());
        check(doc["error"].get<std::int64_t>() == answer.error().code);
      }
      break;
    }
    case 1: {
      auto doc = nlohmann::json::parse(input, nullptr, false);
      if (doc.is_discarded()) break;
      auto v = listenbrainz::read_validation(doc);
      if (!v.valid) check(v.text == "token_refused" || v.text == "no_account");
      if (v.valid) check(doc.is_object() && doc["valid"] == true);
      break;
    }
    case 3: {
      auto doc = nlohmann::json::parse(input, nullptr, false);
      if (doc.is_discarded()) break;
      if (auto token = lastfm::read_token(doc)) check(doc.is_object() && doc["token"] == *token);
      if (auto session = lastfm::read_session(doc)) {
        check(doc["session"]["key"] == session->key && doc["session"]["name"] == session->name);
      }
      break;
    }
    default: {
      sealed::Key key{};
      key[0] = 7;
      auto opened = sealed::unseal(key, "2\x1flastfm\x1ftoken", input);
      if (opened) check(input.starts_with(sealed::prefix));
      auto form = sealed::seal(key, "aad", input);
      check(form.has_value());
      check(sealed::unseal(key, "aad", *form) == std::string(input));
      check(!sealed::unseal(key, "aae", *form).has_value());
      break;
    }
  }
  return 0;
}
