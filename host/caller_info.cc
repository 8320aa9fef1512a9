/*
 * Reads the drop file once into a block of the program heap and answers line lookups from strings
 * decoded from it. LoadCallerInfo lets ReadLines fill the slots, and DecodeSlots copies them into
 * the shared state, which also keeps the block. A reset frees the block through the current
 * program heap, so it must run while the heap that supplied it is still installed.
 */
#include "host/caller_info.h"

#include "platform/dos/bytes.h"
#include "platform/process/heap.h"
#include "platform/dos/text_file.h"
#include "toolkit/crt.h"

namespace host {
namespace {

CallerInfoState g_callers;
// Has static lifetime because Line returns a reference, which must stay valid for numbers out of
// range too.
const std::string kNoLine;

bool InRange(int n) { return n >= 1 && n <= kCallerInfoLines; }

// Reads the 36 lines into the slots; the first error met.
platform::DosError ReadLines(uint8_t* block) {
  platform::TextFile file;
  platform::DosError error = file.Reset(kCallerInfoFileName);
  if (error != platform::kDosOk) return error;
  // Goes on past the end of a short file, so that the missing lines' slots are set to empty and
  // not left with old heap contents.
  for (int n = 0; n < kCallerInfoLines && error == platform::kDosOk; ++n) {
    std::string line;
    if (!file.Eof()) error = file.ReadLine(&line, kCallerInfoLineLength);
    // Eof returns no error code, so a failure met there is picked up here.
    if (error == platform::kDosOk) error = file.LastError();
    platform::PutPascalString(block + n * kCallerInfoSlotSize, kCallerInfoLineLength, line);
  }
  platform::DosError closeError = file.Close();
  return error != platform::kDosOk ? error : closeError;
}

}  // namespace

const std::string& CallerInfo::Line(int n) const {
  return InRange(n) ? lines_[n - 1] : kNoLine;
}

void CallerInfo::SetLine(int n, const std::string& text) {
  if (InRange(n)) lines_[n - 1] = text.substr(0, kCallerInfoLineLength);
}

CallerInfo CallerInfo::DecodeSlots(const uint8_t* block) {
  CallerInfo info;
  for (int n = 0; n < kCallerInfoLines; ++n)
    info.lines_[n] = platform::GetPascalString(block + n * kCallerInfoSlotSize,
                                               kCallerInfoLineLength);
  return info;
}

void CallerInfo::EncodeSlots(uint8_t* block) const {
  for (int n = 0; n < kCallerInfoLines; ++n)
    platform::PutPascalString(block + n * kCallerInfoSlotSize, kCallerInfoLineLength,
                              lines_[n]);
}

CallerInfoState& CallerInfoStore() { return g_callers; }

bool LoadCallerInfo() {
  if (g_callers.Loaded) return true;
  if (!toolkit::FileIsPresent(kCallerInfoFileName)) return false;
  platform::Heap& heap = platform::ProgramHeap();
  if (heap.LargestFreeBlock() < kCallerInfoBlockSize) return false;
  auto* block = static_cast<uint8_t*>(heap.Allocate(kCallerInfoBlockSize));
  if (block == nullptr) return false;
  if (ReadLines(block) != platform::kDosOk) {
    heap.Free(block, kCallerInfoBlockSize);
    return false;
  }
  // State changes only after a complete read, so a failed load can be tried again.
  g_callers.Block = block;
  g_callers.Info = CallerInfo::DecodeSlots(block);
  g_callers.Loaded = true;
  return true;
}

const CallerInfo& Callers() { return g_callers.Info; }

void SetCallerInfoForTest(const CallerInfo& info) {
  ResetCallerInfoForTest();
  g_callers.Info = info;
  g_callers.Loaded = true;
}

void ResetCallerInfoForTest() {
  if (g_callers.Block != nullptr) platform::ProgramHeap().Free(g_callers.Block, kCallerInfoBlockSize);
  g_callers = CallerInfoState{};
}

}  // namespace host
