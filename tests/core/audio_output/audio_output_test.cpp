/*
 * Pins down the small fixed parts of the audio output interface: error texts, fallback reasons and
 * their byte codes, the default bit count and the initial decode state. Each test builds its
 * values directly and opens no audio device. Tables pair each input with its exact expected text,
 * so a changed word or a reordered reason fails.
 */
#include "core/audio_output/audio_output.hpp"

#include <gtest/gtest.h>

#include "core/audio_output/playback_records.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_output;

TEST(AudioOutputError, DisplayAndDebugForms) {
  struct Case {
    AudioOutputError::Kind kind;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {AudioOutputError::Kind::DeviceNotFound, "Device not found: hw:1", "DeviceNotFound(\"hw:1\")"},
      {AudioOutputError::Kind::BuildFailed, "Build failed: hw:1", "BuildFailed(\"hw:1\")"},
      {AudioOutputError::Kind::StartFailed, "Start failed: hw:1", "StartFailed(\"hw:1\")"},
      {AudioOutputError::Kind::NegotiationFailed, "Format negotiation failed: hw:1",
       "NegotiationFailed(\"hw:1\")"},
  };
  for (const auto& c : cases) {
    const AudioOutputError e(c.kind, "hw:1");
    EXPECT_EQ(e.display(), c.display);
    EXPECT_EQ(e.debug(), c.debug);
  }
  // The debug form must escape quotes and line breaks inside the message, so that it stays on one
  // line.
  EXPECT_EQ(AudioOutputError(AudioOutputError::Kind::StartFailed, "a \"b\"\n").debug(),
            "StartFailed(\"a \\\"b\\\"\\n\")");
}

TEST(FallbackReason, TextsAndBytes) {
  const std::pair<FallbackReason, const char*> cases[] = {
      {FallbackReason::FormatRefuse, "format_refuse"},
      {FallbackReason::AppareilOccupe, "appareil_occupe"},
      {FallbackReason::AppareilIntrouvable, "appareil_introuvable"},
      {FallbackReason::Indisponible, "indisponible"},
      {FallbackReason::DopRefuse, "dop_refuse"},
  };
  // Counts along with the table, so the order of the rows fixes the codes: `FormatRefuse` is 0 and
  // `DopRefuse` is 4.
  std::uint8_t byte = 0;
  for (const auto& [reason, text] : cases) {
    EXPECT_EQ(fallback_text(reason), text);
    EXPECT_EQ(fallback_to_byte(reason), byte);
    EXPECT_EQ(fallback_from_byte(byte), reason);
    ++byte;
  }
  // Having no reason also gets a byte, and that byte must read back as no reason.
  EXPECT_EQ(fallback_from_byte(fallback_to_byte(std::nullopt)), std::nullopt);
  // 5 is the first value after the last reason, so it must not turn into one.
  EXPECT_EQ(fallback_from_byte(5), std::nullopt);
}

// A back-end that keeps the interface's default bit count.
class NullOutput final : public AudioOutput {
 public:
  std::expected<void, AudioOutputError> start() override { return {}; }
  std::uint32_t output_sample_rate() const override { return 48000; }
  std::uint16_t output_channels() const override { return 2; }
  std::string_view device_name() const override { return "null"; }
  std::uint8_t backend() const override { return backend_shared; }
};

TEST(AudioOutput, DefaultBitsExactsIs24) {
  // Held through the base type, so the call reaches the default that `NullOutput` inherits.
  const std::unique_ptr<AudioOutput> out = std::make_unique<NullOutput>();
  EXPECT_EQ(out->bits_exacts(), 24u);
}

TEST(DecodeSharedState, StartsEmptyWithNoSeekTarget) {
  const auto s = DecodeSharedState::create(2);
  EXPECT_TRUE(s.memory_buffer->samples.empty());
  EXPECT_EQ(s.memory_cursor->load(), 0u);
  EXPECT_FALSE(s.memory_ready->load());
  EXPECT_FALSE(s.memory_mode->load());
  EXPECT_FALSE(s.flush_requested->load());
  // -1 stands for no pending seek, since 0 is a valid position.
  EXPECT_EQ(s.seek_target->load(), -1);
  EXPECT_FALSE(s.promotion_armed->load());
  EXPECT_EQ(s.channels, 2);
}

}  // namespace KAL_UNITY_ID
}  // namespace
