// The table of events when it is full: the first events stay, the rest are
// counted, and every failure still reaches its printer.
#include "platform/events.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/diagnostic.h"
#include "platform/messages.h"

namespace tessaron {
namespace {

TEST(Events, AFullTableKeepsTheFirstEventsAndCountsTheRest) {
  forget_events();
  forget_failure();
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < EVENT_TABLE_SIZE + extra; ++i) {
    std::string name = "QVR/F" + std::to_string(i);
    record_failure(name.c_str(), steps::CANNOT_OPEN, reasons::READ_ONLY);
  }
  EXPECT_EQ(event_count(), EVENT_TABLE_SIZE);
  EXPECT_EQ(events_lost(), extra);
  EXPECT_STREQ(event_at(0).name, "QVR/F0");
  EXPECT_EQ(std::string(event_at(EVENT_TABLE_SIZE - 1).name),
            "QVR/F" + std::to_string(EVENT_TABLE_SIZE - 1));
  // The printer saw the last one, which the table could not keep.
  EXPECT_EQ(std::string(last_failure()),
            "QVR/F" + std::to_string(EVENT_TABLE_SIZE + extra - 1) +
                ": cannot open: read-only attribute set");
  forget_events();
  EXPECT_EQ(event_count(), 0u);
  EXPECT_EQ(events_lost(), 0u);
}

}  // namespace
}  // namespace tessaron
