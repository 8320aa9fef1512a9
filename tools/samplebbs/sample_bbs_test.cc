// The sample node directory as the program and the host read it: the keys
// of every user found through the engine, the end of time across midnight,
// the drop file of each kind of call.
#include "tools/samplebbs/sample_bbs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/db_status.h"
#include "db/engine.h"
#include "db/key_search.h"
#include "db/page_cache.h"
#include "db/record_read.h"
#include "db/table.h"
#include "host/config_record.h"
#include "host/node_record.h"
#include "platform/dos/dos.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "toolkit/dates.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"

namespace samplebbs {
namespace {

// Splits at each CR LF and keeps empty lines. Text after the last CR LF is dropped: "A", CR LF,
// "B" gives only "A", so the number of lines is the number of line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  return lines;
}

// Each record's keys are built again from the stored bytes and must lead back through the index,
// so the written indexes and BuildUserKey have to agree for all 300 users.
TEST(SampleBbsTest, EveryUserFoundByBothKeys) {
  platform::TempDir dir('C');
  SampleBbsOptions o;
  o.userCount = 300;
  // Small pages make the name index three levels deep for 300 users, so the searches pass through
  // inner pages and not just one root.
  o.entriesPerPage = 8;
  SampleBbsResult result;
  std::string error;
  ASSERT_TRUE(WriteSampleBbs(dir.path(), o, &error, &result)) << error;
  EXPECT_EQ(result.users, 300);
  EXPECT_EQ(result.nameIndexLevels, 3);

  platform::TestMachine machine(platform::MachineSpec{.heapSize = 512 * 1024});
  platform::Heap& heap = machine.ProgramHeap();
  db::StartEngine();
  db::AllocatePageBuffers(static_cast<int32_t>(heap.TotalFree()) - 20 * db::kPageBufferHeapBytes);
  db::Table* table = nullptr;
  ASSERT_TRUE(db::OpenTableFiles(table, "C:\\DATA\\USERFILE", platform::kAccessRead | platform::kShareDenyNone));
  uint8_t record[userdb::kUserRecordSize];
  for (int32_t n = 1; n <= result.users; ++n) {
    ASSERT_TRUE(db::ReadRecord(*table, n, record));
    std::string key;
    int32_t found = 0;
    userdb::BuildUserKey(key, record, userdb::kNameKey);
    ASSERT_TRUE(db::LocateKey(*table, userdb::kNameKey, &found, key)) << n;
    EXPECT_EQ(found, n);
    userdb::BuildUserKey(key, record, userdb::kSecurityKey);
    ASSERT_TRUE(db::LocateKey(*table, userdb::kSecurityKey, &found, key)) << n;
    // The security key holds the level and only five packed bytes of the name: 40 bits, six
    // characters and part of a seventh. Users of one level can share it, and the search then stops
    // at an earlier record than n.
    EXPECT_LE(found, n) << "equal security keys: the lowest record number first";
  }
  db::CloseTableFiles(table);
  db::ResetPageCache();
}

TEST(SampleBbsTest, EndOfTimeCarriesIntoTheDate) {
  struct Case {
    platform::DosDateTime now;
    int minutes;
    int year, month, day;
    uint32_t seconds;
  };
  // 23:50 plus 30 minutes is 24:20, which becomes 1200 seconds into the next year's first day.
  // 00:00:30 less one minute is 30 seconds before midnight, 86370 seconds into 28 February, as
  // 2026 is no leap year. The last case stays within its day at 46800.
  const std::vector<Case> cases = {
      {{2026, 12, 31, 23, 50, 0, 0}, 30, 2027, 1, 1, 20 * 60},
      {{2026, 3, 1, 0, 0, 30, 0}, -1, 2026, 2, 28, 86400 - 30},
      {{2026, 6, 1, 12, 0, 0, 0}, 60, 2026, 6, 1, 13 * 3600},
  };
  for (const Case& c : cases) {
    platform::TempDir dir('C');
    SampleBbsOptions o;
    o.now = c.now;
    o.minutesLeft = c.minutes;
    o.nodeNumber = 2;
    o.writeUserFile = false;
    o.writeMenus = false;
    std::string error;
    ASSERT_TRUE(WriteSampleBbs(dir.path(), o, &error)) << error;
    std::string bytes = dir.ReadFile("NODEINFO.DAT");
    // Records lie at node number times record size, with one record ahead of node 1, so node 2
    // makes a file of three and starts two records in.
    ASSERT_EQ(bytes.size(), 3 * host::kNodeRecordSize);
    host::NodeRecord node =
        host::DecodeNodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * host::kNodeRecordSize);
    EXPECT_EQ(node.Node, 2);
    EXPECT_EQ(node.EndOfTimeDate, toolkit::DateToDayNumber(c.year, c.month, c.day));
    EXPECT_EQ(node.EndOfTimeSeconds, c.seconds);
  }
}

// The node record's speed index follows the call's speed, as the status
// line reads it; an explicit index still wins.
TEST(SampleBbsTest, NodeSpeedFollowsThePortSpeed) {
  struct Case {
    uint16_t speed;
    std::optional<int8_t> given;
    int8_t index;
  };
  // Without a given index the speed decides: 110 gets 0 just as 300 does, and 65535, the top of
  // the 16-bit field, gets 7. The last row pairs 2400, which alone gives 2, with an explicit 9.
  const Case cases[] = {{19200, std::nullopt, 5}, {2400, std::nullopt, 2},
                        {300, std::nullopt, 0},   {110, std::nullopt, 0},
                        {14400, std::nullopt, 4}, {57600, std::nullopt, 6},
                        {65535, std::nullopt, 7}, {2400, int8_t{9}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    platform::TempDir dir('C');
    SampleBbsOptions o;
    o.portSpeed = c.speed;
    o.baudIndex = c.given;
    o.writeUserFile = false;
    o.writeMenus = false;
    std::string error;
    ASSERT_TRUE(WriteSampleBbs(dir.path(), o, &error)) << error;
    std::string bytes = dir.ReadFile("NODEINFO.DAT");
    ASSERT_EQ(bytes.size(), 2 * host::kNodeRecordSize);
    host::NodeRecord node =
        host::DecodeNodeRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + host::kNodeRecordSize);
    EXPECT_EQ(node.BaudIndex, c.index);
  }
}

TEST(SampleBbsTest, DropFileAndConfiguration) {
  SampleBbsOptions o;
  o.local = false;
  o.colour = true;
  o.mnp = true;
  o.portSpeed = 38400;
  o.callerName = "Mary Jones";
  // Indexes count from 0, so lines[27] is the 28th line of the drop file. A remote call shows its
  // port speed there and again in lines[30].
  std::vector<std::string> lines = Lines(CallInfoText(o));
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[0], "Mary Jones");
  EXPECT_EQ(lines[5], "COLOR");
  EXPECT_EQ(lines[26], "8N1");
  EXPECT_EQ(lines[27], "38400");
  EXPECT_EQ(lines[30], "38400");
  EXPECT_EQ(lines[32], "MNP/ARQ CONNECTION");
  // The same options turned into a local call: LOCAL takes the place of the speed in lines[27],
  // and seven data bits bring even parity with them, 7E1 against 8N1.
  o.local = true;
  o.colour = false;
  o.dataBits = 7;
  lines = Lines(CallInfoText(o));
  EXPECT_EQ(lines[5], "MONO");
  EXPECT_EQ(lines[26], "7E1");
  EXPECT_EQ(lines[27], "LOCAL");

  platform::TempDir dir('C');
  // The files go to a directory on C while the paths in the configuration must carry this letter,
  // so they have to come from the option and not from where the files are written.
  o.drive = 'N';
  o.nodeNumber = 7;
  o.lockMethod = 2;
  std::string error;
  ASSERT_TRUE(WriteSampleBbs(dir.path(), o, &error)) << error;
  std::string config = dir.ReadFile("CONFIGWC.BBS");
  ASSERT_EQ(config.size(), host::kConfigRecordSize);
  host::ConfigRecord c = host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(config.data()));
  EXPECT_EQ(c.MenuDir(), "N:\\MENUS\\");
  EXPECT_EQ(c.UserFileDir(), "N:\\DATA\\");
  EXPECT_EQ(c.NodeInfoDir(), "N:\\");
  EXPECT_EQ(c.NodeNumber(), 7);
  EXPECT_EQ(c.LockMethod(), 2);
  // Menus: the command line first; the last line, the prompt, has no line end.
  std::string menu = dir.ReadFile("MENUS/Lanthorn.SCR");
  EXPECT_EQ(menu.substr(0, menu.find("\r\n")), o.commands);
  EXPECT_NE(menu.substr(menu.size() - 2), "\r\n");
  EXPECT_EQ(dir.ReadFile("ACTIVITY.LOG"), "");
}

}  // namespace
}  // namespace samplebbs
