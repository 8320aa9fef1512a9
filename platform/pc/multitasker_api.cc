// Linux as the multitasker, and the recording fake.
#include "platform/pc/multitasker_api.h"

#include "platform/process/events.h"

namespace platform {

namespace {

// The installation check's register values: AX = 2B01h, CX:DX = "DESQ".
constexpr uint16_t kCheckAx = 0x2B01;
constexpr uint8_t kPresentAl = 0x00;

// The multitasker in use. Owned by this file; main line only.
struct MultitaskerApiState {
  LinuxMultitasker system;
  MultitaskerApi* current = nullptr;
};

MultitaskerApiState& ApiState() {
  static MultitaskerApiState state;
  return state;
}

}  // namespace

uint8_t LinuxMultitasker::DosSetDate(uint16_t ax, uint16_t, uint16_t) {
  return ax == kCheckAx ? kPresentAl : kDosInvalidDate;
}

void LinuxMultitasker::Int15(uint16_t ax) {
  if (ax == kMtPause) WaitForEvents(kMtPauseMs);
}

uint8_t RecordingMultitasker::DosSetDate(uint16_t ax, uint16_t, uint16_t) {
  ++installationChecks;
  return present && ax == kCheckAx ? kPresentAl : kDosInvalidDate;
}

void RecordingMultitasker::Int15(uint16_t ax) {
  calls.push_back(ax);
  if (ax == kMtPause && pauseWaits) WaitForEvents(kMtPauseMs);
}

MultitaskerApi& Multitasker() {
  MultitaskerApiState& s = ApiState();
  return s.current != nullptr ? *s.current : s.system;
}

MultitaskerApi* SetMultitaskerForTest(MultitaskerApi* api) {
  MultitaskerApiState& s = ApiState();
  MultitaskerApi* previous = s.current;
  s.current = api;
  return previous;
}

}  // namespace platform
