// The local ANSI interpreter: a byte-at-a-time state machine over EscBuffer.
//
//   state      byte              action
//   ground     ESC               EscBuffer = ESC, to escape
//   ground     other             shown
//   escape     '['               appended, to sequence
//   escape     ESC               EscBuffer = ESC (start again)
//   escape     other             EscBuffer emptied, byte shown
//   sequence   sequence byte     appended (lost beyond 255 bytes); a final
//                                letter carries out the sequence by the last
//                                byte held, then EscBuffer is emptied
//   sequence   ESC               EscBuffer = ESC (collected bytes dropped)
//   sequence   other             EscBuffer emptied (dropped), byte shown
//
// Sequence bytes are 0-9 ; = and the final letters A B C D H J K f h l m p q
// s u. Parameters are words of EscBuffer (NthWord/CountWords, so empty ones
// are skipped), read as decimal numbers kept modulo 256; a word that is not
// a number drops the sequence.
#include "console/ansi_interpreter.h"

#include <algorithm>

#include "platform/screen/text_attr.h"
#include "toolkit/crt.h"
#include "toolkit/text.h"

namespace console {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kCsi = '[';
constexpr std::string_view kFinalLetters = "ABCDHJKfhlmpqsu";

// Longest cursor-move sequence (ESC [ d d letter) and the cut of a row or
// column parameter of a positioning sequence.
constexpr size_t kMoveMaxLength = 5;
constexpr size_t kPositionDigitsMax = 5;
constexpr int kPositionMaxWords = 3;  // ESC, row, column
constexpr size_t kSgrMinLength = 4;   // ESC[m is no reset

constexpr std::string_view kMoveDelimiters = "ABCD[";
constexpr std::string_view kPositionDelimiters = ";Hf[";
constexpr std::string_view kSgrDelimiters = ";[m";

constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kClearLine = "\x1b[K";
constexpr std::string_view kSaveCursor = "\x1b[s";
constexpr std::string_view kRestoreCursor = "\x1b[u";

// SGR values and the attribute bits they touch.
constexpr int kSgrReset = 0;
constexpr int kSgrBright = 1;
constexpr int kSgrUnderline = 4;
constexpr int kSgrBlink = 5;
constexpr int kSgrReverse = 7;
constexpr int kSgrConceal = 8;
constexpr int kSgrForegroundFirst = 30;
constexpr int kSgrForegroundLast = 37;
constexpr int kSgrBackgroundFirst = 40;
constexpr int kSgrBackgroundLast = 47;
constexpr uint8_t kNormalAttr = 0x07;
constexpr uint8_t kUnderlineBits = 0xF1;
constexpr uint8_t kReverseBits = 0x77;
constexpr uint8_t kKeepBackground = 0xF8;  // all but the foreground colour
constexpr uint8_t kKeepForeground = 0x8F;  // all but the background colour

InterpreterState g_interpreter;

bool IsFinalLetter(char b) { return kFinalLetters.find(b) != std::string_view::npos; }

bool IsSequenceByte(char b) { return (b >= '0' && b <= '9') || b == ';' || b == '=' || IsFinalLetter(b); }

// A decimal number kept modulo 256; false for an empty word or one with any
// byte that is not a digit.
bool ParseByte(std::string_view word, uint8_t* value) {
  if (word.empty()) return false;
  unsigned v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = (v * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
  }
  *value = static_cast<uint8_t>(v);
  return true;
}

// A column or row moved by a count, taken as a signed byte.
int SignedByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF)); }

void MoveByCount(const std::string& seq, char letter) {
  if (seq.size() > kMoveMaxLength) return;
  uint8_t count = 1;
  if (seq.size() != 3 && !ParseByte(toolkit::NthWord(2, seq, kMoveDelimiters), &count)) return;
  int column = toolkit::CursorColumn();
  int row = toolkit::CursorRow();
  switch (letter) {
    case 'A': row = SignedByte(row - count); break;
    case 'B': row = SignedByte(row + count); break;
    case 'C': column = SignedByte(column + count); break;
    default: column = SignedByte(column - count); break;
  }
  if (column > 0 && row > 0) toolkit::MoveCursor(column, row);
}

void MoveToPosition(const std::string& seq) {
  if (seq.size() == 3) {
    toolkit::MoveCursor(1, 1);
    return;
  }
  const int words = toolkit::CountWords(seq, kPositionDelimiters);
  if (words > kPositionMaxWords) return;
  uint8_t row = 1;
  uint8_t column = 1;
  if (words >= 2 && !ParseByte(toolkit::NthWord(2, seq, kPositionDelimiters).substr(0, kPositionDigitsMax), &row)) {
    return;
  }
  if (words >= 3 &&
      !ParseByte(toolkit::NthWord(3, seq, kPositionDelimiters).substr(0, kPositionDigitsMax), &column)) {
    return;
  }
  toolkit::MoveCursor(column, row);
}

// Applies one SGR value to `a`; false for a value outside the table.
bool ApplySgr(uint8_t value, uint8_t before, uint8_t* a) {
  if (value >= kSgrForegroundFirst && value <= kSgrForegroundLast) {
    const uint8_t colour = platform::PcColourOfAnsi(value - kSgrForegroundFirst);
    *a = toolkit::MonoMap((*a & kKeepBackground) | colour);
    return true;
  }
  if (value >= kSgrBackgroundFirst && value <= kSgrBackgroundLast) {
    const uint8_t colour = platform::PcColourOfAnsi(value - kSgrBackgroundFirst);
    *a = toolkit::MonoMap((*a & kKeepForeground) | (colour << platform::kBackgroundShift));
    return true;
  }
  switch (value) {
    case kSgrReset: *a = kNormalAttr; return true;
    case kSgrBright: *a |= platform::kBrightBit; return true;
    case kSgrUnderline: *a |= kUnderlineBits; return true;
    case kSgrBlink: *a |= platform::kBlinkBit; return true;
    case kSgrReverse: *a ^= kReverseBits; return true;
    case kSgrConceal: *a = toolkit::MonoMap((*a & kKeepBackground) | ((before >> 4) & 0x07)); return true;
    default: return false;
  }
}

void SetGraphics(const std::string& seq) {
  if (seq.size() < kSgrMinLength) return;
  const uint8_t before = toolkit::CurrentAttr();
  uint8_t a = before;
  const int words = toolkit::CountWords(seq, kSgrDelimiters);
  for (int i = 2; i <= words; ++i) {
    uint8_t value = 0;
    if (!ParseByte(toolkit::NthWord(i, seq, kSgrDelimiters), &value)) return;
    if (!ApplySgr(value, before, &a)) return;
  }
  toolkit::SetCurrentAttr(a);
}

void RestoreCursor(const InterpreterState& s) {
  if (s.cursorSaved) {
    toolkit::MoveCursorAbs(s.SavedCursor & 0xFF, s.SavedCursor >> 8);
  } else {
    toolkit::MoveCursor(1, 1);
  }
}

// Carries out the collected sequence by its last byte.
void Execute(InterpreterState& s) {
  const std::string& seq = s.EscBuffer;
  switch (seq.back()) {
    case 'A':
    case 'B':
    case 'C':
    case 'D': MoveByCount(seq, seq.back()); break;
    case 'H':
    case 'f': MoveToPosition(seq); break;
    case 'J':
      if (seq == kClearScreen) toolkit::ClearWindow();
      break;
    case 'K':
      if (seq == kClearLine) toolkit::ClearToLineEnd();
      break;
    case 'm': SetGraphics(seq); break;
    case 's':
      if (seq == kSaveCursor) {
        s.SavedCursor = toolkit::CursorPosAbs();
        s.cursorSaved = true;
      }
      break;
    case 'u':
      if (seq == kRestoreCursor) RestoreCursor(s);
      break;
    default: break;  // h l p q are accepted and ignored; a lost final does nothing
  }
}

void StartEscape(InterpreterState& s) {
  s.EscBuffer.assign(1, kEsc);
  s.state = EscState::kEscape;
}

void Drop(InterpreterState& s) {
  s.EscBuffer.clear();
  s.state = EscState::kGround;
}

// Feeds bytes to the state machine. Plain bytes are gathered into runs and
// handed to ScreenOut before each sequence is carried out and at the end. In
// the ground state a run up to the next ESC is taken in one step.
void Process(std::string_view bytes) {
  InterpreterState& s = g_interpreter;
  if (s.state == EscState::kGround && bytes.find(kEsc) == std::string_view::npos) {
    if (!bytes.empty()) toolkit::ScreenOut(bytes);
    return;
  }
  std::string plain;
  auto flushPlain = [&plain] {
    if (!plain.empty()) toolkit::ScreenOut(plain);
    plain.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    switch (s.state) {
      case EscState::kGround:
        if (b == kEsc) {
          StartEscape(s);
        } else {
          size_t end = std::min(bytes.find(kEsc, i), bytes.size());
          plain.append(bytes.substr(i, end - i));
          i = end - 1;
        }
        break;
      case EscState::kEscape:
        if (b == kCsi) {
          s.EscBuffer.push_back(b);
          s.state = EscState::kSequence;
        } else if (b == kEsc) {
          StartEscape(s);
        } else {
          Drop(s);
          plain.push_back(b);
        }
        break;
      case EscState::kSequence:
        if (IsSequenceByte(b)) {
          if (s.EscBuffer.size() < kEscBufferMax) s.EscBuffer.push_back(b);
          if (IsFinalLetter(b)) {
            flushPlain();
            Execute(s);
            Drop(s);
          }
        } else if (b == kEsc) {
          StartEscape(s);
        } else {
          Drop(s);
          plain.push_back(b);
        }
        break;
    }
  }
  flushPlain();
}

InterpreterOpenSeam g_openSeam = nullptr;  // tests only

}  // namespace

InterpreterState& Interpreter() { return g_interpreter; }

bool OpenInterpreter() {
  InterpreterState& s = g_interpreter;
  s.open = g_openSeam == nullptr || g_openSeam();
  return s.open;
}

void InterpretText(std::string_view text) {
  // In pieces of the output buffer's size.
  for (size_t at = 0; at < text.size(); at += kOutputBufferSize)
    Process(text.substr(at, kOutputBufferSize));
}

void ResetInterpreterForTest() {
  g_interpreter = InterpreterState{};
  g_openSeam = nullptr;
}

void SetInterpreterOpenSeamForTest(InterpreterOpenSeam seam) { g_openSeam = seam; }

}  // namespace console
