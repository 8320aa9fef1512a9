// The sysop status line: two rows at the bottom of the local screen, drawn
// once from the caller's fields it shows and a copy of this node's
// NodeRecord, with the time left redrawn on every idle pass (the menu driver
// puts StatusRefresh into the console's idle chain). Written straight to the
// screen (PutText), never sent to the caller.
//
// Row 24: name line at 1 (cut to 37), "Baud:" at 37, speed or "Local" at 42,
//         "-MNP" after the speed's digits, toggles Lptr 51, Page 56,
//         Bell 61, Kybd 66, DOS-Next 72.
// Row 25: "Phone:" 1 value 7, "Age:" 21 value 25, "Node:" 29 value 34,
//         "Sec:" 38 value 42, "Since:" 51 value 57 (mm-yy),
//         "Time Left:" 65 value 75 (minutes, 4 characters).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/dates.h"

namespace host {

constexpr int kStatusRowTop = 24;
constexpr int kStatusRowBottom = 25;
constexpr int kLastWindowRow = 23;

// What the status line shows of the call itself (the call parameters).
struct StatusCallInfo {
  bool LocalMode = true;
  bool MnpConnection = false;
};

// What the status line shows of the caller, as decoded from the caller's
// UserRecord (the menu driver fills it from the user database's record).
struct StatusCaller {
  std::string UserName;  // offset 4
  std::string NameLine;  // offset 42
  std::string Phone;     // offset 88
  toolkit::DayNumber BirthDate = 0;
  toolkit::DayNumber MemberSince = 0;
  uint16_t SecurityLevel = 0;
};

struct StatusLine {
  uint8_t* NodeCopy = nullptr;  // 172 bytes of the program heap
  StatusCaller Caller;
  bool Shown = false;
  StatusCallInfo Call;
};

// Heap the object needs, the test made before creating it.
constexpr size_t kStatusLineHeapNeed = 438;
// The program-heap block the object takes: the node copy, and the room of
// a copy of the caller's 258-byte record, which the heap figures of the
// start-up count on (the caller's fields themselves are kept decoded).
constexpr size_t kStatusCallerRoom = 258;

// Copies the node record into a program-heap block (with the caller's
// room), keeps the caller's fields and makes the object the program-wide
// status line. nullptr when the heap cannot supply the block.
StatusLine* StatusLineCreate(const uint8_t* nodeRecord, const StatusCaller& caller,
                             const StatusCallInfo& call);
// Shown := true; templates, values, toggles, time left; then the window is
// set to rows 1 to 23.
void StatusLineDraw(StatusLine& line);
// Redraws the time left of the program-wide status line (when shown).
void StatusRefresh();

// Seconds from now to the node's end-of-time moment, negative once it has
// passed, whole days counted, within a signed 32-bit number; -1 when there is
// no status line.
int32_t TimeLeft();

// The program-wide status line.
struct StatusLineState {
  StatusLine* Current = nullptr;
};
StatusLineState& StatusLines();
void ResetStatusLineForTest();

// Connection speeds by BaudIndex; an index outside the table shows "?".
constexpr int kBaudTableSize = 8;
extern const uint16_t kBaudTable[kBaudTableSize];

}  // namespace host
