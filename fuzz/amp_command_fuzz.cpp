// The readers of the page's amplifier command and of a stored amplifier.
// Properties: a command read back has ids without controls, within 64
// bytes; an amplifier read back writes the text that reads to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/amp_remote/model.hpp"

namespace ar = kal::core::amp_remote;

namespace {
bool clean(const std::string& id) {
  if (id.size() > ar::max_command_id_bytes) return false;
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto command = ar::read_command_text(input)) {
    if (const auto* in = std::get_if<ar::cmd::Input>(&*command); in && !clean(in->id)) __builtin_trap();
    if (const auto* mode = std::get_if<ar::cmd::Mode>(&*command); mode && !clean(mode->id)) __builtin_trap();
  }
  if (auto amp = ar::read_amp_text(input)) {
    const std::string text = ar::amp_text(*amp);
    auto again = ar::read_amp_text(text);
    if (!again || !(*again == *amp) || ar::amp_text(*again) != text) __builtin_trap();
  }
  return 0;
}
