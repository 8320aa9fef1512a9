// Calendar utilities: day numbers from 1 January 1600 in the Gregorian
// calendar, valid from 1600 to 3999.
#include "toolkit/dates.h"

#include "platform/process/clock.h"

namespace toolkit {
namespace {

constexpr int kFirstYear = 1600;
constexpr int kLastYear = 3999;
constexpr int kMonthsPerYear = 12;
constexpr int32_t kSecondsPerDay = 86400;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly. DateToDayNumber therefore tests the
// month before it calls this.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[kMonthsPerYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1 March of year 0 (proleptic Gregorian) to the date.
int64_t DaysFromEpoch0(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no later month.
  y -= m <= 2;
  const int64_t era = y / 400;  // y >= 0 for every valid date
  const int64_t yoe = y - era * 400;
  // Months count from March = 0, and 153 is the length of March to July. For 1 May, (153 * 2 + 2)
  // / 5 + 1 - 1 = 61, the 31 days of March plus the 30 of April.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

const int64_t kDay0 = DaysFromEpoch0(kFirstYear, 1, 1);

DayNumber LastDayNumber() {
  // Computed on the first call, as 876581. DateToDayNumber must not use IsValidDay, or this
  // initialisation would enter itself.
  static const DayNumber last = DateToDayNumber(kLastYear, kMonthsPerYear, 31);
  return last;
}

bool IsValidDay(DayNumber day) { return day >= 0 && day <= LastDayNumber(); }

// The value of one picture run: right-aligned, padded and cut to `length`
// keeping the rightmost digits.
std::string RunText(int value, size_t length, char pad) {
  std::string digits = std::to_string(value);
  // Returning here also keeps the unsigned subtraction below from wrapping. 1995 cut to 2 gives
  // "95".
  if (digits.size() > length) return digits.substr(digits.size() - length);
  return std::string(length - digits.size(), pad) + digits;
}

}  // namespace

DayNumber DateToDayNumber(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > kMonthsPerYear || day < 1 ||
      day > DaysInMonth(year, month)) {
    return kBadDate;
  }
  return static_cast<DayNumber>(DaysFromEpoch0(year, month, day) - kDay0);
}

// Inverts DaysFromEpoch0. An invalid day, kBadDate included, returns false and leaves the three
// outputs unwritten.
bool DayNumberToDate(DayNumber day, int* year, int* month, int* dayOfMonth) {
  if (!IsValidDay(day)) return false;
  const int64_t z = day + kDay0;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the era's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months 10 and 11 from March are January and February, which belong to the next calendar year;
  // hence the 1 added to the year below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = m;
  *dayOfMonth = d;
  return true;
}

DayNumber TodayNumber() {
  platform::DosDateTime now = platform::SystemClock().Now();
  return DateToDayNumber(now.year, now.month, now.day);
}

DaySeconds SecondsNow() {
  platform::DosDateTime now = platform::SystemClock().Now();
  return now.hour * kSecondsPerHour + now.minute * kSecondsPerMinute + now.second;
}

Elapsed ElapsedBetween(DayNumber day1, DaySeconds secs1, DayNumber day2, DaySeconds secs2) {
  bool firstLater = day1 > day2 || (day1 == day2 && secs1 > secs2);
  Elapsed e;
  e.days = firstLater ? day1 - day2 : day2 - day1;
  e.seconds = firstLater ? secs1 - secs2 : secs2 - secs1;
  // Seconds can be negative only when the days differ, so the borrow never takes days below 0. It
  // is made once, which suffices for inputs of 0 to 86399.
  if (e.seconds < 0) {
    e.seconds += kSecondsPerDay;
    --e.days;
  }
  return e;
}

YearsMonthsDays YearsMonthsDaysBetween(DayNumber day1, DayNumber day2) {
  YearsMonthsDays r{0, 0, 0};
  int y1, m1, d1, y2, m2, d2;
  if (!DayNumberToDate(day1 < day2 ? day1 : day2, &y1, &m1, &d1) ||
      !DayNumberToDate(day1 < day2 ? day2 : day1, &y2, &m2, &d2)) {
    return r;
  }
  // Borrow the length of the month before the later date's month. After a
  // long month (31 January to 1 March) one borrow leaves the days negative:
  // borrow the month before that as well.
  int days = d2 - d1;
  int borrowYear = y2;
  int borrowMonth = m2;
  while (days < 0) {
    // The borrowed month wraps by itself because DaysInMonth needs 1 to 12, while m2 may fall to 0
    // or below and is put right by the months loop.
    if (--borrowMonth < 1) {
      borrowMonth = kMonthsPerYear;
      --borrowYear;
    }
    days += DaysInMonth(borrowYear, borrowMonth);
    --m2;
  }
  int months = m2 - m1;
  // From 10 May 1960 to 7 March 1995 the day borrow leaves m2 at 2, so 2 - 5 = -3 becomes 9 months
  // and the years drop from 35 to 34.
  while (months < 0) {
    months += kMonthsPerYear;
    --y2;
  }
  r.years = y2 - y1;
  r.months = months;
  r.days = days;
  return r;
}

std::string FormatDate(std::string_view picture, DayNumber day) {
  int year = 0, month = 0, dayOfMonth = 0;
  bool valid = DayNumberToDate(day, &year, &month, &dayOfMonth);
  std::string out;
  size_t i = 0;
  while (i < picture.size()) {
    char c = picture[i];
    // Folds ASCII capitals for the comparison only; other bytes are copied as they stand.
    char lower = static_cast<char>(c | 0x20);
    if (lower != 'm' && lower != 'd' && lower != 'y') {
      out += c;
      ++i;
      continue;
    }
    // A run repeats the same byte, so "mM" is two runs. Each run yields exactly its own length,
    // which keeps the result as long as the picture.
    size_t start = i;
    while (i < picture.size() && picture[i] == c) ++i;
    size_t length = i - start;
    if (!valid) {
      out.append(length, ' ');
      continue;
    }
    int value = lower == 'm' ? month : (lower == 'd' ? dayOfMonth : year);
    out += RunText(value, length, c == lower ? '0' : ' ');
  }
  return out;
}

}  // namespace toolkit
