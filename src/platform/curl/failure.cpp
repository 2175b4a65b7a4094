/*
 * Writes a failure kind and a service name as a bracketed tag at the end of an error text, and
 * reads or strips it again. tagged and find_tag must agree on the format, and both take the names
 * from one table.
 */
#include "platform/curl/failure.hpp"

#include <array>
#include <utility>

namespace kal::platform::curl {

namespace {

constexpr std::array<std::pair<Failure, std::string_view>, 3> names = {{
    {Failure::unreachable, "unreachable"},
    {Failure::refused, "refused"},
    {Failure::bad_answer, "bad_answer"},
}};

// Where the tag starts in `text` (its space), and what it says.
std::optional<std::pair<std::size_t, FailureTag>> find_tag(std::string_view text) {
  if (!text.ends_with(']')) return std::nullopt;
  const std::size_t open = text.rfind(" [");
  if (open == std::string_view::npos) return std::nullopt;
  // For "x [refused:A]", 13 characters long, `open` is 1 and the 9 characters from 3 on are
  // "refused:A".
  const std::string_view inside = text.substr(open + 2, text.size() - open - 3);
  const std::size_t colon = inside.find(':');
  if (colon == std::string_view::npos || colon + 1 == inside.size()) return std::nullopt;
  const std::string_view name = inside.substr(0, colon);
  // An unknown kind is no tag, so a text that merely ends in brackets stays whole.
  for (const auto& [kind, known] : names)
    if (known == name) return std::pair{open, FailureTag{kind, std::string(inside.substr(colon + 1))}};
  return std::nullopt;
}

}  // namespace

std::string_view failure_name(Failure kind) noexcept {
  for (const auto& [known, name] : names)
    if (known == kind) return name;
  return "unreachable";
}

std::string tagged(std::string text, Failure kind, std::string_view service) {
  text += " [";
  text += failure_name(kind);
  text += ':';
  text += service;
  text += ']';
  return text;
}

std::optional<FailureTag> read_tag(std::string_view text) {
  auto found = find_tag(text);
  if (!found) return std::nullopt;
  return std::move(found->second);
}

// The result points into the caller's text and must not outlive it.
std::string_view untagged(std::string_view text) {
  auto found = find_tag(text);
  return found ? text.substr(0, found->first) : text;
}

}  // namespace kal::platform::curl
