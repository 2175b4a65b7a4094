// What a download reads in a server's answer heads: the Content-Type that
// names an error document, the Subsonic error pointer of a JSON body, and a
// Content-Range checked against the bytes asked. Properties: the content
// type's verdict ignores ASCII case and refuses invisible bytes; an error
// text other than the fallback is the body's string at the pointer; a range
// matches the numbers it names and no others, and its canonical text always
// matches.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/podcast/download/head.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace dl = kal::core::podcast::download;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::uint64_t word(const std::uint8_t* data) {
  std::uint64_t v = 0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const bool document = dl::is_error_document(input);
  std::string upper(input);
  bool invisible = false;
  for (char& c : upper) {
    const auto b = static_cast<unsigned char>(c);
    invisible = invisible || (b != '\t' && (b < 32 || b > 126));
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  check(dl::is_error_document(upper) == document);
  if (invisible) check(!document);

  const std::string text = dl::error_document_text(input);
  if (text != dl::not_audio_text) {
    // No declared charset: the body is read as UTF-8, ill-formed bytes as U+FFFD.
    auto parsed = kal::platform::json::parse(kal::platform::text::to_utf8_lossy(input));
    check(parsed.has_value());
    const auto pointer = kal::platform::json::Json::json_pointer("/subsonic-response/error/message");
    check(parsed->contains(pointer) && parsed->at(pointer).is_string() &&
          parsed->at(pointer).get<std::string>() == text);
  }

  if (size >= 24) {
    const std::uint64_t first = word(data), last = word(data + 8), total = word(data + 16);
    const std::string_view value = input.substr(24);
    const std::string canonical =
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
    check(dl::range_matches(canonical, first, last, total));
    if (dl::range_matches(value, first, last, total)) {
      check(!dl::range_matches(value, first + 1, last, total));
      check(!dl::range_matches(value, first, last + 1, total));
      check(!dl::range_matches(value, first, last, total + 1));
      const std::string_view after = value.substr(value.rfind('/') + 1);
      check(after == std::to_string(total) || after == "+" + std::to_string(total));
    }
  }
  return 0;
}
