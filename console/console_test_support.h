// Test bed for the door console: a test machine with the fake clock and a
// small program heap, the in-memory screen, a buffer wire on COM1 and a wait
// that services the lines and runs the test's hook.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "comm/com_driver.h"
#include "comm/com_port.h"
#include "comm/multitasker.h"
#include "console/console.h"
#include "console/console_state.h"
#include "console/console_testing.h"
#include "platform/process/clock.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/screen/keyboard.h"
#include "platform/line/line_buffer.h"
#include "platform/line/line_wiring.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"

namespace console {

class ConsoleTest : public ::testing::Test {
 protected:
  static constexpr size_t kHeapSize = 16 * 1024;

  void SetUp() override {
    platform::TestMachine& m =
        machine_.emplace(platform::MachineSpec{.heapSize = kHeapSize, .fakeClock = true});
    AddConsoleResets(m);
    fakeClock = &m.TestClock();
    m.Replace(platform::SetWaitHookForTest, &TestWait);
    waits = 0;
    onWait = nullptr;
    line = &line1;
    m.Wire(1, &line1);
    comm::InitComDriver();
    StartConsole();
  }

  void TearDown() override {
    machine_.reset();
    line = nullptr;
  }

  // A caller on COM1 at 9600 bits per second; the wire starts empty.
  void ConnectCaller(bool colour, char parity = 'N') {
    ConsoleSettings& s = Settings();
    s.LocalMode = false;
    s.ColourMode = colour;
    s.PortNumber = 1;
    s.BaudRate = 9600;
    s.Parity = parity;
    s.DataBits = parity == 'N' ? 8 : 7;
    ASSERT_TRUE(InitConsole());
    ASSERT_TRUE(OpenLine(true));
    line1.TakeReceived();
  }

  // The sysop at the keyboard, no caller.
  void LocalCall(bool colour) {
    ConsoleSettings& s = Settings();
    s.LocalMode = true;
    s.ColourMode = colour;
    ASSERT_TRUE(InitConsole());
    ASSERT_TRUE(OpenLine(true));
  }

  static std::string Wire() { return line->TakeReceived(); }
  static platform::TextScreen& Screen() { return platform::LocalScreen(); }
  // The first `n` characters of a screen row.
  static std::string RowStart(int row, size_t n) { return Screen().RowText(row).substr(0, n); }

  // The caller types; the bytes reach the receive ring at the next wait.
  static void PeerTypes(const std::string& bytes) { line->PeerSend(bytes); }

  // Lets the wires move bytes, as the waits would (one byte per round).
  static void Deliver(int rounds = 64) {
    for (int i = 0; i < rounds; ++i) platform::ServiceSerialLines();
  }

  static bool TestWait(int) {
    ++waits;
    if (onWait) onWait();
    platform::ServiceSerialLines();
    return true;
  }

  static inline platform::FakeClock* fakeClock = nullptr;
  platform::BufferLine line1;
  static inline platform::BufferLine* line = nullptr;
  static inline int waits = 0;
  static inline void (*onWait)() = nullptr;

 private:
  std::optional<platform::TestMachine> machine_;
};

}  // namespace console
