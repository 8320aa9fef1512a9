// The door's start-up failures seen from outside: the exact ACTIVITY.LOG
// bytes, exit code 0, and nothing on the caller's line but the banner when
// the failure comes after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kLogLine = "      * ";
const std::string kConfigError = "Lanthorn ERROR: Could not read \"Configwc.bbs\"";
const std::string kCallInfoError = "Lanthorn ERROR: Could not read \"Callinfo.bbs\"";
const std::string kTerminated = "Lanthorn : Termination signal received. Returning to BBS.";
// A termination is acted on within a second; the margin is for loaded or
// sanitizer builds. Reading the whole file would take far longer.
constexpr int kSignalAnswerMs = 3000;

// The whole log for one message. Tests compare it with the entire file, so a second line or a
// stray byte fails as surely as a wrong message.
std::string LogOf(const std::string& message) { return kLogLine + message + "\r\n"; }

class StartupE2eTest : public ::testing::Test {
 protected:
  // Builds a node that can start, with a valid configuration and a remote call, so that a test
  // breaks just the part it is about. The empty log has to exist because the door does not create
  // one. The table-driven test calls this again between its cases.
  void SetUp() override {
    dir_.Write("ACTIVITY.LOG", "");
    dir_.WriteConfig(dir_.Config());
    dir_.WriteCallInfo(RemoteCallLines(false));
  }
  // The old file goes first because symlink fails when the name already exists.
  void Link(const std::string& name, const std::string& target) {
    dir_.Remove(name);
    ASSERT_EQ(symlink(target.c_str(), (dir_.Path() + "/" + name).c_str()), 0);
  }
  // For runs that must leave standard output and error empty. A test that expects text there, or
  // needs to act while the door runs, starts the door itself.
  int Run(const RunOptions& options = {}) {
    EXPECT_TRUE(door_.Start(dir_, options));
    int code = door_.Wait();
    EXPECT_EQ(door_.Output(), "") << "nothing on standard output or error";
    return code;
  }
  NodeDir dir_;
  Door door_;
};

TEST_F(StartupE2eTest, ConfigurationFileThatCannotBeRead) {
  const std::string full = dir_.Config().Encode();
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"missing", [&] { dir_.Remove("CONFIGWC.BBS"); }},
      {"one byte short", [&] { dir_.Write("CONFIGWC.BBS", full.substr(0, full.size() - 1)); }},
      {"empty", [&] { dir_.Write("CONFIGWC.BBS", ""); }},
      {"read-only", [&] { dir_.SetReadOnly("CONFIGWC.BBS"); }},
      {"a device", [&] { Link("CONFIGWC.BBS", "/dev/zero"); }},
      {"a FIFO", [&] {
         dir_.Remove("CONFIGWC.BBS");
         // A plain read-only open of a FIFO blocks until a writer comes. A door stuck there would
         // give kTimedOut instead of exit code 0.
         ASSERT_EQ(mkfifo((dir_.Path() + "/CONFIGWC.BBS").c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    // Empties the log again: the door appends to it, and each case expects exactly one line.
    SetUp();
    c.arrange();
    // A Door gathers the bytes of its run in received_, so a new one per case keeps the check on
    // the caller's line to that case.
    Door door;
    ASSERT_TRUE(door.Start(dir_));
    EXPECT_EQ(door.Wait(), 0) << c.what;
    EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), LogOf(kConfigError)) << c.what;
    EXPECT_EQ(door.Received(), "") << c.what;
  }
}

TEST_F(StartupE2eTest, LongerConfigurationLoadsAndMissingDropFileIsReported) {
  // Bytes behind a full record must not matter. The error about the drop file proves it, since a
  // rejected configuration would have logged kConfigError instead.
  dir_.Write("CONFIGWC.BBS", dir_.Config().Encode() + std::string(500, '\xFF'));
  dir_.Remove("CALLINFO.BBS");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), LogOf(kCallInfoError));
  EXPECT_EQ(door_.Received(), "") << "nothing is sent to the caller";
}

TEST_F(StartupE2eTest, DropFileThatIsADeviceCannotBeRead) {
  // The device supplies zero bytes without end, so a door that tried to read it through would run
  // into the time-out of Wait.
  Link("CALLINFO.BBS", "/dev/zero");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), LogOf(kCallInfoError));
}

TEST_F(StartupE2eTest, TerminationSignalEndsTheReadOfAnEndlessDropFileLine) {
  // A sparse file of 3 GB is one line of zero bytes: read to its end it
  // takes many seconds.
  dir_.Write("CALLINFO.BBS", "");
  // 3LL << 30 is 3221225472 bytes, too many for a 32-bit int, hence the LL.
  ASSERT_EQ(truncate((dir_.Path() + "/CALLINFO.BBS").c_str(), 3LL << 30), 0);
  ASSERT_TRUE(door_.Start(dir_));
  // The signal must land during the read. Sent earlier, it would test only a termination during
  // start-up.
  ASSERT_TRUE(door_.WaitForOpenFile("/CALLINFO.BBS", kSignalAnswerMs));
  door_.Signal(SIGTERM);
  // Exit code 0 shows that the signal was handled, as its default action would have killed the
  // process. A door still reading after 3000 ms gives kTimedOut.
  EXPECT_EQ(door_.Wait(kSignalAnswerMs), 0) << "ended in order, at once";
  EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), LogOf(kTerminated));
  EXPECT_EQ(door_.Output(), "");
}

TEST_F(StartupE2eTest, LogIsAppendedAfterTheHostTextAndItsEndOfFileMark) {
  dir_.Remove("CALLINFO.BBS");
  dir_.Write("ACTIVITY.LOG", "      * host line\r\n\x1A");
  EXPECT_EQ(Run(), 0);
  // The 1Ah is gone from the expected text: the new line takes its place directly behind the
  // host's CR LF.
  EXPECT_EQ(dir_.Read("ACTIVITY.LOG"), "      * host line\r\n" + LogOf(kCallInfoError));
}

TEST_F(StartupE2eTest, NoActivityLogIsNeverCreatedAndTheLineGoesToStandardError) {
  dir_.Remove("ACTIVITY.LOG");
  dir_.Remove("CALLINFO.BBS");
  ASSERT_TRUE(door_.Start(dir_));
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_EQ(door_.Output(), "lanthorn: could not log to L:\\ACTIVITY.LOG (" + dir_.Path() + "/ACTIVITY.LOG, DOS error 2, file not found): " +
                                kCallInfoError + "\n");
  EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
  // Linux file names are case-sensitive, so a log created in lower case would slip past the check
  // above.
  EXPECT_FALSE(dir_.Exists("activity.log"));
}

TEST_F(StartupE2eTest, InAnEmptyDirectoryTheDoorSaysWhyOnStandardError) {
  // With both files missing only the configuration is reported, so it is read before the drop
  // file.
  for (const char* name : {"ACTIVITY.LOG", "CALLINFO.BBS", "CONFIGWC.BBS"}) dir_.Remove(name);
  ASSERT_TRUE(door_.Start(dir_));
  EXPECT_EQ(door_.Wait(), 0);
  EXPECT_EQ(door_.Output(), "lanthorn: could not log to L:\\ACTIVITY.LOG (" + dir_.Path() + "/ACTIVITY.LOG, DOS error 2, file not found): " +
                                kConfigError + "\n");

  // Wired to stdio, standard output and error are the caller's: silence.
  Door door;
  ASSERT_TRUE(door.Start(dir_, {.args = {}, .wireLine = false, .port = 1,
                                .env = {{"LANTHORN_COM1", "stdio"}}}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Output(), "");
  EXPECT_FALSE(dir_.Exists("ACTIVITY.LOG"));
}

}  // namespace
}  // namespace e2e
