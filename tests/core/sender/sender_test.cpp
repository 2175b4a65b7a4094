// The chosen receiver and the live stream start empty; filled slots answer
// what was put in them.
#include <gtest/gtest.h>

#include <memory>

#include "core/live/live.hpp"
#include "core/sender/sender.hpp"

namespace {

namespace sender = kal::core::sender;
namespace live = kal::core::live;

TEST(Sender, NoneSelectedUntilChosen) {
  EXPECT_FALSE(sender::selected().has_value());
  EXPECT_FALSE(sender::is_active());

  sender::select(sender::Receiver{.id = "airplay:ABC@Salon", .name = "Salon"});
  ASSERT_TRUE(sender::selected().has_value());
  EXPECT_EQ(sender::selected()->name, "Salon");
  EXPECT_TRUE(sender::is_active());

  sender::select(std::nullopt);
  EXPECT_FALSE(sender::selected().has_value());
  EXPECT_FALSE(sender::is_active());
}

TEST(Live, NoStreamUntilOneIsPut) {
  EXPECT_EQ(live::active::current(), nullptr);
  EXPECT_EQ(&live::active::ACTIVE(), &live::active::ACTIVE());

  auto stream = std::make_shared<live::Live>();
  {
    auto& slot = live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    slot.stream = stream;
  }
  EXPECT_EQ(live::active::current(), stream);
  {
    auto& slot = live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    slot.stream.reset();
  }
  EXPECT_EQ(live::active::current(), nullptr);
}

TEST(Live, PendingStartIsTakenOnce) {
  live::Live stream;
  EXPECT_FALSE(stream.take_pending_start().has_value());
  EXPECT_FALSE(stream.format_hint().has_value());
  EXPECT_EQ(stream.oldest_offset(), 0u);
  EXPECT_EQ(stream.reader_start(), 0u);

  stream.set_pending_start(4096);
  stream.set_reader_start(1024);
  stream.set_oldest_offset(512);
  stream.set_format_hint("aac");
  EXPECT_EQ(stream.take_pending_start(), 4096u);
  EXPECT_FALSE(stream.take_pending_start().has_value());
  EXPECT_EQ(stream.reader_start(), 1024u);
  EXPECT_EQ(stream.oldest_offset(), 512u);
  EXPECT_EQ(stream.format_hint(), "aac");
}

}  // namespace
