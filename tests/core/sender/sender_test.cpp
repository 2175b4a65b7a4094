// The chosen receiver and the live stream start empty; filled slots answer
// what was put in them.
#include <gtest/gtest.h>

#include <memory>

#include "core/live/live.hpp"
#include "core/sender/sender.hpp"

namespace {

namespace sender = kal::core::sender;
namespace live = kal::core::live;

// The selection is shared by the whole process, so the test ends by clearing it.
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
  // Compares addresses: each call must return the same slot, not a copy.
  EXPECT_EQ(&live::active::ACTIVE(), &live::active::ACTIVE());

  auto stream = std::make_shared<live::Live>();
  {
    auto& slot = live::active::ACTIVE();
    // The inner block releases this lock before current() is called.
    std::lock_guard lock(slot.mutex);
    slot.stream = stream;
  }
  EXPECT_EQ(live::active::current(), stream);
  {
    auto& slot = live::active::ACTIVE();
    std::lock_guard lock(slot.mutex);
    // Empties the shared slot again, so no stream is left behind for other tests.
    slot.stream.reset();
  }
  EXPECT_EQ(live::active::current(), nullptr);
}

TEST(Live, PendingStartIsTakenOnce) {
  live::Live stream;
  EXPECT_FALSE(stream.hint().has_value());
  EXPECT_EQ(stream.open_position(), 0u);
  stream.set_start_at(4096);
  stream.set_hint("aac");
  EXPECT_EQ(stream.open_position(), 4096u);
  // open_position() also moves the read position to the place it returns.
  EXPECT_EQ(stream.read_pos.load(), 4096u);
  EXPECT_EQ(stream.open_position(), 0u);  // taken: the oldest byte again
  // Unlike the start position, the hint survives the opening.
  EXPECT_EQ(stream.hint(), "aac");
}

}  // namespace
