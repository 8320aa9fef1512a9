// Calendar utilities. DayNumber counts days from 1 January 1600 (Gregorian);
// dates from 1600 to 3999 are valid and -1 marks an invalid date.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

using DayNumber = int32_t;
using DaySeconds = int32_t;  // 0 to 86399
constexpr DayNumber kBadDate = -1;

DayNumber DateToDayNumber(int year, int month, int day);  // kBadDate if invalid
// Year, month and day of a valid day number; false for an invalid one.
bool DayNumberToDate(DayNumber day, int* year, int* month, int* dayOfMonth);

DayNumber TodayNumber();  // the DOS date
DaySeconds SecondsNow();  // the DOS time: h * 3600 + m * 60 + s

struct Elapsed {
  int32_t days;
  int32_t seconds;
};
Elapsed ElapsedBetween(DayNumber day1, DaySeconds secs1, DayNumber day2, DaySeconds secs2);

struct YearsMonthsDays {
  int32_t years;
  int32_t months;
  int32_t days;
};
YearsMonthsDays YearsMonthsDaysBetween(DayNumber day1, DayNumber day2);

std::string FormatDate(std::string_view picture, DayNumber day);

}  // namespace toolkit
