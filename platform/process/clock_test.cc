/*
 * Checks FakeClock's calendar arithmetic across a leap day and a century's end, then the swapping
 * of the system clock, where the real clock is read but never slept on.
 */
#include "platform/process/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(FakeClockTest, AdvancesThroughDaysMonthsAndLeapYears) {
  FakeClock clock({2024, 2, 28, 23, 59, 59, 50});
  // 50 hundredths plus 500 ms is exactly one second, so the clock lands on midnight of the leap
  // day.
  clock.AdvanceMs(500);
  DosDateTime t = clock.Now();
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 0);
  clock.Set({1999, 12, 31, 23, 0, 0, 0});
  clock.AdvanceSeconds(3600);
  t = clock.Now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(clock.MonotonicMs(), 3600500u);  // Set does not move the monotonic clock
  clock.SleepMs(250);
  EXPECT_EQ(clock.TotalSleptMs(), 250u);
  EXPECT_EQ(clock.MonotonicMs(), 3600750u);
}

TEST(ClockTest, SetClockInstallsAndRestores) {
  FakeClock fake;
  Clock* real = SetClock(&fake);
  EXPECT_EQ(&SystemClock(), &fake);
  SystemClock().SleepMs(1000);  // no real sleep
  EXPECT_EQ(fake.TotalSleptMs(), 1000u);
  // Must come before `fake` goes out of scope, or the installed pointer would dangle.
  SetClock(nullptr);
  EXPECT_EQ(&SystemClock(), real);
  DosDateTime now = SystemClock().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_LE(SystemClock().MonotonicMs(), SystemClock().MonotonicMs());
}

}  // namespace
}  // namespace platform
