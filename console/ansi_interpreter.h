// The local ANSI interpreter: everything the console writes to the local
// screen as plain text passes through it. It carries out a subset of ANSI
// escape sequences (cursor moves, clearing, colour, save and restore of the
// cursor) on the toolkit's screen and hands every other byte to ScreenOut.
// It never writes to the serial line. Cursor moves by count or by row and
// column are window-relative, so rows below the window stay untouched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Where the interpreter stands between bytes. The state survives across
// writes, so a sequence split over two writes still parses.
enum class EscState : uint8_t {
  kGround,    // EscBuffer empty
  kEscape,    // EscBuffer holds ESC alone
  kSequence,  // EscBuffer holds ESC '[' and what followed
};

constexpr size_t kEscBufferMax = 255;   // longest sequence kept
constexpr size_t kOutputBufferSize = 128;  // bytes processed at a time

// Process-wide state of the interpreter; owned by this unit, reset for tests
// with ResetInterpreterForTest.
struct InterpreterState {
  EscState state = EscState::kGround;
  std::string EscBuffer;  // empty, or ESC followed by the collected bytes
  // Screen position stored by ESC[s: column in the low byte, row in the high.
  uint16_t SavedCursor = 0;
  bool cursorSaved = false;  // ESC[u before any ESC[s goes to the window's home
  bool open = false;
};

InterpreterState& Interpreter();

// Prepares the interpreter's text output; false when it cannot be set up.
// Opening again keeps a sequence that is being collected.
bool OpenInterpreter();

// Processes every byte of `text`, in order, before it returns. Bytes pass
// through the 128-byte output buffer, which is processed when full and at
// the end of the write.
void InterpretText(std::string_view text);

// Tests: back to the state at program start (the seam removed).
void ResetInterpreterForTest();
// Test seam: decides whether an open succeeds (nullptr: it does).
using InterpreterOpenSeam = bool (*)();
void SetInterpreterOpenSeamForTest(InterpreterOpenSeam seam);

}  // namespace console
