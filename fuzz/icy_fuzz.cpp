// The ICY reading of a station's bytes. Properties: the audio and the titles
// heard before its end do not depend on where the chunks are cut (a title
// after the last audio may wait for more); the audio is never longer than
// the input; every title is non-empty UTF-8; the header readers never
// answer 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/radio/icy.hpp"
#include "platform/text/utf8.hpp"

namespace icy = kal::core::radio::icy;
using kal::core::live::TitleAt;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Out {
  std::string audio;
  std::vector<TitleAt> titles;  // absolute positions
};

Out run(std::string_view wire, std::uint64_t interval, const std::uint8_t* cuts, std::size_t ncuts) {
  icy::Splitter splitter(interval);
  Out out;
  std::string audio;
  std::vector<TitleAt> titles;
  std::size_t at = 0;
  for (std::size_t i = 0; at < wire.size(); ++i) {
    const std::size_t n = ncuts == 0 ? wire.size() : 1 + cuts[i % ncuts] * 7u;
    const std::size_t take = n < wire.size() - at ? n : wire.size() - at;
    splitter.split(wire.substr(at, take), audio, titles);
    at += take;
    for (auto& t : titles) out.titles.push_back({out.audio.size() + t.offset, t.title});
    out.audio += audio;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint64_t interval = 1 + (data[0] | (data[1] << 8)) % 4096;
  const std::size_t ncuts = data[2] % 16;
  if (size < 3 + ncuts) return 0;
  const std::uint8_t* cuts = data + 3;
  const std::string_view wire(reinterpret_cast<const char*>(data + 3 + ncuts), size - 3 - ncuts);

  Out whole = run(wire, interval, nullptr, 0);
  Out cut = run(wire, interval, cuts, ncuts);
  for (Out* out : {&whole, &cut})
    std::erase_if(out->titles, [&](const TitleAt& t) { return t.offset >= out->audio.size(); });
  check(whole.audio == cut.audio);
  check(whole.titles.size() == cut.titles.size());
  for (std::size_t i = 0; i < whole.titles.size(); ++i) {
    check(whole.titles[i].offset == cut.titles[i].offset && whole.titles[i].title == cut.titles[i].title);
    check(!whole.titles[i].title.empty() && kal::platform::text::is_valid_utf8(whole.titles[i].title));
    check(whole.titles[i].offset <= whole.audio.size());
  }
  check(whole.audio.size() <= wire.size());

  if (auto title = icy::read_block(wire)) check(!title->empty() && kal::platform::text::is_valid_utf8(*title));
  const std::string header(wire.substr(0, 64));
  if (auto rate = icy::read_bitrate(icy::header_text(&header))) check(*rate != 0);
  if (auto metaint = icy::read_metaint(icy::header_text(&header))) check(*metaint != 0);
  (void)icy::label(header, wire);
  (void)icy::is_hls(header, wire);
  return 0;
}
