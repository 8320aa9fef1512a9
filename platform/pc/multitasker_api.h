// The multitasker as the program sees it: the DOS set-date call that serves
// as its installation check, and its programming interface through INT 15h.
// On Linux the system is the multitasker: the check answers present, the
// pause (1000h) blocks in the wait for at most a second, and the critical
// region calls need nothing (the program's only other context, the serial
// handler, is delivered on the main line).
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

// INT 15h function codes.
constexpr uint16_t kMtPause = 0x1000;
constexpr uint16_t kMtSwitchToOwnStack = 0x101A;
constexpr uint16_t kMtBeginCritical = 0x101B;
constexpr uint16_t kMtEndCritical = 0x101C;
constexpr uint16_t kMtSwitchBackStack = 0x1025;
// What DOS leaves in AL for a date it rejects.
constexpr uint8_t kDosInvalidDate = 0xFF;
// The longest pause.
constexpr int kMtPauseMs = 1000;

class MultitaskerApi {
 public:
  virtual ~MultitaskerApi() = default;
  // INT 21h with AX, CX and DX (function 2Bh, set date); gives AL.
  virtual uint8_t DosSetDate(uint16_t ax, uint16_t cx, uint16_t dx) = 0;
  // INT 15h with AX.
  virtual void Int15(uint16_t ax) = 0;
};

// Linux as the multitasker.
class LinuxMultitasker : public MultitaskerApi {
 public:
  uint8_t DosSetDate(uint16_t ax, uint16_t cx, uint16_t dx) override;
  void Int15(uint16_t ax) override;
};

// A fake that records every INT 15h call; `present` decides the check's
// answer. A pause also goes to the wait (a test's wait hook) when
// `pauseWaits` is set.
class RecordingMultitasker : public MultitaskerApi {
 public:
  explicit RecordingMultitasker(bool isPresent = true) : present(isPresent) {}
  uint8_t DosSetDate(uint16_t ax, uint16_t cx, uint16_t dx) override;
  void Int15(uint16_t ax) override;

  bool present;
  bool pauseWaits = true;
  int installationChecks = 0;
  std::vector<uint16_t> calls;
};

MultitaskerApi& Multitasker();
// Installs `api` (nullptr restores Linux); returns the previous one.
MultitaskerApi* SetMultitaskerForTest(MultitaskerApi* api);

}  // namespace platform
