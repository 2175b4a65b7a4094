// The numbers card holding reads: pw-dump's values and the card of a hw id.
#include <gtest/gtest.h>

#include "core/audio_output/holding/device_reservation.hpp"
#include "core/audio_output/holding/pipewire_profile.hpp"

namespace {

using kal::platform::json::Json;
using Number = std::optional<std::uint32_t>;

// An integer and a string of digits treat overflow differently: the integer 4294967298 wraps to
// 4294967298 - 4294967296 = 2, while the string "4294967296" gives nothing. A string may carry one
// leading plus and leading zeros, but no space, no minus and no second plus.
TEST(PipewireProfileNumber, ReadsIntegersAndDigitStrings) {
  struct Case {
    const char* json;
    Number expected;
  };
  const Case cases[] = {
      {"2", 2u},
      {"\"2\"", 2u},
      {"0", 0u},
      {"\"+3\"", 3u},
      {"\"007\"", 7u},
      {"4294967295", 4294967295u},
      {"\"4294967295\"", 4294967295u},
      {"4294967296", 0u},  // a JSON integer gives its low 32 bits
      {"4294967298", 2u},
      {"\"4294967296\"", std::nullopt},
      {"-1", std::nullopt},
      {"\"-1\"", std::nullopt},
      {"\"a\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"\" 2\"", std::nullopt},
      {"\"2 \"", std::nullopt},
      {"\"++2\"", std::nullopt},
      {"2.0", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[2]", std::nullopt},
      {"{\"n\": 2}", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one expectation, so the trace names the input that failed.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(kal::core::audio_output::pipewire_profile::number(Json::parse(c.json)), c.expected);
  }
}

// The index is what stands between a lower-case "hw:" and the first comma or the end, so
// "hw:1,0,5" gives 1 and the named form "hw:CARD=PCH,DEV=0" gives nothing. Unlike a JSON integer
// above, a value past 32 bits is refused, not cut.
TEST(DeviceReservation, CardIndexFromHwId) {
  struct Case {
    const char* id;
    Number expected;
  };
  const Case cases[] = {
      {"hw:0", 0u},
      {"hw:2,0", 2u},
      {"hw:+3", 3u},
      {"hw:007", 7u},
      {"hw:1,0,5", 1u},
      {"hw:4294967295", 4294967295u},
      {"hw:", std::nullopt},
      {"hw:,1", std::nullopt},
      {"plughw:1,0", std::nullopt},
      {"HW:1", std::nullopt},
      {"hw:a", std::nullopt},
      {"hw:-1", std::nullopt},
      {"hw:+", std::nullopt},
      {"hw:4294967296", std::nullopt},
      {"hw:1 ", std::nullopt},
      {"hw", std::nullopt},
      {"", std::nullopt},
      {"hw:CARD=PCH,DEV=0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(kal::core::audio_output::device_reservation::card_index_from_hw_id(c.id), c.expected);
  }
}

}  // namespace
