#pragma once
// Why an online request failed, in three kinds the page can tell its user
// apart, and the tag that carries the kind (and the service's name) at the
// end of an error text: "LRCLIB /get failed: … [unreachable:LRCLIB]". A tag
// at the end survives the prefixes callers add ("Download error: …") and
// leaves the start of the text as it was.
#include <optional>
#include <string>
#include <string_view>

namespace kal::platform::curl {

enum class Failure {
  unreachable,  // no answer came: name resolution, connection, TLS, time-out before the head
  refused,      // the service answered, but with a status or an error of its own
  bad_answer,   // an answer came that cannot be read: cut, too large, not the expected JSON
};

// "unreachable", "refused", "bad_answer".
std::string_view failure_name(Failure kind) noexcept;

// A status outside 2xx.
inline constexpr Failure status_failure = Failure::refused;

// `text` + " [{kind}:{service}]". `service` holds no "]".
std::string tagged(std::string text, Failure kind, std::string_view service);

struct FailureTag {
  Failure kind;
  std::string service;
};

// The tag at the end of `text`, none when it has none.
std::optional<FailureTag> read_tag(std::string_view text);

// `text` without its tag.
std::string_view untagged(std::string_view text);

}  // namespace kal::platform::curl
