// The sysop status line: two rows at the bottom of the local screen, drawn
// once from copies of the caller's UserRecord and this node's NodeRecord,
// with the time left redrawn on every idle pass. Written straight to the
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

#include "console/console.h"

namespace host {

constexpr int kStatusRowTop = 24;
constexpr int kStatusRowBottom = 25;
constexpr int kLastWindowRow = 23;

// What the status line shows of the call itself (the call parameters).
struct StatusCallInfo {
  bool LocalMode = true;
  bool MnpConnection = false;
};

struct StatusLine {
  uint8_t* NodeCopy = nullptr;  // 172 bytes of the program heap
  uint8_t* UserCopy = nullptr;  // 258 bytes, in the same block
  bool Shown = false;
  StatusCallInfo Call;
};

// Heap the object needs, the test made before creating it.
constexpr size_t kStatusLineHeapNeed = 438;

// Copies both records into one program-heap block, makes the object the
// program-wide status line and puts StatusRefresh into the console's idle
// slot, keeping the routine that was there. nullptr (nothing installed) when
// the heap cannot supply the block.
StatusLine* StatusLineCreate(const uint8_t* nodeRecord, const uint8_t* userRecord,
                             const StatusCallInfo& call);
// Shown := true; templates, values, toggles, time left; then the window is
// set to rows 1 to 23.
void StatusLineDraw(StatusLine& line);
// Idle routine: redraws the time left of the program-wide status line (when
// shown), then runs the kept idle routine.
void StatusRefresh();

// Seconds from now to the node's end-of-time moment, negative once it has
// passed, whole days counted, within a signed 32-bit number; -1 when there is
// no status line.
int32_t TimeLeft();

// The program-wide status line and the idle routine it kept.
struct StatusLineState {
  StatusLine* Current = nullptr;
  console::ConsoleRoutine KeptIdle = nullptr;
};
StatusLineState& StatusLines();
void ResetStatusLineForTest();

// Connection speeds by BaudIndex; an index outside the table shows "?".
constexpr int kBaudTableSize = 8;
extern const uint16_t kBaudTable[kBaudTableSize];

}  // namespace host
