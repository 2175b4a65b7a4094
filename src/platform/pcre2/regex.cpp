/*
 * Wraps PCRE2 compilation and matching behind Regex. compile() hands the compiled pattern to a
 * shared Code, which copies of a Regex hold in common and the last one frees.
 */
#include "platform/pcre2/regex.hpp"

// Must come before pcre2.h, which uses it to choose the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

namespace kal::platform::pcre2 {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string message_of(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative result means PCRE2 gave no complete text, so the bare number is shown.
  if (n < 0) return fmt::format("erreur PCRE2 {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Frees the match block on every return path. Copying is disabled because two owners would free it
// twice.
struct MatchData {
  pcre2_match_data* data;
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, bool caseless) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (caseless) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error, &offset, nullptr);
  if (code == nullptr)
    return std::unexpected(fmt::format("motif invalide à l'octet {} : {}", offset, message_of(error)));
  auto owned = std::make_shared<Code>();
  owned->code = code;
  return Regex(std::move(owned));
}

bool Regex::matches(std::string_view subject) const {
  MatchData match(code_->code);
  if (match.data == nullptr) return false;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       match.data, nullptr);
  // No match and real errors, such as invalid UTF-8 in the subject, are both negative and both
  // read as false.
  return rc >= 0;
}

}  // namespace kal::platform::pcre2
