// The shell of our own: its answers to the station and server queries, its
// physical record locks (the DOS record locks of the open file), and the
// LANTHORN_STATION values it takes.
#include "platform/netshell/netshell.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/test_dir.h"

namespace platform {
namespace {

constexpr uint8_t kShared = kAccessReadWrite | kShareDenyNone;

TEST(StationShellTest, EveryStationQueryAnswersTheStation) {
  StationShell shell(42);
  uint8_t number = 0;
  EXPECT_TRUE(shell.ConnectionNumber(&number));
  EXPECT_EQ(number, 42);
  uint16_t word = 0;
  EXPECT_TRUE(shell.Int38Station(&word));
  EXPECT_EQ(word, 41);  // numbered from 0
  uint8_t al = 0;
  EXPECT_TRUE(shell.Int7FStation(&al));
  EXPECT_EQ(al, 41);

  uint8_t reply[kServerInfoReplyBytes] = {};
  reply[0] = 128;
  EXPECT_EQ(shell.FileServerInformation(reply), 0);
  EXPECT_EQ(reply[0], 128);  // the length word stays
  EXPECT_EQ(reply[52], 0x00);  // 250 connections, high byte first
  EXPECT_EQ(reply[53], 0xFA);

  shell.SetErrorMode(0);
  EXPECT_TRUE(shell.SetShareableAttribute("C:\\DATA\\USERFILE.DIA"));
}

TEST(StationShellTest, PhysicalRecordsAreTheOpenFilesRecordLocks) {
  TempDir dir;
  dir.WriteFile("SHARED.DAT", std::string(100, 'a'));
  DosServices& dos = Dos();
  DosHandle first = -1, second = -1;
  ASSERT_EQ(dos.Open("SHARED.DAT", kShared, &first), kDosOk);
  ASSERT_EQ(dos.Open("SHARED.DAT", kShared, &second), kDosOk);
  StationShell shell(3);

  EXPECT_EQ(shell.LogPhysicalRecord(first, 10, 5), kNetOk);
  EXPECT_EQ(shell.LogPhysicalRecord(second, 14, 1), kNetRecordFailed);  // never waits
  EXPECT_EQ(dos.LockRegion(second, 12, 1), kDosLockViolation);         // one kind of lock
  char buffer[4];
  uint16_t got = 0;
  ASSERT_EQ(dos.Seek(second, 11, kSeekSet, nullptr), kDosOk);
  EXPECT_EQ(dos.Read(second, buffer, 2, &got), kDosLockViolation);
  EXPECT_EQ(shell.LogPhysicalRecord(second, 15, 5), kNetOk);  // next to it

  EXPECT_EQ(shell.ClearPhysicalRecord(second, 10, 5), kNetRecordFailed);  // not its lock
  EXPECT_EQ(shell.ClearPhysicalRecord(first, 10, 5), kNetOk);
  EXPECT_EQ(shell.LogPhysicalRecord(second, 10, 5), kNetOk);
  EXPECT_EQ(shell.ClearPhysicalRecord(first, 10, 5), kNetRecordFailed);  // gone already
  dos.Close(first);
  dos.Close(second);
}

TEST(StationSettingTest, OnlyAStationNumberMakesAShell) {
  struct Case {
    const char* value;
    bool set;
    uint8_t station;
  };
  const Case cases[] = {
      {nullptr, false, 0}, {"1", true, 1},     {"250", true, 250},  {"007", true, 7},
      {"0", true, 0},      {"251", true, 0},   {"", true, 0},       {"junk", true, 0},
      {"7x", true, 0},     {" 7", true, 0},    {"-1", true, 0},     {"+7", true, 0},
      {"4294967303", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    StationSetting s = ParseStationSetting(c.value);
    EXPECT_EQ(s.set, c.set);
    EXPECT_EQ(s.station, c.station);
    EXPECT_EQ(s.Usable(), c.station != 0);
    EXPECT_EQ(s.value, c.value ? c.value : "");
  }
}

}  // namespace
}  // namespace platform
