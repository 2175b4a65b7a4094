#pragma once
// A compiled PCRE2 pattern, shareable between threads (each match makes its
// own match data). UTF and Unicode properties are on.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kal::platform::pcre2 {

class Regex {
 public:
  // Compiles with PCRE2_UTF | PCRE2_UCP, plus PCRE2_CASELESS when asked.
  static Result<Regex> compile(std::string_view pattern, bool caseless = false);

  // True when the pattern matches somewhere in `subject` (anchors are the
  // pattern's own). Invalid UTF-8 never matches.
  bool matches(std::string_view subject) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace kal::platform::pcre2
