/*
 * Checks the start directory, the lines appended to the log, the report on standard error when
 * appending fails, and the fatal exit. The log tests work in a temporary directory that DOS names
 * see as C:\, which InitStartDir records in SetUp as the home of the log. They compare the log's
 * bytes or the text captured by LogAndCapture. Failures are provoked by a missing file, a
 * read-only attribute or a FaultyDos installed through SetDos, which must be taken out before the
 * object goes out of scope.
 */
#include "menu/activity_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/process/standard_error.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace menu {
namespace {

// DOS services that report a chosen current directory.
struct DirectoryDos : platform::FaultyDos {
  // What the next CurrentDirectory call reports; the test changes it between calls.
  std::string dir;
  platform::DosError CurrentDirectory(std::string* d) override {
    *d = dir;
    return platform::kDosOk;
  }
};

TEST(StartDirTest, EndsInABackslashAndIsCutTo67) {
  // The backslash is added before the cut. The last case has 73 characters, 74 with the backslash,
  // and its first 67 end in a "D", so a path this long loses the backslash again.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\BBS\\NODE1", "C:\\BBS\\NODE1\\"},
      {"C:\\", "C:\\"},
      {"D:", "D:"},
      {"C:\\" + std::string(70, 'D'), ("C:\\" + std::string(70, 'D')).substr(0, 67)},
  };
  DirectoryDos dos;
  platform::SetDos(&dos);
  for (const auto& [reported, expected] : cases) {
    dos.dir = reported;
    InitStartDir();
    EXPECT_EQ(StartDir(), expected);
  }
  platform::SetDos(nullptr);
  ResetStartDirForTest();
}

class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this variable set to "stdio" the failure lines are held back, so a value inherited from
    // the shell would break the tests that expect them.
    unsetenv(kStdioPort);
    platform::ResetStandardErrorForTest();
    InitStartDir();
  }
  void TearDown() override {
    unsetenv(kStdioPort);
    // TearDown also runs when an ASSERT has left a test early, so no test hands its DOS services
    // or start directory to the next.
    platform::SetDos(nullptr);
    ResetStartDirForTest();
  }
  // LogActivity, and what it wrote to standard error.
  static std::string LogAndCapture(const std::string& text) {
    ::testing::internal::CaptureStderr();
    LogActivity(text);
    return ::testing::internal::GetCapturedStderr();
  }
  static constexpr const char* kStdioPort = "LANTHORN_COM2";
  platform::TempDir dir_;
};

TEST_F(ActivityLogTest, AppendsLinesToTheLogInTheStartDirectory) {
  ASSERT_EQ(StartDir(), "C:\\");
  // The file is lower case and the log's name upper case: DOS names find a Linux file whatever its
  // case.
  dir_.WriteFile("activity.log", "host line\r\n");
  dir_.MakeDir("ELSEWHERE");
  ASSERT_EQ(chdir(dir_.Linux("ELSEWHERE").c_str()), 0);  // the start directory counts
  LogActivity("Lanthorn : first");
  // An empty message still makes a line, the prefix alone with its trailing blank.
  LogActivity("");
  EXPECT_EQ(dir_.ReadFile("activity.log"),
            "host line\r\n      * Lanthorn : first\r\n      * \r\n");
}

TEST_F(ActivityLogTest, NeverCreatesTheLogAndSaysSoOnStandardError) {
  EXPECT_EQ(LogAndCapture("Lanthorn ERROR: nobody reads this"),
            "lanthorn: could not log to C:\\ACTIVITY.LOG (" + dir_.Linux("ACTIVITY.LOG") + ", DOS error 2, file not found): "
            "Lanthorn ERROR: nobody reads this\n");
  // Linux tells the two spellings apart, so both have to be absent.
  EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
  EXPECT_FALSE(dir_.Exists("activity.log"));

  // Wired to stdio, standard error may be the caller's stream.
  setenv(kStdioPort, "stdio", 1);
  EXPECT_EQ(LogAndCapture("Lanthorn ERROR: nobody reads this"), "");
  EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
}

TEST_F(ActivityLogTest, ReplacesAnEndOfFileMarkAndCutsLongText) {
  // 1Ah is the DOS end-of-file mark. Appending starts at the first one, so the marks and
  // everything after them disappear.
  dir_.WriteFile("ACTIVITY.LOG", "old\r\n\x1A\x1A junk after the mark");
  // The text is cut to 247 characters, which with the prefix of 8 makes 255.
  LogActivity(std::string(250, 'x'));
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "old\r\n      * " + std::string(247, 'x') + "\r\n");
}

TEST_F(ActivityLogTest, LinesThatCannotBeWrittenGoToStandardError) {
  dir_.WriteFile("ACTIVITY.LOG", "");
  ASSERT_EQ(platform::Dos().SetAttributes("ACTIVITY.LOG", platform::kAttrReadOnly), 0);
  EXPECT_EQ(LogAndCapture("refused"),
            "lanthorn: could not log to C:\\ACTIVITY.LOG (" + dir_.Linux("ACTIVITY.LOG") + ", DOS error 5, access denied): refused\n");
  // The file must be writable again, or the refusal would hide the faults injected next.
  ASSERT_EQ(platform::Dos().SetAttributes("ACTIVITY.LOG", 0), 0);

  platform::FaultyDos faulty;
  platform::SetDos(&faulty);
  faulty.FailNth(platform::DosOp::kOpen, 1, platform::kDosTooManyOpenFiles);
  EXPECT_EQ(LogAndCapture("no handle"), "lanthorn: could not log to C:\\ACTIVITY.LOG (" +
                                        dir_.Linux("ACTIVITY.LOG") + ", DOS error 4, too many open files): no handle\n");
  // The open succeeds here and the write fails. The log is still closed, and the write's error is
  // the one reported.
  faulty.FailNth(platform::DosOp::kWrite, 1, platform::kDosDiskFull, -1);
  EXPECT_EQ(LogAndCapture("disk full"),
            "lanthorn: could not log to C:\\ACTIVITY.LOG (" + dir_.Linux("ACTIVITY.LOG") + ", DOS error 39, disk full): disk full\n");
  faulty.ClearFaults();
  EXPECT_EQ(LogAndCapture("written"), "");
  platform::SetDos(nullptr);
  // Only the last line is there: the failed attempts left nothing in the file.
  EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "      * written\r\n");
}

TEST_F(ActivityLogTest, ControlBytesOfOutsideTextAreShownAsQuestionMarks) {
  // "\x07" and "Eve" are separate literals because the hexadecimal escape would otherwise take in
  // the "E". The text with a zero byte is given its length, as a plain C string would end at that
  // byte.
  const std::pair<std::string, std::string> names[] = {
      {"\x1B[2J\x1B]0;owned\x07" "Eve", "?[2J?]0;owned?Eve"},
      {"tab\there\rCR\nLF", "tab?here?CR?LF"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7F \x1A end", "del? ? end"},
      {"J\x81rgen \x9B\xE1\xFF", "J\x81rgen \x9B\xE1\xFF"},  // CP437 stays
  };
  for (const auto& [name, shown] : names) {
    dir_.WriteFile("ACTIVITY.LOG", "");
    LogActivity("Lanthorn : " + name + " selected");
    EXPECT_EQ(dir_.ReadFile("ACTIVITY.LOG"), "      * Lanthorn : " + shown + " selected\r\n");
  }
  // On standard error, a terminal perhaps, CP437 shows as UTF-8 glyphs.
  ASSERT_EQ(unlink(dir_.Linux("ACTIVITY.LOG").c_str()), 0);
  // 81h is u with two dots in code page 437, C3h BCh in UTF-8.
  EXPECT_EQ(LogAndCapture("J\x81rgen\x1B[2J"),
            "lanthorn: could not log to C:\\ACTIVITY.LOG (" + dir_.Linux("ACTIVITY.LOG") + ", DOS error 2, file not found): "
            "J\xC3\xBCrgen?[2J\n");
}

// The Linux path beside the DOS name is the sysop's own, but a directory
// name may hold anything: its control characters, C1 as UTF-8 too, are '?'.
TEST_F(ActivityLogTest, TheLinuxPathOnStandardErrorIsShownSafely) {
  // Holds an escape byte, a valid two-byte letter, a C1 control encoded in UTF-8 and a lone FFh,
  // which is not valid UTF-8. Only the letter may come through unchanged.
  const std::string name = "n\x1b[2J\xc3\xa9\xc2\x9b\xff";
  dir_.MakeDir(name);
  ASSERT_EQ(chdir(dir_.Linux(name).c_str()), 0);
  // SetUp recorded the directory above, so the start directory is taken again after the change.
  InitStartDir();
  const std::string out = LogAndCapture("x");
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
  EXPECT_NE(out.find("/n?[2J\xc3\xa9?" "?/ACTIVITY.LOG, DOS error 2, file not found): x\n"),
            std::string::npos)
      << out;
}

TEST_F(ActivityLogTest, FatalExitEndsWithCodeZeroAfterTheShutdownActions) {
  // While a TestMachine exists, Halt throws HaltedForTest instead of ending the process.
  platform::TestMachine machine;
  std::string order;
  platform::AddExitProc([&] { order += "first "; });
  platform::AddExitProc([&] { order += "second "; });
  try {
    FatalExit();
  } catch (const platform::HaltedForTest& h) {
    EXPECT_EQ(h.code, 0);
  }
  // The shutdown actions run last in, first out, and have finished by the time the halt is caught.
  EXPECT_EQ(order, "second first ");
}

}  // namespace
}  // namespace menu
