/*
 * Checks loading, cutting and failure handling of the drop file against real files in a temporary
 * directory, with a small private heap whose free total reveals a leaked block. The fixture clears
 * the shared state around each test, since a load that finds it filled returns at once without
 * reading. The slot test needs neither files nor heap and encodes and decodes directly.
 */
#include "host/caller_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos/fake_dos.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"

namespace host {
namespace {

class CallerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCallerInfoForTest();
    platform::SetProgramHeap(&heap_);
  }
  void TearDown() override {
    // Comes before the heap is removed, because the reset returns the block to the current program
    // heap.
    ResetCallerInfoForTest();
    platform::SetProgramHeap(nullptr);
    platform::SetDos(nullptr);
  }
  // Numbered lines with DOS line ends, both bounds included; each text names its own line, so a
  // shifted line would show.
  static std::string Lines(int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n) text += "line " + std::to_string(n) + "\r\n";
    return text;
  }

  platform::TempDir dir_;
  platform::Heap heap_{16 * 1024};
};

TEST_F(CallerInfoTest, KeepsThirtySixLinesCutToEighty) {
  std::string longLine(100, 'x');
  dir_.WriteFile("CALLINFO.BBS", longLine + "\r\n" + Lines(2, 40));
  ASSERT_TRUE(LoadCallerInfo());
  EXPECT_EQ(Callers().Line(1), std::string(80, 'x'));
  EXPECT_EQ(Callers().Line(2), "line 2") << "the rest of a long line is skipped";
  EXPECT_EQ(Callers().Line(36), "line 36");
  EXPECT_EQ(Callers().Line(0), "");
  EXPECT_EQ(Callers().Line(37), "");
}

TEST_F(CallerInfoTest, ShortFilesAndEndOfFileMarkLeaveEmptyLines) {
  const std::pair<std::string, int> cases[] = {
      {Lines(1, 20), 20},
      {Lines(1, 10) + "\x1A" + Lines(11, 36), 10},
      {Lines(1, 5).substr(0, Lines(1, 5).size() - 2), 5},  // no final line end
  };
  for (const auto& [text, last] : cases) {
    // Without this the second case would still see the first case's lines.
    ResetCallerInfoForTest();
    dir_.WriteFile("callinfo.bbs", text);
    ASSERT_TRUE(LoadCallerInfo());
    EXPECT_EQ(Callers().Line(last), "line " + std::to_string(last));
    for (int n = last + 1; n <= kCallerInfoLines; ++n) EXPECT_EQ(Callers().Line(n), "") << n;
  }
}

TEST_F(CallerInfoTest, FailuresLeaveNothingAllocated) {
  size_t freeBefore = heap_.TotalFree();
  EXPECT_FALSE(LoadCallerInfo());  // missing

  dir_.WriteFile("CALLINFO.BBS", Lines(1, 36));
  platform::FaultyDos faulty;
  platform::SetDos(&faulty);
  // Fails the first read, after the block has been allocated, so the free total below proves that
  // the error path returns it.
  faulty.FailNth(platform::DosOp::kRead, 1, platform::kDosReadFault);
  EXPECT_FALSE(LoadCallerInfo());
  EXPECT_EQ(heap_.TotalFree(), freeBefore);

  // Eight bytes short of the block, so the load gives up before it opens the file.
  platform::Heap small(kCallerInfoBlockSize - 8);
  platform::SetProgramHeap(&small);
  EXPECT_FALSE(LoadCallerInfo());
  platform::SetProgramHeap(&heap_);
  // The faulty DOS is still installed, but its single failure is used up.
  EXPECT_TRUE(LoadCallerInfo());
  EXPECT_EQ(Callers().Line(31), "line 31");
}

TEST_F(CallerInfoTest, ADeviceIsAFileThatCannotBeRead) {
  // Linked to /dev/zero the drop file would be one endless line.
  ASSERT_EQ(symlink("/dev/zero", dir_.Linux("CALLINFO.BBS").c_str()), 0);
  size_t freeBefore = heap_.TotalFree();
  EXPECT_FALSE(LoadCallerInfo());
  EXPECT_EQ(heap_.TotalFree(), freeBefore);
}

TEST(CallerInfoSlotsTest, SlotsRoundTrip) {
  CallerInfo info;
  info.SetLine(1, "John Smith");
  info.SetLine(36, std::string(90, 'z'));
  uint8_t block[kCallerInfoBlockSize] = {};
  info.EncodeSlots(block);
  EXPECT_EQ(block[0], 10);
  EXPECT_EQ(block[35 * kCallerInfoSlotSize], 80);
  CallerInfo back = CallerInfo::DecodeSlots(block);
  EXPECT_EQ(back.Line(1), "John Smith");
  EXPECT_EQ(back.Line(36), std::string(80, 'z'));
}

}  // namespace
}  // namespace host
