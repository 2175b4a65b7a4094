#pragma once
// UTF-8 basics shared by the text helpers: validity, decoding one code point,
// and Unicode White_Space trimming. No ICU: these run on every name.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kal::platform::text {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text) noexcept;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed
// sequence gives U+FFFD and advances by one byte. `pos` must be < size.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

// Length of the well-formed sequence at `pos` (`valid` true), or of the
// maximal ill-formed subpart there (at least 1, `valid` false). `pos` < size.
std::size_t maximal_sequence(std::string_view text, std::size_t pos, bool& valid) noexcept;

// `bytes` as UTF-8, each maximal ill-formed subpart replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// `bytes` as they are when they are UTF-8, else read as ISO 8859-1 (each
// byte the code point of its value).
std::string utf8_or_latin1(std::string_view bytes);

// Appends code point `c` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);

// Unicode White_Space: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c) noexcept;

// Byte length of the white-space character that starts (or ends) `text`, or 0.
std::size_t leading_white_space(std::string_view text) noexcept;
std::size_t trailing_white_space(std::string_view text) noexcept;

// `text` without White_Space at both ends (a slice of it).
std::string_view trim(std::string_view text) noexcept;

// The pieces of `text` between runs of White_Space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// The pieces of `text` joined by one ASCII space.
std::string collapse_white_space(std::string_view text);

// True when every byte of `text` is visible ASCII or a tab: what an HTTP
// field value of ours may hold.
bool is_visible_ascii(std::string_view text) noexcept;

// A-Z mapped to a-z; every other byte as it is.
char ascii_lower(char c) noexcept;
std::string ascii_lower(std::string_view text);

// What an error text quotes of outside input: at most `max_chars` code points
// of `text` (ill-formed bytes as U+FFFD, NUL as U+2400), "…" appended when cut.
inline constexpr std::size_t quoted_input_chars = 200;
std::string excerpt(std::string_view text, std::size_t max_chars = quoted_input_chars);

}  // namespace kal::platform::text
