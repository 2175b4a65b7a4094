// The default neighbours of the play thread do nothing and find nothing:
// no device, no DSD player, no remote copy, no download, no events.
#include "core/audio_player/playback_services.hpp"

#include <gtest/gtest.h>

#include "core/audio_output/sample_ring.hpp"
#include "core/audio_player/audio_player.hpp"
#include "core/dsd/dsd_container.hpp"
#include "core/sender/sender.hpp"

namespace {
namespace KAL_UNITY_ID {

using namespace kal::core::audio_output;
using kal::core::audio_player::PlaybackServices;
using kal::core::audio_player::PlayContext;

// The checks run on a const, default-constructed object, so the outputs port comes with the
// defaults and needs no set-up. The pointer is asserted first because the next line dereferences
// it.
TEST(PlaybackServices, OutputsHaveNoDevice) {
  const PlaybackServices services;
  ASSERT_NE(services.outputs, nullptr);
  auto& port = *services.outputs;
  EXPECT_FALSE(port.host_is_alsa());
  EXPECT_FALSE(port.exclusive_wanted());
  EXPECT_FALSE(port.exclusif_au_rate_source("hw:0", 44100, 2));
  // An absent name and a named device fail with the same text, so the refusal does not depend on
  // what was asked for.
  for (const auto& name : {std::optional<std::string>{}, std::optional<std::string>{"DAC"}}) {
    auto chosen = port.choose(name);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "Pas de périphérique audio");
  }

  // The reader end is moved into the call below, so this ring cannot serve twice and the AirPlay
  // part creates its own.
  auto ends = SampleRing<float>::create(64);
  auto pcm = port.create_pcm_output(true, 2, {}, {2, 44100, std::nullopt}, "DAC", "DAC", PlaybackAtomics::create(),
                                    DecodeSharedState::create(2), std::move(ends.reader));
  ASSERT_FALSE(pcm);
  EXPECT_EQ(pcm.error().kind(), AudioOutputError::Kind::DeviceNotFound);

  auto air_ends = SampleRing<float>::create(64);
  const kal::core::sender::Receiver receiver{.id = "airplay:Salon", .name = "Salon"};
  auto air = port.create_airplay_output(receiver, PlaybackAtomics::create(), DecodeSharedState::create(2),
                                        std::move(air_ends.reader));
  // The PCM road reports its refusal as an error, but this one hands back a real object. Its
  // backend, rate and channels can be read, and the failure shows only in start().
  ASSERT_NE(air, nullptr);
  EXPECT_EQ(air->backend(), backend_airplay);
  EXPECT_EQ(air->output_sample_rate(), 44100u);
  EXPECT_EQ(air->output_channels(), 2u);
  EXPECT_FALSE(air->start());
}

TEST(PlaybackServices, NeighboursAreInert) {
  const PlaybackServices services;
  PlayContext context;
  context.path = "/music/a.dsf";
  auto dsd = services.play_dsd_file_thread(context, services);
  ASSERT_FALSE(dsd);
  EXPECT_EQ(dsd.error(), kal::core::audio_player::no_dsd_player_text);
  std::unique_ptr<kal::core::dsd::DsdContainerReader> reader;
  const kal::core::audio_output::ChosenDevice device;
  kal::core::audio_player::DopRoadInput input{context, reader, device};
  // The reader is still a null unique_ptr and the device is default-made, so the default hook has
  // to answer without needing either.
  const auto dop = services.dop_road(input);
  EXPECT_FALSE(dop.played.has_value());
  EXPECT_FALSE(dop.repli.has_value());
  services.teardown_engine();

  // A remote path and a plain local one must get the same answers.
  for (const std::string path : {"remote://1/abc", "/music/a.flac"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(services.remote_cached(path).has_value());
    auto opened = services.remote_open(path);
    // Two layers are checked: the outer result succeeds, while the optional inside is empty.
    // Having no remote copy is therefore an answer and not an error.
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->has_value());
    EXPECT_FALSE(services.download(path).has_value());
    auto reader = services.download_reader(path, nullptr);
    ASSERT_TRUE(reader) << reader.error();
    // Success holding a null pointer means there is no reader, so a caller has to test the pointer
    // as well as the result.
    EXPECT_EQ(*reader, nullptr);
  }
  // Nothing is expected of these two calls beyond returning: the default emit must be callable,
  // both directly and through send_event.
  services.emit("playback-ended", "null");
  kal::helper::event::send_event(services.emit, "playback-preparing", "false");
}

TEST(PlaybackServices, HooksCanBeReplaced) {
  PlaybackServices services;
  int teardowns = 0;
  std::vector<std::string> events;
  services.teardown_engine = [&] { ++teardowns; };
  // The name arrives as a view and emplace_back copies it into a string, so the list stays valid
  // after the call. The payload is ignored.
  services.emit = [&](std::string_view name, std::string) { events.emplace_back(name); };
  services.teardown_engine();
  kal::helper::event::send_event(services.emit, "playback-ended", "null");
  EXPECT_EQ(teardowns, 1);
  EXPECT_EQ(events, std::vector<std::string>{"playback-ended"});
}

}  // namespace KAL_UNITY_ID
}  // namespace
