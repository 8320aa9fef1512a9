// Shared pieces of the fuzz targets: cutting one input into the files and
// keys a target needs, and a test bed with a temporary drive C:, a program
// heap, the fake clock and buffer wires on the serial ports.
//
// An input is a sequence of parts, each a 16-bit little-endian length and
// that many bytes (a length beyond the end takes what is left); whatever
// follows the last part a target asks for is its tail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/heap.h"
#include "platform/line/line_buffer.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"

namespace fuzz {

class InputParts {
 public:
  InputParts(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next length-prefixed part.
  std::string Part();
  // One byte (0 when the input is used up).
  uint8_t Byte();
  // Everything not taken yet.
  std::string Rest();
  bool Empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A broken invariant: stop here so the fuzzer keeps the input.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Characters and attributes of the status rows 24 and 25.
std::vector<platform::Cell> StatusCells(const platform::TextScreen& screen);

// The encoding InputParts reads, for the seed writer.
std::string EncodePart(const std::string& bytes);

// The directory for the whole fuzzing run (drive C: and the current
// directory), made once.
platform::TempDir& FuzzDir();

// One input's machine: a fresh program heap and fake clock, the console,
// driver, multitasker, screen and exit chain back at program start, COM1 to
// COM4 wired to buffer lines; Halt throws. Everything is put back at the
// end of the input.
class Machine {
 public:
  explicit Machine(size_t heapBytes = 256 * 1024);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  platform::FakeClock& Clock() { return machine_.TestClock(); }
  platform::BufferLine& Line(int com) { return lines_[com - 1]; }

 private:
  platform::BufferLine lines_[4];  // outlive the machine that unwires them
  platform::TestMachine machine_;
};

// The caller's keys: each wait of the door delivers the next key (then the
// fallback keys, over and over, once they run out), lets the wires move
// bytes and moves the fake clock on. A wait beyond `maxWaits` is a hang:
// the target traps.
void SetCallerKeys(std::string keys, std::string fallback, platform::FakeClock* clock,
                   platform::BufferLine* line, long maxWaits = 200000);
void ClearCallerKeys();

}  // namespace fuzz
