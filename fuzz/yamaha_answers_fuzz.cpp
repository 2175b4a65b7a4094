// The readers of a Yamaha receiver's answers, each on any JSON value.
// Properties: nothing throws; the cursor stays on a line of the page read;
// the tone step is at least 1.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/amp_remote/yamaha_answers.hpp"

namespace ar = kal::core::amp_remote;
namespace y = kal::core::amp_remote::yamaha;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ar::Json value = ar::Json::parse(input, nullptr, false);
  if (value.is_discarded()) return 0;
  y::Ctx ctx;
  ctx.cursor = 7;
  ar::Status status = ar::initial_status(ar::Brand::Yamaha);
  (void)y::ok(value);
  y::apply_names_and_features(value, value, ctx, status.caps);
  if (status.caps.tone && status.caps.tone->step < 1) __builtin_trap();
  y::apply_zones(value, std::optional<ar::Json>(std::in_place, value), ctx, status);
  (void)y::on_net(status, ctx.net_inputs);
  (void)y::art_url_of(std::optional<ar::Json>(std::in_place, value));
  y::apply_play(value, status.state.net);
  y::apply_list(value, ctx, status.state.net);
  const auto& net = status.state.net;
  if (ctx.line_attributes.size() != net.lines.size()) __builtin_trap();
  if (!net.lines.empty() && (!net.cursor || *net.cursor >= net.lines.size())) __builtin_trap();
  return 0;
}
