/*
 * Checks the byte layout of a node record and the reading of single records from NODEINFO.DAT. The
 * fixture writes three records whose bytes tell which node they belong to, so a read from a wrong
 * offset shows in the buffer. The file tests also check that ReadNode leaves the file closed and
 * can work while another handle has it open.
 */
#include "host/node_file.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/fake_dos.h"
#include "platform/dos/test_dir.h"

namespace host {
namespace {

TEST(NodeRecordTest, FieldsRoundTripAtTheirOffsets) {
  NodeRecord r;
  r.Node = 5;
  r.BaudIndex = -2;
  r.EndOfTimeDate = 157000;
  r.EndOfTimeSeconds = 86399;
  r.Lptr = 1;
  r.Page = 2;
  r.Bell = 3;
  r.Kybd = 4;
  r.DosNext = 5;
  uint8_t bytes[kNodeRecordSize];
  // A filler that no field value produces shows which bytes EncodeNodeRecord leaves alone.
  for (size_t i = 0; i < kNodeRecordSize; ++i) bytes[i] = 0xEE;
  EncodeNodeRecord(r, bytes);
  EXPECT_EQ(bytes[0], 5);
  // -2 as a signed byte is 0xFE in two's complement.
  EXPECT_EQ(bytes[134], 0xFE);
  // Little-endian, low byte first: 157000 is 0x026548, stored as 48 65 02. The fourth byte is zero
  // and is not checked here.
  EXPECT_EQ(bytes[143] | bytes[144] << 8 | bytes[145] << 16, 157000);
  EXPECT_EQ(bytes[147] | bytes[148] << 8 | bytes[149] << 16, 86399);
  EXPECT_EQ(bytes[156], 1);
  EXPECT_EQ(bytes[159], 4);
  EXPECT_EQ(bytes[163], 5);
  EXPECT_EQ(bytes[1], 0xEE) << "bytes not listed stay as they were";
  EXPECT_EQ(bytes[160], 0xEE);

  NodeRecord back = DecodeNodeRecord(bytes);
  EXPECT_EQ(back.BaudIndex, -2);
  EXPECT_EQ(back.EndOfTimeDate, 157000);
  EXPECT_EQ(back.EndOfTimeSeconds, 86399u);
  EXPECT_EQ(back.DosNext, 5);
}

class NodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedFilesForTest();
    InitSharedFiles();
    dir_.MakeDir("NODES");
    std::string records;
    for (int n = 0; n < 3; ++n) {
      // Record 1 is the byte 1 followed by 171 times 'B'; the first byte then stands for the node
      // number.
      std::string record(kNodeRecordSize, static_cast<char>('A' + n));
      record[0] = static_cast<char>(n);
      records += record;
    }
    dir_.WriteFile("NODES/NODEINFO.DAT", records);
  }
  void TearDown() override { platform::SetDos(nullptr); }
  platform::TempDir dir_;
};

TEST_F(NodeFileTest, ReadsTheRecordOfTheNodeAndClosesTheFile) {
  platform::FaultyDos dos;
  platform::SetDos(&dos);
  NodeFile file(dir_.DosName("NODES\\"));
  ASSERT_TRUE(file.ReadNode(1));
  EXPECT_EQ(file.Record()[0], 1);
  EXPECT_EQ(file.Record()[1], 'B');
  EXPECT_EQ(file.Record()[kNodeRecordSize - 1], 'B');
  EXPECT_EQ(file.File().OpenMode(), 0x40);
  EXPECT_FALSE(file.File().IsOpen());
  EXPECT_EQ(dos.Calls(platform::DosOp::kClose), 1);
}

TEST_F(NodeFileTest, NoRecordForTheNodeOrNoFileFails) {
  NodeFile file(dir_.DosName("NODES\\"));
  // Records 0 to 2 fill 516 bytes, so record 3 would start exactly at the end of the file.
  EXPECT_FALSE(file.ReadNode(3));
  EXPECT_FALSE(file.File().IsOpen());
  NodeFile none(dir_.DosName("ELSEWHERE\\"));
  EXPECT_FALSE(none.ReadNode(0));
}

TEST_F(NodeFileTest, ReadsBesideAnotherNodeThatHoldsTheFileOpen) {
  platform::DosHandle other = -1;
  // 0x42 is read/write with deny none, so this handle does not shut out the read-only, deny-none
  // open that ReadNode makes.
  ASSERT_EQ(platform::Dos().Open(dir_.DosName("NODES\\NODEINFO.DAT"), 0x42, &other), 0);
  NodeFile file(dir_.DosName("NODES\\"));
  EXPECT_TRUE(file.ReadNode(2));
  EXPECT_EQ(file.Record()[5], 'C');
  platform::Dos().Close(other);
}

}  // namespace
}  // namespace host
