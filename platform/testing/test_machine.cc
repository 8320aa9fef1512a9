/*
 * Builds a test's machine by running each setting at once and stacking the action that undoes it;
 * the destructor works through that stack from the top. Resets serve as their own undo, so they
 * run at both ends.
 */
#include "platform/testing/test_machine.h"

#include <utility>

#include "platform/process/exit.h"
#include "platform/line/line_wiring.h"
#include "platform/pc/pc_bus.h"

namespace platform {

TestMachine::TestMachine(const MachineSpec& spec) {
  AddReset(ResetPcBusForTest);
  AddReset(UnwireSerialPortsForTest);
  AddReset(ResetExitChainForTest);
  Step([&] { SetHaltThrowsForTest(spec.haltThrows); }, [] { SetHaltThrowsForTest(false); });
  if (spec.heapSize > 0) {
    heap_ = std::make_unique<Heap>(spec.heapSize);
    Replace(SetProgramHeap, heap_.get());
  }
  if (spec.fakeClock) {
    clock_ = std::make_unique<FakeClock>();
    Replace<platform::Clock*>(SetClock, clock_.get());
  }
}

// The members outlive this body, so heap_ and clock_ still exist while the setters put the earlier
// heap and clock back.
TestMachine::~TestMachine() {
  while (!restores_.empty()) {
    std::function<void()> restore = std::move(restores_.back());
    restores_.pop_back();
    restore();
  }
}

void TestMachine::AddReset(void (*reset)()) { Step(reset, reset); }

Uart8250* TestMachine::Wire(int port, LineBackend* line) { return WireSerialPort(port, line); }

void TestMachine::Step(const std::function<void()>& set, std::function<void()> restore) {
  set();
  restores_.push_back(std::move(restore));
}

}  // namespace platform
