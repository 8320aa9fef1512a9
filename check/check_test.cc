/*
 * Tests three parts of the check: the guard that refuses changes to files, the report's verdicts
 * and text, and the steps that judge a serial line's wiring and the door's own settings. They use
 * real descriptors, environment variables and a temporary directory, and read the outcome back
 * from a CheckReport or from the files left behind.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "check/check_guard.h"
#include "check/check_report.h"
#include "check/check_steps.h"
#include "platform/dos/dos.h"
#include "platform/dos/test_dir.h"

namespace check {
namespace {

TEST(ReadOnlyDosTest, RefusesEveryChangeAndPassesReads) {
  platform::TempDir dir;
  dir.WriteFile("DATA.BIN", "abc");
  // Kept to show, once the guard's scope has ended, that the former services are back in place.
  platform::DosServices* outer = &platform::Dos();
  {
    // Constructing the guard is what puts it in the place of platform::Dos(); no further call is
    // needed.
    ReadOnlyDos guard;
    EXPECT_EQ(&platform::Dos(), &guard);
    platform::DosServices& dos = platform::Dos();
    platform::DosHandle h = -1;
    // Opening for writing is let through; the refusal comes at the write, lock or other change.
    ASSERT_EQ(dos.Open(dir.DosName("DATA.BIN"), platform::kAccessReadWrite, &h), 0);
    char buffer[3];
    uint16_t n = 0;
    EXPECT_EQ(dos.Read(h, buffer, 3, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(dos.Write(h, "x", 1, &n), platform::kDosAccessDenied);
    EXPECT_EQ(dos.GetExtendedError().code, platform::kDosAccessDenied);
    EXPECT_EQ(dos.Write(h, "", 0, &n), platform::kDosAccessDenied);  // would cut the file
    EXPECT_EQ(dos.LockRegion(h, 0, 1), platform::kDosAccessDenied);
    EXPECT_EQ(dos.Close(h), 0);
    EXPECT_EQ(dos.Create(dir.DosName("NEW.BIN"), 0, &h), platform::kDosAccessDenied);
    EXPECT_EQ(dos.Delete(dir.DosName("DATA.BIN")), platform::kDosAccessDenied);
    EXPECT_EQ(dos.SetAttributes(dir.DosName("DATA.BIN"), platform::kAttrReadOnly),
              platform::kDosAccessDenied);
    // Two writes, one lock, one create, one delete and one attribute change make six; the open,
    // read and close are not counted.
    EXPECT_EQ(guard.Refused(), 6);
  }
  EXPECT_EQ(&platform::Dos(), outer);
  EXPECT_EQ(dir.ReadFile("DATA.BIN"), "abc");
  EXPECT_FALSE(dir.Exists("NEW.BIN"));
}

TEST(CheckReportTest, LinesVerdictsAndExitStatus) {
  CheckReport report;
  report.Ok("menu file", "L:\\MENUS\\Lanthorn.BBS");
  report.Warn("help file", "missing");
  // A warning alone leaves the exit status at passed; only the FAIL added next changes it.
  EXPECT_EQ(report.ExitStatus(), kCheckPassed);
  // Bytes from the host's files never reach the terminal raw.
  report.Fail("CALLINFO.BBS line 1", std::string("\x1b[2J\xff", 5));
  EXPECT_EQ(report.ExitStatus(), kCheckFailed);
  // The verdict is padded to four characters and followed by two spaces, so the subjects line up.
  EXPECT_EQ(CheckReport::Format(report.Lines()[0]), "OK    menu file: L:\\MENUS\\Lanthorn.BBS");
  // The escape byte comes out as ^[ and the byte FF as \xFF, while the printable "[2J" between
  // them stays as it is.
  EXPECT_EQ(CheckReport::Format(report.Lines()[2]), "FAIL  CALLINFO.BBS line 1: ^[[2J\\xFF");
  ASSERT_NE(report.Find("help file"), nullptr);
  EXPECT_EQ(report.Find("help file")->Result, Verdict::kWarn);
}

// fd:N and telnet:N name what the descriptor is; telnet needs a socket, a
// raw line a socket or a terminal, and a file is never a line.
TEST(CheckWiringTest, DescriptorsAreNamedByKind) {
  platform::TempDir dir;
  dir.WriteFile("LINE.TXT", "");
  int pair[2], pipeEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int file = open(dir.Linux("LINE.TXT").c_str(), O_RDWR | O_CLOEXEC);
  // Opens the master side of a pseudo-terminal; its slave, opened below, serves as the terminal.
  // O_NOCTTY keeps either from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_TRUE(null >= 0 && file >= 0 && terminal >= 0);
  // Yields a number that is no longer open. It comes after the other opens, because a later one
  // would be given the freed number and the "is not open here" case would then test a live
  // descriptor.
  int closed = dup(null);
  close(closed);

  struct Case {
    const char* prefix;
    int fd;
    Verdict verdict;
    const char* text;
  };
  // The same descriptors are tried under both prefixes where the verdicts differ: a terminal is
  // fine for fd: but fails for telnet:, and a pipe only draws a warning for fd:.
  const Case cases[] = {
      {"telnet:", pair[0], Verdict::kOk, "is a socket"},
      {"telnet:", null, Verdict::kFail, "is a character device that is not a terminal, not a socket"},
      {"telnet:", terminal, Verdict::kFail, "is a terminal, not a socket"},
      {"telnet:", pipeEnds[0], Verdict::kFail, "is a pipe, not a socket"},
      {"telnet:", file, Verdict::kFail, "is a regular file, not a socket"},
      {"fd:", pair[0], Verdict::kOk, "is a socket"},
      {"fd:", terminal, Verdict::kOk, "is a terminal"},
      {"fd:", pipeEnds[0], Verdict::kWarn, "is a pipe: "},
      {"fd:", null, Verdict::kWarn, "is a character device that is not a terminal;"},
      {"fd:", file, Verdict::kFail, "is a regular file;"},
      {"fd:", closed, Verdict::kWarn, "is not open here"},
  };
  for (const Case& c : cases) {
    const std::string value = c.prefix + std::to_string(c.fd);
    SCOPED_TRACE(value);
    CheckReport report;
    CheckWiringSetting(report, "LANTHORN_COM1", value, "port failure");
    // Requires exactly one line per setting, and guards the Lines()[0] that follows.
    ASSERT_EQ(report.Lines().size(), 1u);
    EXPECT_EQ(report.Lines()[0].Result, c.verdict);
    EXPECT_NE(report.Lines()[0].Reason.find(c.text), std::string::npos)
        << CheckReport::Format(report.Lines()[0]);
  }
  // closed is left out, as its number was already given back.
  for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], null, file, terminal, master})
    close(fd);
}

// A LANTHORN_SCREEN the door does not know is taken as tty: said so.
TEST(CheckSettingsTest, UnknownScreenSettingIsWarnedAbout) {
  // "TTY" is there to show that case does not matter; it must pass as silently as "none".
  for (const char* value : {"bogus", "TTY", "none"}) {
    setenv("LANTHORN_SCREEN", value, 1);
    // With the console off, that step ends before it looks at directories, so the outcome does not
    // depend on the machine running the test.
    setenv("LANTHORN_CONSOLE", "off", 1);
    CheckReport report;
    CheckContext context;
    context.Report = &report;
    CheckDoorSettings(context);
    const CheckLine* line = report.Find(subject::kScreen);
    if (std::string(value) == "bogus") {
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(CheckReport::Format(*line),
                "WARN  local screen: LANTHORN_SCREEN=\"bogus\": not tty or none, so it counts "
                "as unset");
    } else {
      EXPECT_EQ(line, nullptr) << value;
    }
  }
  // The environment belongs to the whole process, so the settings are removed for the tests that
  // run afterwards.
  unsetenv("LANTHORN_SCREEN");
  unsetenv("LANTHORN_CONSOLE");
}

}  // namespace
}  // namespace check
