// The caller's records, the status line and the watchdogs end to end: the
// real door on node directories written by the sample writer, the caller on
// a PTY (the e2e harness) or the sysop at a real terminal (tmux).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e_records/helper_process.h"
#include "tests/terminal/terminal_driver.h"
#include "tools/samplebbs/sample_bbs.h"

namespace {

constexpr const char* kBanner = "Lanthorn v1.00s\r\nPlease stand by...";
constexpr int kLockedOutMs = 60000;  // 100 retries of 100 ms, with room to spare

// Tests compare the whole log with this, so a pass also shows that the door logged one line and no
// more.
std::string LogLine(const std::string& message) { return "      * " + message + "\r\n"; }

// Tests change options_ first, then call WriteNode, then start the door. Members are destroyed in
// reverse order, so holder_ kills a helper still running before dir_ goes.
class RecordsE2eTest : public ::testing::Test {
 protected:
  RecordsE2eTest() {
    options_.drive = dir_.Drive();
    options_.local = false;  // on the line unless a test says otherwise
  }

  void WriteNode() {
    std::string error;
    ASSERT_TRUE(samplebbs::WriteSampleBbs(dir_.Path(), options_, &error, &written_)) << error;
  }

  std::string Log() const { return dir_.Read("ACTIVITY.LOG"); }

  // The host stand-in holding USERFILE exclusively, as another node
  // changing it would.
  void HoldUserTable() {
    // The stand-in finds the node directory through the same drive.
    setenv((std::string("LANTHORN_DRIVE_") + dir_.Drive()).c_str(), dir_.Path().c_str(), 1);
    // The helper inherits this process's environment through execv, so the drive variable has to
    // be set before Start.
    ASSERT_TRUE(holder_.Start({HOSTSTANDIN_PROGRAM, "hold", dir_.DosName("DATA\\USERFILE"), "9", "250"}));
    // Without this wait the door could reach the table before the lock is on.
    ASSERT_TRUE(holder_.WaitForLine("held", e2e::kAnswerTimeoutMs));
  }
  // End of file on its input tells the holder to let go; its answer is awaited so that the next
  // step does not run with the lock still on.
  void ReleaseUserTable() {
    holder_.CloseInput();
    EXPECT_TRUE(holder_.WaitForLine("released", e2e::kAnswerTimeoutMs));
  }

  std::vector<std::string> TerminalEnv() const {
    return {std::string("LANTHORN_DRIVE_") + dir_.Drive() + "=" + dir_.Path(),
            "LANTHORN_SCREEN=tty"};
  }

  e2e::NodeDir dir_;
  samplebbs::SampleBbsOptions options_;
  samplebbs::SampleBbsResult written_;
  e2e_records::HelperProcess holder_;
};

// At 8 entries a page, a root and its 9 subtrees hold at most 8 + 9 * 8 = 80 entries in two
// levels, so 400 users need a third.
TEST_F(RecordsE2eTest, CallerFoundInAThreeLevelTree) {
  options_.userCount = 400;
  options_.entriesPerPage = 8;
  options_.callerName = "caller00250 SAMPLE";
  WriteNode();
  ASSERT_EQ(written_.nameIndexLevels, 3);
  e2e::Door door;
  ASSERT_TRUE(door.Start(dir_));
  ASSERT_TRUE(door.WaitFor("Your choice: ")) << door.Received();
  door.Send("b");
  // The exit code is the letter's place in the alphabet: b gives 2 here, a gives 1 and q gives 17
  // in the terminal tests.
  EXPECT_EQ(door.Wait(), 2);
  EXPECT_EQ(Log(), LogLine("Lanthorn : caller00250 SAMPLE selected the \"B\" option from Lanthorn.BBS."));
}

TEST_F(RecordsE2eTest, StartUpFailuresShowTheCallerOnlyTheBanner) {
  struct Case {
    const char* what;
    void (*options)(samplebbs::SampleBbsOptions&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"caller not in the user file",
       [](samplebbs::SampleBbsOptions& o) { o.callerName = "Nobody Known"; },
       "Lanthorn ERROR: Could not read Nobody Known's user record"},
      {"no record for this node",
       [](samplebbs::SampleBbsOptions& o) {
         o.nodeNumber = 3;
         o.nodeRecords = 3;
       },
       "Lanthorn ERROR: Could not read Node 3's info record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the defaults, so the unknown caller of the first does not carry over
    // into the second. That also wipes what the constructor set, hence the drive and local again.
    options_ = samplebbs::SampleBbsOptions{};
    options_.drive = dir_.Drive();
    options_.local = false;
    c.options(options_);
    WriteNode();
    e2e::Door door;
    ASSERT_TRUE(door.Start(dir_));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(Log(), LogLine(c.message));
    const std::string& got = door.Received();
    EXPECT_EQ(got.substr(got.size() - std::string("Please stand by...").size()), "Please stand by...")
        << "nothing after the banner";
    EXPECT_NE(got.find(kBanner), std::string::npos);
  }
}

TEST_F(RecordsE2eTest, TimeAlreadyUpWarnsThenReturnsToTheBbs) {
  // Even with the time below zero the door shows the menu before it warns. It ends with 0, as in
  // the other tests where no choice is made.
  options_.minutesLeft = -1;
  WriteNode();
  e2e::Door door;
  ASSERT_TRUE(door.Start(dir_));
  EXPECT_EQ(door.Wait(), 0);
  // The caller gets the warning lines (bells dropped on the line) after the menu.
  EXPECT_NE(door.Received().find("Your choice: \r\nCAUTION!!! Your time limit is about to expire!  "
                                 "Please log off.\r\n"),
            std::string::npos)
      << door.Received();
  EXPECT_EQ(Log(), LogLine("Lanthorn : User time limit exceeded. Returning to BBS."));
}

TEST_F(RecordsE2eTest, CarrierDroppedAtTheMenu) {
  WriteNode();
  e2e::Door door;
  ASSERT_TRUE(door.Start(dir_));
  ASSERT_TRUE(door.WaitFor("Your choice: "));
  // Hanging up after the prompt puts the loss of carrier in the menu's wait and not in start-up.
  // The log text is matched to the letter, spelling included.
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(Log(), LogLine("Lanthorn : User droped carrier. Returning to BBS."));
}

TEST_F(RecordsE2eTest, LockHeldForGoodEndsTheCallAfterTheRetries) {
  options_.lockMethod = 2;  // DOS record locking: the holder's locks count
  WriteNode();
  // A failed ASSERT inside the helper leaves only the helper; this wrapper makes it end the test
  // too.
  ASSERT_NO_FATAL_FAILURE(HoldUserTable());
  e2e::Door door;
  ASSERT_TRUE(door.Start(dir_));
  // The holder keeps its lock for the door's whole run, so no retry can succeed, and the retries
  // alone take about 10 seconds.
  EXPECT_EQ(door.Wait(kLockedOutMs), 0);
  EXPECT_EQ(Log(), LogLine("Lanthorn ERROR: Could not read John Smith's user record"));
  ReleaseUserTable();
}

TEST_F(RecordsE2eTest, NetWareLockMethodsLogOnThroughTheStationSetting) {
  struct Case {
    uint8_t lockMethod;
    const char* station;  // nullptr: LANTHORN_STATION unset
    bool reachesMenu;
  };
  // Station 250 is expected to be accepted and 251 refused; an unset variable fails like a station
  // out of range.
  const Case cases[] = {{1, "5", true}, {4, "250", true}, {1, nullptr, false}, {5, "251", false}};
  for (const Case& c : cases) {
    // The null station is replaced by a word because adding a null pointer to a std::string is
    // undefined.
    SCOPED_TRACE("lock method " + std::to_string(c.lockMethod) + ", LANTHORN_STATION " +
                 (c.station ? c.station : "unset"));
    dir_.Remove("ACTIVITY.LOG");
    options_.lockMethod = c.lockMethod;
    WriteNode();
    e2e::RunOptions run;
    if (c.station) run.env["LANTHORN_STATION"] = c.station;
    e2e::Door door;
    ASSERT_TRUE(door.Start(dir_, run));
    if (c.reachesMenu) {
      ASSERT_TRUE(door.WaitFor("Your choice: ")) << door.Received() << Log();
      door.Send("b");
      EXPECT_EQ(door.Wait(), 2);
      EXPECT_EQ(Log(), LogLine("Lanthorn : John Smith selected the \"B\" option from Lanthorn.BBS."));
    } else {
      EXPECT_EQ(door.Wait(), 0);
      EXPECT_EQ(Log(), LogLine("Lanthorn ERROR: Error loging on the network as node 1"));
    }
  }
}

class RecordsTerminalTest : public RecordsE2eTest {
 protected:
  // GTEST_SKIP returns from here and the test body is not run. Setting local here overrides the
  // constructor's choice before the body calls WriteNode.
  void SetUp() override {
    if (!testterm::TerminalProgram::Available()) GTEST_SKIP() << "no tmux";
    options_.local = true;
  }
  testterm::TerminalProgram terminal_;
};

int AgeToday(int year, int month, int day) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int age = local.tm_year + 1900 - year;
  // tm_mon counts from 0, hence the + 1. For a birthday on 12 April the year difference is one too
  // high through 11 April and right from the 12th on.
  if (local.tm_mon + 1 < month || (local.tm_mon + 1 == month && local.tm_mday < day)) --age;
  return age;
}

TEST_F(RecordsTerminalTest, StatusRowsOnTheSysopScreen) {
  options_.mnp = true;
  options_.toggles = true;
  options_.portSpeed = 9600;  // four digits: "-MNP" lands on the last letter of "Local"
  WriteNode();
  ASSERT_TRUE(terminal_.Start(dir_.Path(), TerminalEnv(), {e2e::DoorExecutable()}));
  ASSERT_TRUE(terminal_.WaitForScreen("Your choice:", e2e::kAnswerTimeoutMs));
  std::vector<std::string> rows = terminal_.Rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[23], "John Smith Sampletown, ST           Baud:Loca-MNP Lptr Page Bell Kybd  DOS-Next");
  std::string age = std::to_string(AgeToday(1961, 4, 12));
  // The age is padded to four columns, so a two-digit age is followed by two blanks and "Node:"
  // stays in place.
  std::string bottom = "Phone:555-0100      Age:" + age + std::string(4 - age.size(), ' ') +
                       "Node:1   Sec:100      Since:11-94   Time Left:";
  // A minute may run out between the log-on and the reading of the screen.
  EXPECT_TRUE(rows[24] == bottom + "60" || rows[24] == bottom + "59") << rows[24];
  terminal_.Type("q");
  EXPECT_EQ(terminal_.Wait(e2e::kExitTimeoutMs), 17);
}

TEST_F(RecordsTerminalTest, RetryCounterWhileAnotherNodeHoldsTheTableThenTheCallGoesOn) {
  options_.lockMethod = 2;
  WriteNode();
  ASSERT_NO_FATAL_FAILURE(HoldUserTable());
  ASSERT_TRUE(terminal_.Start(dir_.Path(), TerminalEnv(), {e2e::DoorExecutable()}));
  ASSERT_TRUE(terminal_.WaitForScreen("Database Lock Retry # ", e2e::kAnswerTimeoutMs));
  std::vector<std::string> rows = terminal_.Rows();
  ASSERT_FALSE(rows.empty());
  // "Database Lock Retry # " and the count, its last digit in column 79.
  size_t at = rows[0].find("Database Lock Retry # ");
  ASSERT_NE(at, std::string::npos);
  // The label is 22 characters long, so what is left of the row must be the count alone.
  std::string count = rows[0].substr(at + 22);
  EXPECT_FALSE(count.empty());
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].size(), 79u) << "the counter ends in column 79";
  // The release has to come before the door's retries run out, or the call would end instead of
  // going on to the menu.
  ReleaseUserTable();
  ASSERT_TRUE(terminal_.WaitForScreen("Your choice:", e2e::kAnswerTimeoutMs));
  terminal_.Type("a");
  EXPECT_EQ(terminal_.Wait(e2e::kExitTimeoutMs), 1);
  EXPECT_EQ(Log(), LogLine("Lanthorn : John Smith selected the \"A\" option from Lanthorn.BBS."));
}

}  // namespace
