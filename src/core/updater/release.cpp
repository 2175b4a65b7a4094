/*
 * Reads the server's JSON into a Release and holds the version and endpoint helpers used around
 * it. The version is checked first, then the other fields are read, and a failure returns an error
 * instead of a partly filled Release. The version text is kept beside the parsed numbers, since a
 * signature's comment is matched against text while updates are compared by number.
 */
#include "core/updater/release.hpp"

#include <charconv>
#include <tuple>

#include "platform/json/json.hpp"
#include "platform/json/text.hpp"

namespace kal::core::updater {
namespace {

using platform::json::Json;

std::optional<unsigned> number(std::string_view part) {
  // At most nine digits, so the largest value, 999999999, fits a 32-bit unsigned. from_chars takes
  // no sign for an unsigned type and stops at the first other character, which the end check below
  // catches.
  if (part.empty() || part.size() > 9 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> optional_text(const Json& body, const char* name) {
  // A missing member and a null one both give an empty optional; a value of another type than
  // string is an error.
  const Json* v = platform::json::member(body, name);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(std::string("description de version invalide : ") + name);
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::string> required_text(const Json& body, const char* name) {
  auto v = optional_text(body, name);
  if (!v) return fail(std::move(v.error()));
  if (!*v || (*v)->empty()) return fail(std::string("description de version incomplète : ") + name);
  return std::move(**v);
}

}  // namespace

std::optional<SemVer> parse_version(std::string_view text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

bool newer(const SemVer& a, const SemVer& b) {
  // Numeric order, major first: 0.10.0 is above 0.9.9, and equal versions are not newer.
  return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

std::string version_text(const SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

Result<Release> parse_release(std::string_view json) {
  auto body = platform::json::parse(json);
  if (!body) return fail("description de version illisible : " + body.error());
  if (!body->is_object()) return fail("description de version illisible");
  Release r;
  auto version = required_text(*body, "version");
  if (!version) return fail(std::move(version.error()));
  auto parsed = parse_version(*version);
  if (!parsed) return fail("version illisible : " + *version);
  r.version = *parsed;
  r.version_text = std::move(*version);
  auto notes = optional_text(*body, "notes");
  auto date = optional_text(*body, "pub_date");
  auto url = required_text(*body, "url");
  auto signature = required_text(*body, "signature");
  if (!notes) return fail(std::move(notes.error()));
  if (!date) return fail(std::move(date.error()));
  if (!url) return fail(std::move(url.error()));
  if (!signature) return fail(std::move(signature.error()));
  if (!url->starts_with("https://")) return fail("adresse de téléchargement non https");
  r.notes = std::move(*notes);
  r.pub_date = std::move(*date);
  r.url = std::move(*url);
  r.signature = std::move(*signature);
  return r;
}

bool comment_names_version(std::string_view comment, std::string_view version) {
  const std::string word = "version:" + std::string(version);
  std::size_t at = 0;
  while ((at = comment.find(word, at)) != std::string_view::npos) {
    // The match must be a whole word: 1.2.3 is not found in "version:1.2.30" or
    // "subversion:1.2.3".
    const bool starts = at == 0 || comment[at - 1] == ' ' || comment[at - 1] == '\t';
    const std::size_t end = at + word.size();
    const bool ends = end == comment.size() || comment[end] == ' ' || comment[end] == '\t';
    if (starts && ends) return true;
    at = end;
  }
  return false;
}

std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view current_version) {
  auto replace = [&](std::string_view name, std::string_view value) {
    // The search goes on behind the inserted value, so a value that contains the placeholder is
    // not expanded again and the loop ends.
    for (std::size_t at = endpoint.find(name); at != std::string::npos; at = endpoint.find(name, at + value.size())) {
      endpoint.replace(at, name.size(), value);
    }
  };
  replace("{{target}}", target);
  replace("{{current_version}}", current_version);
  return endpoint;
}

}  // namespace kal::core::updater
