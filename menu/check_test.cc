/*
 * Checks a DOS service layer that lets files be opened and read but answers changes with access
 * denied, and a report that turns collected lines into an exit status. The first test works in a
 * temporary directory, so it can also see that the refused calls left the files as they were. The
 * second fills a report and compares its formatted lines.
 */
#include <gtest/gtest.h>

#include "menu/check_guard.h"
#include "menu/check_report.h"
#include "platform/dos.h"
#include "platform/test_dir.h"

namespace menu {
namespace {

TEST(ReadOnlyDosTest, RefusesEveryChangeAndPassesReads) {
  platform::TempDir dir;
  dir.WriteFile("DATA.BIN", "abc");
  platform::DosServices* outer = &platform::Dos();
  {
    ReadOnlyDos guard;
    EXPECT_EQ(&platform::Dos(), &guard);
    platform::DosServices& dos = platform::Dos();
    platform::DosHandle h = -1;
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
    // Two writes, the lock, the create, the delete and the attribute change make six; the open,
    // the read and the close are not counted.
    EXPECT_EQ(guard.Refused(), 6);
  }
  // The end of the inner block destroys the guard, which puts the former services back.
  EXPECT_EQ(&platform::Dos(), outer);
  EXPECT_EQ(dir.ReadFile("DATA.BIN"), "abc");
  EXPECT_FALSE(dir.Exists("NEW.BIN"));
}

TEST(CheckReportTest, LinesVerdictsAndExitStatus) {
  CheckReport report;
  report.Ok("menu file", "L:\\MENUS\\Lanthorn.BBS");
  report.Warn("help file", "missing");
  EXPECT_EQ(report.ExitStatus(), kCheckPassed);
  // Bytes from the host's files never reach the terminal raw.
  report.Fail("CALLINFO.BBS line 1", std::string("\x1b[2J\xff", 5));
  EXPECT_EQ(report.ExitStatus(), kCheckFailed);
  EXPECT_EQ(CheckReport::Format(report.Lines()[0]), "OK    menu file: L:\\MENUS\\Lanthorn.BBS");
  // ESC is shown as ^[ and byte 0xFF as \xFF, while the printable [2J passes unchanged.
  EXPECT_EQ(CheckReport::Format(report.Lines()[2]), "FAIL  CALLINFO.BBS line 1: ^[[2J\\xFF");
  ASSERT_NE(report.Find("help file"), nullptr);
  EXPECT_EQ(report.Find("help file")->Result, Verdict::kWarn);
}

}  // namespace
}  // namespace menu
