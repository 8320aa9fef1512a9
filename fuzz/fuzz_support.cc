/*
 * Cuts fuzz input into parts and runs one simulated machine for each input, with a caller who
 * types whenever the program waits. SetCallerKeys stores the keys in the shared g_feed and
 * installs FeedWait as the wait hook, which from then on drives the line, the clock and the serial
 * service. The clock and line it is given must outlive the feed, which ClearCallerKeys or the end
 * of the Machine drops.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <utility>

#include "comm/com_driver.h"
#include "comm/com_port.h"
#include "comm/multitasker.h"
#include "console/ansi_interpreter.h"
#include "console/console.h"
#include "console/console_testing.h"
#include "platform/dos/bytes.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/screen/keyboard.h"
#include "platform/line/line_wiring.h"
#include "toolkit/crt.h"

namespace fuzz {
namespace {

constexpr size_t kLengthBytes = 2;
constexpr uint64_t kWaitStepMs = 250;

struct KeyFeed {
  std::string keys;
  size_t next = 0;
  std::string fallback;
  size_t nextFallback = 0;
  platform::FakeClock* clock = nullptr;
  platform::BufferLine* line = nullptr;
  long waits = 0;
  long maxWaits = 0;
};
KeyFeed g_feed;

bool FeedWait(int) {
  KeyFeed& f = g_feed;
  if (++f.waits > f.maxWaits) __builtin_trap();  // the door never stopped waiting
  // A new key is sent only once the line has taken the last one. With keys "AB" and fallback "C"
  // the caller sends A, B, C, C and so on; with no fallback it sends zero bytes.
  if (f.line != nullptr && f.line->PendingToUart() == 0) {
    char key = 0;
    if (f.next < f.keys.size()) {
      key = f.keys[f.next++];
    } else if (!f.fallback.empty()) {
      key = f.fallback[f.nextFallback++ % f.fallback.size()];
    }
    f.line->PeerSend(std::string(1, key));
  }
  // Time moves on even when no key was sent, so timeouts can still expire.
  if (f.clock != nullptr) f.clock->AdvanceMs(kWaitStepMs);
  platform::ServiceSerialLines();
  return true;
}

}  // namespace

std::string InputParts::Part() {
  // A single byte left over cannot hold a length, so it is dropped and the input counts as used
  // up.
  if (pos_ + kLengthBytes > size_) {
    pos_ = size_;
    return {};
  }
  size_t length = platform::GetU16(data_ + pos_);
  pos_ += kLengthBytes;
  if (length > size_ - pos_) length = size_ - pos_;
  std::string part(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length;
  return part;
}

uint8_t InputParts::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

std::string InputParts::Rest() {
  std::string rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return rest;
}

std::string EncodePart(const std::string& bytes) {
  uint8_t length[kLengthBytes];
  // The length field has 16 bits, so a part must not exceed 65535 bytes.
  platform::PutU16(length, static_cast<uint16_t>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(length), kLengthBytes) + bytes;
}

platform::TempDir& FuzzDir() {
  // Never deleted, so the directory object stays usable until the process ends.
  static platform::TempDir* dir = [] {
    setenv("LANTHORN_SCREEN", "none", 1);
    return new platform::TempDir('C');
  }();
  return *dir;
}

Machine::Machine(size_t heapBytes)
    : machine_(platform::MachineSpec{.heapSize = heapBytes, .fakeClock = true}) {
  FuzzDir();
  machine_.AddReset(platform::ResetTerminationForTest);
  machine_.AddReset(platform::ResetLocalKeyboardForTest);
  console::AddConsoleResets(machine_);
  for (int com = 1; com <= 4; ++com) machine_.Wire(com, &lines_[com - 1]);
  comm::InitComDriver();
  console::StartConsole();
}

// The feed may point to this machine's clock and lines, so it is cleared before the members are
// destroyed.
Machine::~Machine() { ClearCallerKeys(); }

void SetCallerKeys(std::string keys, std::string fallback, platform::FakeClock* clock,
                   platform::BufferLine* line, long maxWaits) {
  // The feed is filled before the hook is installed, since the first wait already reads it.
  g_feed = KeyFeed{std::move(keys), 0, std::move(fallback), 0, clock, line, 0, maxWaits};
  platform::SetWaitHookForTest(&FeedWait);
}

void ClearCallerKeys() {
  platform::SetWaitHookForTest(nullptr);
  g_feed = KeyFeed{};
}

std::vector<platform::Cell> StatusCells(const platform::TextScreen& screen) {
  std::vector<platform::Cell> cells;
  for (int row = 24; row <= platform::kScreenRows; ++row)
    for (int column = 1; column <= platform::kScreenColumns; ++column)
      cells.push_back(screen.At(row, column));
  return cells;
}

}  // namespace fuzz
