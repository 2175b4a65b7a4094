// A station's record: its JSON form with every key, and the quality flag
// recomputed from its codec.
#include <gtest/gtest.h>

#include "core/radio/directory.hpp"
#include "platform/json/json.hpp"

namespace {

using kal::entity::radio::RadioResult;
using kal::entity::radio::StreamVariant;

// Only the name, address and tags are set. The unset optionals must come out as null rather than
// be left out, and the empty variants as [], so a reader of the JSON finds the same ten keys for a
// bare station.
TEST(RadioRecords, WriteEveryKeyInOrder) {
  RadioResult station;
  station.name = "Radio X";
  station.stream_url = "http://x";
  station.tags = {"rock"};
  EXPECT_EQ(kal::platform::json::Json(station).dump(),
            R"({"uuid":null,"name":"Radio X","stream_url":"http://x","homepage":null,"favicon":null,)"
            R"("country_code":null,"tags":["rock"],"codec":null,"bitrate":null,"reduced_quality":false,)"
            R"("variants":[]})");
  station.variants = {StreamVariant{"http://y", "AAC+", 64, true}};
  EXPECT_EQ(kal::platform::json::Json(station)["variants"].dump(),
            R"([{"stream_url":"http://y","codec":"AAC+","bitrate":64,"reduced_quality":true}])");
}

// The codec is matched without regard to case and anywhere in the text: "x aacp y" counts as
// reduced, plain "AAC" does not, and a missing codec means full quality.
TEST(RadioRecords, QualityFollowsTheCodec) {
  struct Case {
    std::optional<std::string> codec;
    bool reduced;
  } cases[] = {{"AAC+", true}, {"HE-AAC", true}, {"aacp", true}, {"x aacp y", true}, {"AAC", false},
               {"MP3", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    RadioResult station;
    station.codec = c.codec;
    // Starting from the opposite value forces with_quality to write the flag both ways.
    station.reduced_quality = !c.reduced;
    EXPECT_EQ(kal::core::radio::directory::with_quality(station).reduced_quality, c.reduced)
        << c.codec.value_or("(none)");
  }
}

}  // namespace
