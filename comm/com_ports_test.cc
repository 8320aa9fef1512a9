// The driver's port accesses over a whole call's output, reads with the
// values they gave, pinned: whatever changes in the model below the
// driver, what the driver reads and writes at its ports and in what order
// stays as it is.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/com_test_support.h"

namespace comm {
namespace {

using platform::PortAccessRecord;

// FNV-1a over every access.
uint64_t Digest(const std::vector<PortAccessRecord>& log) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (const PortAccessRecord& a : log) {
    mix(static_cast<uint8_t>(a.port));
    mix(static_cast<uint8_t>(a.port >> 8));
    mix(a.value);
    mix(a.write ? 1 : 0);
  }
  return h;
}

// What the caller's side does at each wait: reads what it holds, and at
// set waits types keys or drops and raises CTS.
int g_waits = 0;
platform::BufferLine* g_line = nullptr;
void CallerAtWait() {
  ++g_waits;
  g_line->PeerRead();
  if (g_waits == 3) g_line->PeerSend("key");
  if (g_waits == 5) g_line->SetModemLines(platform::kLinesConnected & ~platform::kLineCts);
  if (g_waits == 7) g_line->SetModemLines(platform::kLinesConnected);
}

TEST_F(ComTest, OutputOfACallReadsAndWritesThePortsInAFixedSequence) {
  g_waits = 0;
  g_line = &line1;
  line1.SetTransmitCapacity(64);  // the wire takes 64 bytes between waits
  std::string listing;
  for (int i = 0; listing.size() < 1500; ++i)
    listing += "Line " + std::to_string(i) + " of the listing\xff\xcd\r\n";

  std::vector<PortAccessRecord> log;
  platform::RecordPortAccesses(&log);
  ASSERT_TRUE(OpenPort(1, 19200));
  ASSERT_TRUE(ComSetCtsFlow(1, 1));
  onWait = CallerAtWait;
  for (char c : listing)
    while (!ComPutChar(1, static_cast<uint8_t>(c))) platform::WaitForEvents(1);
  for (int i = 0; i < 100 && ComTxCount(1) > 0; ++i) platform::WaitForEvents(1);
  const std::string keys = ReadAll();
  const uint8_t modemStatus = ComModemStatus(1);
  ComClose(1, false);
  platform::RecordPortAccesses(nullptr);
  onWait = nullptr;

  EXPECT_EQ(line1.TakeReceived(), listing);
  EXPECT_EQ(keys, "key");
  EXPECT_EQ(modemStatus & (kMsrCts | kMsrCarrier), kMsrCts | kMsrCarrier);
  EXPECT_GT(g_waits, 7);

  // A byte sent while the transmitter is idle: THR written, the
  // THR-empty interrupt identified, nothing more pending, end of interrupt.
  const std::vector<PortAccessRecord> oneByte = {
      {0x3F8, 'L', true}, {0x3FA, 0x02, false}, {0x3FA, 0x01, false}, {0x20, 0x20, true}};
  auto at = std::search(log.begin(), log.end(), oneByte.begin(), oneByte.end());
  EXPECT_NE(at, log.end());
  // The whole sequence as the driver made it when this test was written.
  EXPECT_EQ(log.size(), 3310u);
  EXPECT_EQ(Digest(log), 349819276997107508u);
}

}  // namespace
}  // namespace comm
