// The real clock (local time, monotonic milliseconds, sleeps that end early
// on a termination signal) and FakeClock.
#include "platform/process/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/process/exit.h"

namespace platform {

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerDay = 86400 * kMsPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last. For 2024-02-28, y is 2023, yoe 23, doy 364 and doe 8764, giving 730485 + 8764
  // - 719468 = 19781.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // Division truncates toward zero, so negative day numbers are shifted first to round down; doe
  // then stays in 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, the leap day
  // ending an era, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

class RealClock : public Clock {
 public:
  DosDateTime Now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    localtime_r(&ts.tv_sec, &local);
    DosDateTime t;
    t.year = static_cast<uint16_t>(local.tm_year + 1900);
    t.month = static_cast<uint8_t>(local.tm_mon + 1);
    t.day = static_cast<uint8_t>(local.tm_mday);
    t.hour = static_cast<uint8_t>(local.tm_hour);
    t.minute = static_cast<uint8_t>(local.tm_min);
    // tm_sec can be 60 in a leap second; it is held at 59.
    t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
    return t;
  }

  // Sleeps in poll on the termination descriptor, so that a SIGTERM or
  // SIGHUP ends the sleep at once.
  void SleepMs(uint32_t ms) override {
    uint64_t deadline = MonotonicMs() + ms;
    // The result of poll is not needed: after a timeout, a signal or a wake, both tests run again
    // and only the remaining time is slept. With a negative descriptor, poll gets no entries and
    // serves as a plain timeout.
    for (;;) {
      if (TerminationPending()) return;
      uint64_t now = MonotonicMs();
      if (now >= deadline) return;
      struct pollfd p = {TerminationWakeFd(), POLLIN, 0};
      poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(deadline - now));
    }
  }

  uint64_t MonotonicMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  }
};

RealClock& TheRealClock() {
  static RealClock clock;
  return clock;
}

Clock* g_installedClock = nullptr;  // SetClock's choice; null: the real clock

}  // namespace

Clock& SystemClock() { return g_installedClock ? *g_installedClock : TheRealClock(); }

// The previous clock is read before the switch and is never null: with none installed it is the
// real clock. The caller keeps ownership, so `clock` must outlive its installation.
Clock* SetClock(Clock* clock) {
  Clock* previous = &SystemClock();
  g_installedClock = clock;
  return previous;
}

FakeClock::FakeClock(DosDateTime start) { Set(start); }

// Moves the date only; monotonic_ and slept_ keep their values, so deadlines are unaffected.
void FakeClock::Set(DosDateTime t) {
  int64_t days = DaysFromCivil(t.year, t.month, t.day);
  epochMs_ = days * kMsPerDay +
             ((t.hour * 60 + t.minute) * 60 + t.second) * kMsPerSecond + t.hundredths * 10;
}

DosDateTime FakeClock::Now() {
  int64_t days = epochMs_ / kMsPerDay;
  int64_t rest = epochMs_ % kMsPerDay;
  // Before 1970 the remainder is negative, so a day is borrowed: -1 ms becomes day -1 with
  // 86399999 ms left, which is 1969-12-31 23:59:59.99.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  DosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint8_t>(m);
  t.day = static_cast<uint8_t>(d);
  t.hour = static_cast<uint8_t>(rest / 3600000);
  t.minute = static_cast<uint8_t>(rest / 60000 % 60);
  t.second = static_cast<uint8_t>(rest / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(rest % 1000 / 10);
  return t;
}

void FakeClock::AdvanceMs(uint64_t ms) {
  epochMs_ += static_cast<int64_t>(ms);
  monotonic_ += ms;
}

}  // namespace platform
