/*
 * Checks the fixed byte layout of ConfigRecord and then the loading of that record from
 * CONFIGWC.BBS. The layout tests use Encode and Decode alone, while the load tests write a file,
 * run LoadConfigRecord and compare the heap's free space before and after. Configuration,
 * shared-file state, program heap and DOS object are program-wide, so the fixture sets up what a
 * load needs before each load test and clears it afterwards.
 */
#include "host/config_record.h"

#include <gtest/gtest.h>

#include "host/shared_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/fake_dos.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"

namespace host {
namespace {

TEST(ConfigRecordTest, FieldsLiveAtTheirOffsets) {
  ConfigRecord r;
  r.SetMenuDir("C:\\BBS\\MENUS\\");
  r.SetHelpDir("H\\");
  r.SetUserFileDir("U\\");
  r.SetNodeInfoDir("N\\");
  r.SetLockMethod(3);
  r.SetUserFileOpenMode(2);
  r.SetPageBufferK(10);
  r.SetComIrq(5);
  r.SetComPortNumber(4);
  r.SetNodeNumber(255);
  r.SetTextColour(14);
  r.SetClearBeforeMenu(true);
  r.SetCtsFlow(true);
  std::string bytes = r.Encode();
  ASSERT_EQ(bytes.size(), kConfigRecordSize);
  // The leading byte is the length, 0x0D for 13 characters. The literal is split because C is a
  // hex digit, so "\x0DC" would be read as one longer escape.
  EXPECT_EQ(bytes.substr(475, 14), std::string("\x0D") + "C:\\BBS\\MENUS\\");
  EXPECT_EQ(bytes.substr(543, 3), "\x02H\\");
  EXPECT_EQ(bytes.substr(815, 3), "\x02U\\");
  EXPECT_EQ(bytes.substr(883, 3), "\x02N\\");
  const std::pair<size_t, uint8_t> bytesAt[] = {{4207, 3},  {4208, 2},   {11623, 10},
                                                {11625, 5}, {11626, 4},  {11627, 255},
                                                {11628, 14}, {11695, 1}, {11696, 1}};
  // Where char is signed, the node number 255 would come back as -1, so the byte is made unsigned
  // before the comparison.
  for (auto [offset, value] : bytesAt) EXPECT_EQ(static_cast<uint8_t>(bytes[offset]), value) << offset;

  ConfigRecord back = ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(back.MenuDir(), "C:\\BBS\\MENUS\\");
  EXPECT_EQ(back.NodeInfoDir(), "N\\");
  EXPECT_EQ(back.ComPortNumber(), 4);
  EXPECT_EQ(back.NodeNumber(), 255);
  EXPECT_TRUE(back.CtsFlow());
  EXPECT_TRUE(back.ClearBeforeMenu());
}

TEST(ConfigRecordTest, DirectoryLengthByteIsTrustedOnlyUpToItsRoom) {
  ConfigRecord r;
  r.SetMenuDir(std::string(80, 'M'));  // cut on writing
  EXPECT_EQ(r.MenuDir().size(), kConfigDirLength);
  std::string bytes = r.Encode();
  // The length byte now claims 255 characters; decoding has to stop at kConfigDirLength instead of
  // running on into the fields behind it.
  bytes[kMenuDirOffset] = static_cast<char>(0xFF);  // corrupted length byte
  ConfigRecord back = ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(back.MenuDir().size(), kConfigDirLength);
}

class ConfigLoadTest : public ::testing::Test {
 protected:
  // InitSharedFiles comes before SetFileMode because the mode byte depends on whether file sharing
  // was detected.
  void SetUp() override {
    ResetConfigForTest();
    ResetSharedFilesForTest();
    InitSharedFiles();
    SetFileMode(kModeReadWriteDenyNone);
    platform::SetProgramHeap(&heap_);
  }
  // Test bodies install DOS objects that are local to them and gone by now, so the program-wide
  // pointers are cleared here.
  void TearDown() override {
    ResetConfigForTest();
    platform::SetProgramHeap(nullptr);
    platform::SetDos(nullptr);
  }
  std::string Record(uint8_t node) {
    ConfigRecord r;
    r.SetNodeNumber(node);
    return r.Encode();
  }

  platform::TempDir dir_;
  platform::Heap heap_{64 * 1024};
};

TEST_F(ConfigLoadTest, LoadsExactAndLongerFilesAndRefusesShortOnes) {
  struct Case {
    std::string bytes;
    bool loads;
  };
  const Case cases[] = {
      {Record(7), true},
      {Record(7) + "trailing bytes are never read", true},
      {Record(7).substr(0, kConfigRecordSize - 1), false},
      {"", false},
  };
  for (const Case& c : cases) {
    // A configuration that is already loaded makes LoadConfigRecord succeed without reading, so
    // without this reset the later cases would not test their own files.
    ResetConfigForTest();
    dir_.WriteFile("CONFIGWC.BBS", c.bytes);
    size_t freeBefore = heap_.TotalFree();
    EXPECT_EQ(LoadConfigRecord(), c.loads) << c.bytes.size();
    if (c.loads) {
      EXPECT_EQ(Config().NodeNumber(), 7);
      // The record size is one more than a multiple of 8, so rounding the block up adds 7 bytes.
      EXPECT_EQ(freeBefore - heap_.TotalFree(), kConfigRecordSize + 7);  // rounded to 8
    } else {
      EXPECT_EQ(heap_.TotalFree(), freeBefore) << "a failed load leaves nothing allocated";
      EXPECT_FALSE(ConfigStore().Loaded);
    }
  }
}

TEST_F(ConfigLoadTest, MissingReadOnlyOrNoMemoryFails) {
  EXPECT_FALSE(LoadConfigRecord());  // no file

  // Written in lower case and then addressed in upper case, so the test also relies on DOS names
  // ignoring case.
  dir_.WriteFile("configwc.bbs", Record(1));
  ASSERT_EQ(platform::Dos().SetAttributes("CONFIGWC.BBS", platform::kAttrReadOnly), 0);
  EXPECT_FALSE(LoadConfigRecord()) << "read/write open of a read-only file";
  ASSERT_EQ(platform::Dos().SetAttributes("CONFIGWC.BBS", 0), 0);

  // Eight bytes less than the record, so the file opens but its block cannot be allocated.
  platform::Heap small(kConfigRecordSize - 8);
  platform::SetProgramHeap(&small);
  EXPECT_FALSE(LoadConfigRecord());
  // The same file loads once the large heap is back, which shows that the earlier failures left no
  // state that blocks a later load.
  platform::SetProgramHeap(&heap_);
  EXPECT_TRUE(LoadConfigRecord());
}

TEST_F(ConfigLoadTest, ReadErrorReleasesTheBlockAndASecondLoadReadsNothing) {
  dir_.WriteFile("CONFIGWC.BBS", Record(3));
  platform::FaultyDos faulty;
  platform::SetDos(&faulty);
  // Only the first read fails, so the second LoadConfigRecord below gets through.
  faulty.FailNth(platform::DosOp::kRead, 1, platform::kDosReadFault);
  size_t freeBefore = heap_.TotalFree();
  EXPECT_FALSE(LoadConfigRecord());
  EXPECT_EQ(heap_.TotalFree(), freeBefore);

  EXPECT_TRUE(LoadConfigRecord());
  // Counting restarts after the successful load, so the zero below covers the repeated load alone.
  faulty.ResetCounts();
  EXPECT_TRUE(LoadConfigRecord());
  EXPECT_EQ(faulty.Calls(platform::DosOp::kAny), 0);
}

TEST_F(ConfigLoadTest, OpensInTheTypedFileModeInForce) {
  dir_.WriteFile("CONFIGWC.BBS", Record(3));
  struct ModeRecorder : platform::FaultyDos {
    std::vector<uint8_t> modes;
    platform::DosError Open(const std::string& name, uint8_t mode,
                            platform::DosHandle* h) override {
      modes.push_back(mode);
      return FaultyDos::Open(name, mode, h);
    }
  } dos;
  platform::SetDos(&dos);
  ASSERT_TRUE(LoadConfigRecord());
  ASSERT_EQ(dos.modes.size(), 1u);
  // SetUp chose table entry 4, which is 0x42: deny none (0x40) with read/write access (0x02).
  EXPECT_EQ(dos.modes[0], 0x42);
}

}  // namespace
}  // namespace host
