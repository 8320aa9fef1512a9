// The machine one test runs on: every process-wide state of the platform set
// to a known start (PC bus, serial wiring, exit chain, program heap, clock)
// and put back, newest first, when the machine goes. Each layer's test bed
// adds its own subsystems' resets and replaced values to the same machine,
// so that everything is undone in the reverse order it was set up.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/heap.h"
#include "platform/pc/line_backend.h"
#include "platform/pc/uart8250.h"

namespace platform {

struct MachineSpec {
  size_t heapSize = 0;      // a program heap of this size; 0 keeps the current one
  bool fakeClock = false;   // the fake clock (at its start) instead of the current one
  bool haltThrows = true;   // Halt throws HaltedForTest instead of ending the process
};

class TestMachine {
 public:
  explicit TestMachine(const MachineSpec& spec = {});
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  // A subsystem's reset: runs now and again when the machine goes.
  void AddReset(void (*reset)());
  // Sets a process-wide value through its setter (which returns the value it
  // replaces) and sets the replaced one back when the machine goes.
  template <typename T>
  void Replace(T (*set)(T), T value) {
    T previous = set(value);
    restores_.push_back([set, previous] { set(previous); });
  }
  // COM`port` wired to `line` (the wiring goes with the machine).
  Uart8250* Wire(int port, LineBackend* line);

  Heap& ProgramHeap() { return *heap_; }    // with a heapSize only
  FakeClock& TestClock() { return *clock_; }  // with fakeClock only

 private:
  void Step(const std::function<void()>& set, std::function<void()> restore);

  std::unique_ptr<Heap> heap_;
  std::unique_ptr<FakeClock> clock_;
  std::vector<std::function<void()>> restores_;
};

}  // namespace platform
