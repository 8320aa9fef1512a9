// CALLINFO.BBS: the host's drop file for the call in progress, a DOS text
// file in the current directory. The first 36 lines are kept, each cut to
// 80 characters; lines missing at the end of a short file are empty.
//
//   line  content as used
//   ----  ------------------------------------------------------------
//      1  the caller's full name
//      6  "COLOR" when the caller takes colour
//     27  first character 7 or 8: data bits
//     28  "LOCAL" for a call at the local keyboard
//     31  the speed at which to open the serial port
//     33  "MNP/ARQ CONNECTION" for an error-correcting connection
//
// In memory the lines are 36 slots of 81 bytes (a length byte and 80
// characters) in one block of the program heap.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr int kCallerInfoLines = 36;
constexpr size_t kCallerInfoLineLength = 80;
constexpr size_t kCallerInfoSlotSize = kCallerInfoLineLength + 1;
constexpr size_t kCallerInfoBlockSize = kCallerInfoLines * kCallerInfoSlotSize;  // 2916

constexpr const char* kCallerInfoFileName = "callinfo.bbs";

// Lines the program reads.
constexpr int kCallerNameLine = 1;
constexpr int kColourLine = 6;
constexpr int kDataBitsLine = 27;
constexpr int kLocalLine = 28;
constexpr int kPortSpeedLine = 31;
constexpr int kMnpLine = 33;

class CallerInfo {
 public:
  CallerInfo() = default;  // every line empty
  // Line n, counting from 1; empty outside 1 to 36.
  const std::string& Line(int n) const;
  // Cut to 80 characters; ignored outside 1 to 36.
  void SetLine(int n, const std::string& text);

  // The lines from / into the 2916-byte slot block.
  static CallerInfo DecodeSlots(const uint8_t* block);
  void EncodeSlots(uint8_t* block) const;

 private:
  std::array<std::string, kCallerInfoLines> lines_;
};

// The loaded lines for the whole run, owned by this unit.
struct CallerInfoState {
  bool Loaded = false;
  uint8_t* Block = nullptr;  // kCallerInfoBlockSize bytes of the program heap
  CallerInfo Info;
};
CallerInfoState& CallerInfoStore();

// Loads CALLINFO.BBS from the current directory; success at once when
// already loaded. Fails when the file is missing or unreadable or the heap
// has no block for the lines (nothing is left allocated then).
bool LoadCallerInfo();
const CallerInfo& Callers();

// Tests: installs `info` as loaded (no heap block), or forgets it.
void SetCallerInfoForTest(const CallerInfo& info);
void ResetCallerInfoForTest();

}  // namespace host
