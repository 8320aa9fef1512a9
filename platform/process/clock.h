// The DOS date and time and the program's sleeps. All time comes from here so
// that watchdogs and retries are tested with FakeClock, never by sleeping.
#pragma once
#include <cstdint>

namespace platform {

struct DosDateTime {
  uint16_t year = 1980;
  uint8_t month = 1;  // 1-12
  uint8_t day = 1;    // 1-31
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDateTime Now() = 0;  // local time, as DOS functions 2Ah/2Ch
  virtual void SleepMs(uint32_t ms) = 0;
  // Milliseconds on a clock that never goes back (deadlines of waits).
  virtual uint64_t MonotonicMs() = 0;
};

Clock& SystemClock();  // the clock in use
// Installs `clock` (nullptr restores the real one); returns the previous one.
Clock* SetClock(Clock* clock);

// A clock that stands still until told to move; SleepMs moves it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DosDateTime start = {2026, 12, 22, 12, 0, 0, 0});
  DosDateTime Now() override;
  void SleepMs(uint32_t ms) override {
    slept_ += ms;
    AdvanceMs(ms);
  }
  uint64_t MonotonicMs() override { return monotonic_; }
  void AdvanceMs(uint64_t ms);
  void AdvanceSeconds(uint64_t s) { AdvanceMs(s * 1000); }
  void Set(DosDateTime t);
  uint64_t TotalSleptMs() const { return slept_; }

 private:
  int64_t epochMs_;  // milliseconds since 1970-01-01 00:00 local
  uint64_t slept_ = 0;
  uint64_t monotonic_ = 0;
};

}  // namespace platform
