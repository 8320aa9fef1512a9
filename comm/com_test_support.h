// Test bed for the serial driver: a test machine with a small program heap,
// the recording multitasker, buffer wires on COM1 (and COM3 when asked) and
// a wait that only services the lines.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "comm/com_driver.h"
#include "comm/com_port.h"
#include "comm/com_testing.h"
#include "comm/multitasker.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/line/line_buffer.h"
#include "platform/line/line_wiring.h"
#include "platform/pc/multitasker_api.h"
#include "platform/testing/test_machine.h"

namespace comm {

class ComTest : public ::testing::Test {
 protected:
  static constexpr size_t kHeapSize = 16 * 1024;

  void SetUp() override {
    platform::TestMachine& m = machine.emplace();
    m.Replace(platform::SetProgramHeap, &heap);
    AddComDriverResets(m);
    m.Replace<platform::MultitaskerApi*>(platform::SetMultitaskerForTest, &multitasker);
    m.Replace(platform::SetWaitHookForTest, &CountingWait);
    waits = 0;
    onWait = nullptr;
    uart1 = m.Wire(1, &line1);
    InitMultitasker();
    InitComDriver();
  }

  void TearDown() override { machine.reset(); }

  // The console's way of opening.
  bool OpenPort(uint8_t port = 1, uint16_t baud = 9600) {
    return ComOpen(port, baud, 'N', 8, 1, 128, 64, true);
  }

  // Waits until the wires have nothing more to move.
  void Pump(int rounds = 500) {
    for (int i = 0; i < rounds; ++i) platform::WaitForEvents(1000);
  }

  std::string ReadAll(uint8_t port = 1) {
    std::string out;
    uint8_t b;
    while (ComGetChar(port, &b)) out.push_back(static_cast<char>(b));
    return out;
  }

  static bool CountingWait(int) {
    ++waits;
    if (onWait) onWait();
    platform::ServiceSerialLines();
    return true;
  }

  platform::Heap heap{kHeapSize};
  std::optional<platform::TestMachine> machine;
  platform::RecordingMultitasker multitasker{true};
  platform::BufferLine line1;
  platform::Uart8250* uart1 = nullptr;
  static inline int waits = 0;
  static inline void (*onWait)() = nullptr;
};

}  // namespace comm
