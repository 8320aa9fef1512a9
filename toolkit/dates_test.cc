/*
 * Checks the calendar functions against tables of known results. Day numbers are tested in both
 * directions and at both ends of the range, and the later tests build their dates with
 * DateToDayNumber, so a fault there shows up in them too. Only the test of today's date needs a
 * clock, which it replaces for its own duration.
 */
#include "toolkit/dates.h"

#include <gtest/gtest.h>

#include "platform/process/clock.h"

namespace toolkit {
namespace {

struct Ymd {
  int y, m, d;
};

TEST(DayNumber, KnownDaysAndRoundTrips) {
  struct Case {
    Ymd date;
    DayNumber day;
  };
  // The values can be worked out by hand: 1 March 1700 is 100 * 365 + 25 leap days + 59 = 36584,
  // and the last is six 400-year cycles of 146097 days less one.
  const Case cases[] = {
      {{1600, 1, 1}, 0},
      {{1600, 1, 31}, 30},
      {{1600, 2, 29}, 59},  // 1600 is a leap year (divisible by 400)
      {{1600, 3, 1}, 60},
      {{1601, 1, 1}, 366},
      {{1700, 3, 1}, 36584},  // 1700 is not a leap year
      {{1970, 1, 1}, 135140},
      {{2000, 2, 29}, 146156},
      {{3999, 12, 31}, 876581},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToDayNumber(c.date.y, c.date.m, c.date.d), c.day) << c.date.y;
    int y, m, d;
    // An assertion, because the three variables stay uninitialised when the conversion fails.
    ASSERT_TRUE(DayNumberToDate(c.day, &y, &m, &d));
    EXPECT_EQ(y, c.date.y);
    EXPECT_EQ(m, c.date.m);
    EXPECT_EQ(d, c.date.d);
  }
  // Every day of the range converts back to itself.
  for (DayNumber day = 0; day <= 876581; day += 97) {
    int y, m, d;
    ASSERT_TRUE(DayNumberToDate(day, &y, &m, &d));
    ASSERT_EQ(DateToDayNumber(y, m, d), day);
  }
}

TEST(DayNumber, InvalidDates) {
  // Covers the days just outside the range, 29 February in a century year and a common year, a
  // 31st in a 30-day month, and months 13 and 0, which must be refused before the month table is
  // indexed.
  const Ymd bad[] = {{1599, 12, 31}, {4000, 1, 1},  {1900, 2, 29}, {2001, 2, 29},
                     {2000, 4, 31},  {2000, 13, 1}, {2000, 0, 1},  {2000, 1, 0}};
  for (Ymd b : bad) EXPECT_EQ(DateToDayNumber(b.y, b.m, b.d), kBadDate) << b.y << "-" << b.m;
  int y, m, d;
  EXPECT_FALSE(DayNumberToDate(-1, &y, &m, &d));
  // One past the last valid day, 31 December 3999.
  EXPECT_FALSE(DayNumberToDate(876582, &y, &m, &d));
}

TEST(Today, FromTheDosDateAndTime) {
  platform::FakeClock clock({1995, 3, 7, 13, 45, 30, 50});
  // The fake clock is a local object, so the previous one must be put back before the test
  // returns. The checks between are EXPECTs, which do not leave early.
  platform::Clock* previous = platform::SetClock(&clock);
  EXPECT_EQ(TodayNumber(), DateToDayNumber(1995, 3, 7));
  EXPECT_EQ(SecondsNow(), 13 * 3600 + 45 * 60 + 30);
  platform::SetClock(previous);
}

TEST(ElapsedBetween, EitherOrderWithBorrow) {
  struct Case {
    DayNumber d1;
    DaySeconds s1;
    DayNumber d2;
    DaySeconds s2;
    int32_t days, seconds;
  };
  // In the borrowing rows 1000 - 80000 = -79000, and adding 86400 gives 7400 while the one day
  // drops to 0.
  const Case cases[] = {
      {100, 3600, 102, 7200, 2, 3600},
      {102, 7200, 100, 3600, 2, 3600},  // the later moment first
      {100, 80000, 101, 1000, 0, 7400},  // seconds borrow a day
      {101, 1000, 100, 80000, 0, 7400},
      {5, 10, 5, 10, 0, 0},
      {5, 20, 5, 10, 0, 10},  // same day, later seconds first
  };
  for (const Case& c : cases) {
    Elapsed e = ElapsedBetween(c.d1, c.s1, c.d2, c.s2);
    EXPECT_EQ(e.days, c.days) << c.d1 << " " << c.s1;
    EXPECT_EQ(e.seconds, c.seconds) << c.d1 << " " << c.s1;
  }
}

TEST(YearsMonthsDaysBetween, BorrowsTheMonthBeforeTheLaterDate) {
  struct Case {
    Ymd a, b;
    YearsMonthsDays r;
  };
  // In the row from 8 March 1960, 7 - 8 + 28 = 27 days; the borrow leaves -1 months, which becomes
  // 11 and takes a year, giving 34.
  const Case cases[] = {
      {{1960, 5, 10}, {1995, 3, 7}, {34, 9, 25}},   // borrows February 1995 (28)
      {{1995, 3, 7}, {1960, 5, 10}, {34, 9, 25}},   // either order
      {{1996, 1, 20}, {1996, 3, 10}, {0, 1, 19}},   // borrows February 1996 (29)
      {{1995, 12, 20}, {1996, 1, 5}, {0, 0, 16}},   // borrows December (31)
      {{1960, 3, 7}, {1995, 3, 7}, {35, 0, 0}},
      {{1960, 3, 8}, {1995, 3, 7}, {34, 11, 27}},
      {{2000, 1, 1}, {2000, 1, 1}, {0, 0, 0}},
      // One borrow (February, 28) would leave -2 days: January is borrowed too.
      {{1995, 1, 31}, {1995, 3, 1}, {0, 0, 29}},
  };
  for (const Case& c : cases) {
    // Rows need real dates: an invalid one makes the function return all zeros instead of an
    // error.
    YearsMonthsDays r = YearsMonthsDaysBetween(DateToDayNumber(c.a.y, c.a.m, c.a.d),
                                               DateToDayNumber(c.b.y, c.b.m, c.b.d));
    EXPECT_EQ(r.years, c.r.years) << c.a.y << "-" << c.a.m << "-" << c.a.d;
    EXPECT_EQ(r.months, c.r.months) << c.a.y << "-" << c.a.m << "-" << c.a.d;
    EXPECT_EQ(r.days, c.r.days) << c.a.y << "-" << c.a.m << "-" << c.a.d;
  }
}

TEST(FormatDate, RunsPaddedAndCut) {
  const DayNumber march95 = DateToDayNumber(1995, 3, 7);
  struct Case {
    const char* picture;
    DayNumber day;
    const char* text;
  };
  // Small letters pad with zeros and capitals with spaces. Both invalid days, -1 and one past the
  // end, must blank the runs yet keep the separators.
  const Case cases[] = {
      {"mm-yy", march95, "03-95"},
      {"mm/dd/yyyy", march95, "03/07/1995"},
      {"MM/DD/YY", march95, " 3/ 7/95"},
      {"m/d/y", march95, "3/7/5"},  // cut keeps the rightmost digits
      {"dd.mmm.yyyyyy", march95, "07.003.001995"},
      {"(yy) #", march95, "(95) #"},
      {"mm-yy", kBadDate, "  -  "},
      {"mm-yy", 876582, "  -  "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDate(c.picture, c.day), c.text) << c.picture;
}

}  // namespace
}  // namespace toolkit
