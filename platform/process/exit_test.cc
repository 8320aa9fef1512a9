/*
 * Checks the exit chain, run-time errors and termination signals. The fixture makes Halt throw
 * HaltedForTest once the chain has run, so a test can catch it and read the code; one test forks
 * instead and lets the child really exit. Chain, writer and termination state are process-wide,
 * which is why the fixture clears them.
 */
#include "platform/process/exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/standard_error.h"

namespace platform {
namespace {

class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetExitChainForTest();
    ResetTerminationForTest();
    SetHaltThrowsForTest(true);
  }
  void TearDown() override {
    ResetExitChainForTest();
    ResetTerminationForTest();
    // The writer may hold a reference to a local of the finished test, so it must not outlive it.
    SetLocalMessageWriter(nullptr);
  }
};

TEST_F(ExitTest, ChainRunsNewestFirstEachOnceAndKeepsTheFirstCode) {
  std::vector<std::string> ran;
  AddExitProc([&] { ran.push_back("db"); });
  AddExitProc([&] {
    ran.push_back("serial");
    // The depth is already 1, so the code stays 3. This inner Halt runs "db" itself and throws;
    // the outer RunChain catches that, finds the chain empty, and the outer Halt throws 3.
    Halt(7);  // a second halt from inside the chain
  });
  AddExitProc([&] { ran.push_back("network"); });
  try {
    Halt(3);
    FAIL() << "Halt returned";
  } catch (const HaltedForTest& h) {
    EXPECT_EQ(h.code, 3);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"network", "serial", "db"}));
  // The chain is spent: a later halt runs nothing again.
  try {
    // Both earlier calls took the depth back to 0, so this one counts as a first halt and records
    // its own code.
    Halt(4);
  } catch (const HaltedForTest& h) {
    EXPECT_EQ(h.code, 4);
  }
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(ExitTest, RunTimeErrorWritesThreeDigitsThenHalts) {
  std::string shown;
  SetLocalMessageWriter([&](const std::string& s) { shown += s; });
  bool chainRan = false;
  AddExitProc([&] { chainRan = true; });
  try {
    RunTimeError(2);
  } catch (const HaltedForTest& h) {
    EXPECT_EQ(h.code, 2);
  }
  EXPECT_EQ(shown, "Runtime error 002\r\n");
  EXPECT_TRUE(chainRan);
}

// A headless node: what the screen shows reaches standard error as well.
TEST_F(ExitTest, RunTimeErrorIsReportedOnStandardErrorToo) {
  SetLocalMessageWriter([](const std::string&) {});
  ResetStandardErrorForTest();
  unsetenv("JOURNAL_STREAM");
  char path[] = "/tmp/lanthorn-exit-test-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file usable, and no name is left behind if the test fails.
  unlink(path);
  int saved = dup(2);
  dup2(file, 2);
  try {
    RunTimeError(2);
  } catch (const HaltedForTest&) {
  }
  // Standard error is restored before the checks, so their failure messages don't go into the
  // file.
  dup2(saved, 2);
  close(saved);
  char bytes[200] = {};
  // The duplicated descriptor shares its offset with this one, so a plain read would start after
  // the report; pread starts at 0.
  ASSERT_GT(pread(file, bytes, sizeof bytes - 1, 0), 0);
  close(file);
  EXPECT_NE(std::string(bytes).find("Runtime error 002"), std::string::npos) << bytes;
}

TEST_F(ExitTest, HaltEndsTheProcessWithTheCode) {
  pid_t pid = fork();
  if (pid == 0) {
    // Without the seam the nested Halt(9) ends the child from inside the chain, still with the
    // first code, 26.
    SetHaltThrowsForTest(false);
    AddExitProc([] { Halt(9); });
    Halt(26);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 26);
}

void LoggingTermination() {
  AddExitProc([] {});  // the handler may still add to the chain
  Halt(5);
}

TEST_F(ExitTest, TerminationSignalsArePendingUntilChecked) {
  InstallTerminationSignals();
  EXPECT_FALSE(TerminationPending());
  CheckTerminationSignal();  // nothing pending: returns
  bool shutDown = false;
  AddExitProc([&] { shutDown = true; });
  raise(SIGTERM);
  EXPECT_TRUE(TerminationPending());
  // The signal only sets the flag; the chain waits for CheckTerminationSignal.
  EXPECT_FALSE(shutDown);
  try {
    CheckTerminationSignal();
    FAIL() << "no halt";
  } catch (const HaltedForTest& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_TRUE(shutDown);

  // The throw left the handling mark set, and with it the next check would return without halting.
  ResetTerminationForTest();
  SetTerminationHandler(LoggingTermination);
  raise(SIGHUP);
  try {
    CheckTerminationSignal();
  } catch (const HaltedForTest& h) {
    EXPECT_EQ(h.code, 5);
  }
  raise(SIGPIPE);  // ignored
}

}  // namespace
}  // namespace platform
