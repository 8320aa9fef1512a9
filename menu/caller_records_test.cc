// Stage 4 on node directories written by the sample writer: the database
// set-up, the caller's and the node's records, the status line, the input
// preferences, and every failure's log line.
#include "menu/caller_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_state.h"
#include "console/console_testing.h"
#include "db/db_status.h"
#include "db/engine.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/host_testing.h"
#include "host/status_line.h"
#include "menu/activity_log.h"
#include "menu/stages.h"
#include "platform/process/clock.h"
#include "platform/process/exit.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"
#include "platform/screen/text_screen.h"
#include "tools/samplebbs/sample_bbs.h"

namespace menu {
namespace {

// The fake clock and the sample writer both take this instant, so minutes written into the files
// come back exact: 45 minutes read as 2700 seconds.
constexpr platform::DosDateTime kNoon = {2026, 12, 22, 12, 0, 0, 0};

// Runs stage 4 alone on a written node directory. A test sets options_, calls WriteNode, then Run;
// what stage 1 would have loaded is put in place by WriteNode, because Run does not call
// LoadHostFiles.
class CallerRecordsTest : public ::testing::Test {
 protected:
  CallerRecordsTest() : clock_(kNoon) {
    machine_.Replace<platform::Clock*>(platform::SetClock, &clock_);
    // The tests install heaps of their own; this one comes back at the end.
    machine_.Replace(platform::SetProgramHeap, &platform::ProgramHeap());
    machine_.AddReset(ResetStartDirForTest);
    console::AddConsoleResets(machine_);
    host::AddHostFileResets(machine_);
    machine_.AddReset(host::ResetStatusLineForTest);
    machine_.AddReset(ResetCallerRecordsForTest);
    platform::LocalScreen().Reset();
    console::StartConsole();
    options_.now = kNoon;
    // Set by hand to the temporary directory, since InitStartDir is not called here.
    StartDirs().StartDir = dir_.DosName("");
  }
  // The body runs before any member is destroyed, so the tables are closed while the directory,
  // the heap and the machine's replacements still exist.
  ~CallerRecordsTest() override {
    db::CloseAllTables();
    db::ResetPageCache();
    db::ResetNetGlobals();
  }

  // Writes the node directory and loads its two host files as stage 1 would.
  void WriteNode() {
    // ASSERT_TRUE can only be used in a function returning void, so WriteNode reports a failed
    // write this way and gives no result.
    std::string error;
    ASSERT_TRUE(samplebbs::WriteSampleBbs(dir_.path(), options_, &error)) << error;
    std::string config = dir_.ReadFile("CONFIGWC.BBS");
    host::SetConfigForTest(host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(config.data())));
    host::CallerInfo info;
    info.SetLine(1, options_.callerName);
    host::SetCallerInfoForTest(info);
  }

  // Runs the stage on a heap of `heapSize`; the exit code, or -1 when it
  // returned.
  int Run(size_t heapSize = 512 * 1024) {
    // The assignment frees the heap of an earlier run, so tables must be closed before a second
    // Run, and the new heap is installed at once.
    heap_ = std::make_unique<platform::Heap>(heapSize);
    platform::SetProgramHeap(heap_.get());
    db::StartEngine();
    try {
      ReadCallerRecords();
    } catch (const platform::HaltedForTest& halted) {
      // Halt throws in tests instead of ending the process. A fatal end has code 0, so here 0
      // means the stage failed and -1 that it succeeded.
      return halted.code;
    }
    return -1;
  }

  // The whole log is compared, so an additional line fails a test as surely as a missing one.
  std::string Log() const { return dir_.ReadFile("ACTIVITY.LOG"); }
  static std::string LogLine(const std::string& message) { return "      * " + message + "\r\n"; }

  // Members are destroyed in reverse order, so the directory, declared first, goes last.
  platform::TempDir dir_;
  platform::FakeClock clock_;
  std::unique_ptr<platform::Heap> heap_;
  samplebbs::SampleBbsOptions options_;
  platform::TestMachine machine_;  // last: undone before the clock and heap go
};

// The caller is given in capitals while row 24 shows "Mary Jones", so the name on the status line
// comes from the user record and not from the caller's info file.
TEST_F(CallerRecordsTest, CallerAndNodeReadStatusLineDrawnPreferencesSet) {
  options_.callerName = "MARY JONES";  // found by the name key whatever its case
  options_.nodeNumber = 2;
  options_.userCount = 500;
  options_.entriesPerPage = 8;
  options_.minutesLeft = 45;
  WriteNode();
  ASSERT_EQ(Run(), -1) << Log();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(platform::LocalScreen().RowText(24).substr(0, 23), "Mary Jones Lakeside, LK");
  EXPECT_EQ(platform::LocalScreen().RowText(25).substr(28, 6), "Node:2");
  EXPECT_EQ(host::TimeLeft(), 45 * 60);
  // The window ends at row 23, which keeps text written through it off the two status rows, 24 and
  // 25.
  EXPECT_EQ(platform::LocalScreen().GetWindow().y2, 23);
  // Mary Jones: screen length 25, hot keys off, a new line after prompts.
  EXPECT_EQ(CallerScreenLength(), 25);
  EXPECT_FALSE(console::State().HotKeys);
  EXPECT_FALSE(console::State().ErasePrompt);
  EXPECT_TRUE(CallerRecords().DbReady);
}

// Each case breaks one thing, either through the writer's options or by editing the files
// afterwards, and expects exit code 0, exactly one log line and no status line.
TEST_F(CallerRecordsTest, FailuresEndInTheirLogLine) {
  using Options = void (*)(samplebbs::SampleBbsOptions&);
  using Edit = void (*)(platform::TempDir&);
  struct Case {
    const char* what;
    Options options;  // before the directory is written
    Edit edit;        // of the written files
    std::string message;
  };
  // Index pages start after the header row: page sizes for key lengths 23
  // and 7.
  constexpr size_t kIndexRow = (6 + 62 * (23 + 9)) + (6 + 62 * (7 + 9));
  // kIndexRow is (6 + 62 * 32) + (6 + 62 * 16) = 1990 + 998 = 2988, the offset of the first index
  // page.
  const std::vector<Case> cases = {
      {"caller not in the user file",
       [](samplebbs::SampleBbsOptions& o) { o.callerName = "Nobody Known"; }, nullptr,
       "Lanthorn ERROR: Could not read Nobody Known's user record"},
      {"no user file", [](samplebbs::SampleBbsOptions& o) { o.writeUserFile = false; }, nullptr,
       "Lanthorn ERROR: Could not read John Smith's user record"},
      {"user file header damaged", nullptr,
       [](platform::TempDir& d) {
         std::string bytes = d.ReadFile("DATA/USERFILE.DAT");
         bytes[16] = 9;  // index count
         d.WriteFile("DATA/USERFILE.DAT", bytes);
       },
       "Lanthorn ERROR: Could not read John Smith's user record"},
      {"index pages damaged", nullptr,
       [](platform::TempDir& d) {
         std::string bytes = d.ReadFile("DATA/USERFILE.IX");
         // Bytes before offset 2988 stay as written, so the header row is intact and only the
         // pages behind it are unreadable.
         for (size_t i = kIndexRow; i < bytes.size(); ++i) bytes[i] = '\xFF';
         d.WriteFile("DATA/USERFILE.IX", bytes);
       },
       "Lanthorn ERROR: Could not read John Smith's user record"},
      {"no NODEINFO.DAT", [](samplebbs::SampleBbsOptions& o) { o.writeNodeInfo = false; }, nullptr,
       "Lanthorn ERROR: Could not read Node 1's info record"},
      {"no record for this node", [](samplebbs::SampleBbsOptions& o) { o.nodeRecords = 1; },
       nullptr, "Lanthorn ERROR: Could not read Node 1's info record"},
      {"NODEINFO.DAT cut inside this node's record", nullptr,
       [](platform::TempDir& d) {
         // Keeps 272 bytes: the file ends 100 bytes after offset 172, inside the record of node 1,
         // so the record is begun but not complete.
         d.WriteFile("NODEINFO.DAT", d.ReadFile("NODEINFO.DAT").substr(0, 172 + 100));
       },
       "Lanthorn ERROR: Could not read Node 1's info record"},
      {"networked log-on without a station",
       [](samplebbs::SampleBbsOptions& o) {
         // Lock method 2 asks for the networked log-on, and the node number serves as the station
         // number, so node 0 leaves it without one.
         o.lockMethod = 2;
         o.nodeNumber = 0;
       },
       nullptr, "Lanthorn ERROR: Error loging on the network as node 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so state left by the previous case is cleared by hand. The
    // tables are closed first, before Run frees the heap they were opened on.
    db::CloseAllTables();
    db::ResetPageCache();
    ResetCallerRecordsForTest();
    host::ResetStatusLineForTest();
    platform::LocalScreen().Reset();
    options_ = samplebbs::SampleBbsOptions{};
    // The fresh options have lost the fixture's time, so it is set again.
    options_.now = kNoon;
    if (c.options) c.options(options_);
    WriteNode();
    if (c.edit) c.edit(dir_);
    // The directory is reused from case to case, and a file written by an earlier one would still
    // be found; a case that wants none removes it.
    if (!options_.writeNodeInfo) std::remove(dir_.Linux("NODEINFO.DAT").c_str());
    if (!options_.writeUserFile) std::remove(dir_.Linux("DATA/USERFILE.DAT").c_str());
    // Emptied so that the comparison sees this case's line alone.
    dir_.WriteFile("ACTIVITY.LOG", "");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Log(), LogLine(c.message));
    EXPECT_EQ(platform::LocalScreen().RowText(24), std::string(80, ' ')) << "no status line";
  }
}

// The first half calls SetUpDatabase directly to look at the budget; the second goes through Run
// to see the failure logged.
TEST_F(CallerRecordsTest, PageBufferBudget) {
  options_.pageBufferK = 10;
  WriteNode();
  heap_ = std::make_unique<platform::Heap>(512 * 1024);
  platform::SetProgramHeap(heap_.get());
  db::StartEngine();
  ASSERT_TRUE(SetUpDatabase()) << CallerRecords().DbInitError;
  EXPECT_EQ(CallerRecords().PageBuffers, 12);
  EXPECT_TRUE(db::SingleUser()) << "lock method 0: no networked log-on";

  // More kilobytes than the largest free block.
  db::ResetPageCache();
  // 200 kilobytes are 204800 bytes, and the whole heap given to Run is 150 * 1024 = 153600, so the
  // request fails even before the base bytes are added.
  options_.pageBufferK = 200;
  WriteNode();
  dir_.WriteFile("ACTIVITY.LOG", "");
  EXPECT_EQ(Run(150 * 1024), 0);
  EXPECT_EQ(Log(), LogLine("Lanthorn ERROR: Not enough memory to access data bases"));
}

// Counterpart of the single-user case: lock method 2 with a valid node logs on, and the log-off
// must be tied to the program's end.
TEST_F(CallerRecordsTest, NetworkedLogOnRegistersTheLogOff) {
  options_.lockMethod = 2;
  options_.nodeNumber = 3;
  WriteNode();
  ASSERT_EQ(Run(), -1) << Log();
  EXPECT_TRUE(db::NetworkActive());
  EXPECT_EQ(db::StationNumber(), 3);
  EXPECT_TRUE(db::NetGlobals().HandlerInstalled);
  // Every end of the program runs the log-off: the handler goes again.
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  // Halt runs the registered shutdown actions before it throws, so their effect can be checked
  // here.
  EXPECT_FALSE(db::NetGlobals().HandlerInstalled);
}

}  // namespace
}  // namespace menu
