#pragma once
// The release server's description of an update. GET of the endpoint
// answers 204 when there is none, else 200 with
//   {"version": "0.4.4", "notes": "…"|null, "pub_date": "…"|null,
//    "url": "https://…", "signature": "<the minisign signature file's text>"}
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/context.hpp"

namespace kal::core::updater {

using platform::shell::SemVer;

struct Release {
  SemVer version;
  std::string version_text;  // as the server wrote it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // https only
  std::string signature;  // minisign signature file text
};

// "MAJOR.MINOR.PATCH", decimal, no sign or leading zero; nothing else.
std::optional<SemVer> parse_version(std::string_view text);
bool newer(const SemVer& a, const SemVer& b);  // a above b
std::string version_text(const SemVer& v);

// The 200 body. Refuses anything but the fields above with their types, an
// unreadable version or a url that is not https.
Result<Release> parse_release(std::string_view json);

// True when the trusted comment holds the word "version:" + `version`.
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

// The endpoint with "{{target}}" and "{{current_version}}" filled.
std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view current_version);

}  // namespace kal::core::updater
