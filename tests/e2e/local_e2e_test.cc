// A local call in a real terminal: the sysop sees the banner, the menu and
// the status line, and chooses with the local keyboard.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Each test writes a sample node for a local caller, runs the door in tmux and presses a key once
// the prompt is on the screen, so the key reaches a door that is ready for it. The outcome is then
// read from the exit code and ACTIVITY.LOG. The node directory is declared before the door, so it
// is destroyed after it.
TEST(LocalE2eTest, SysopChoosesAtTheLocalKeyboard) {
  if (!TerminalDoor::Available()) GTEST_SKIP() << "tmux is not installed";
  NodeDir dir;
  ASSERT_TRUE(dir.WriteSampleNode(true, false));
  dir.Write("MENUS/Lanthorn.BBS", "A B Q ?\r\n  [A] Messages\r\n  [B] Files\r\nYour choice: ");
  TerminalDoor door;
  ASSERT_TRUE(door.Start(dir));
  ASSERT_TRUE(door.WaitForScreen("Lanthorn v1.00s")) << door.Screen();
  ASSERT_TRUE(door.WaitForScreen("Your choice:")) << door.Screen();
  std::string screen = door.Screen();
  EXPECT_NE(screen.find("[B] Files"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Time Left:"), std::string::npos) << "status line: " << screen;
  EXPECT_NE(screen.find(kSampleCaller), std::string::npos) << screen;
  // The lower-case key is taken as command B: the exit code 2 is its place in the alphabet, and
  // the log names it in upper case.
  door.SendKeys("b");
  EXPECT_EQ(door.Wait(), 2) << door.Screen();
  EXPECT_EQ(dir.Read("ACTIVITY.LOG"), std::string("      * Lanthorn : ") + kSampleCaller +
                                          " selected the \"B\" option from Lanthorn.BBS.\r\n");
}

TEST(LocalE2eTest, CtrlBreakAtTheLocalKeyboardEndsWith255) {
  if (!TerminalDoor::Available()) GTEST_SKIP() << "tmux is not installed";
  NodeDir dir;
  ASSERT_TRUE(dir.WriteSampleNode(true, false));
  TerminalDoor door;
  ASSERT_TRUE(door.Start(dir));
  ASSERT_TRUE(door.WaitForScreen("Your choice:")) << door.Screen();
  door.SendKeys("C-c");
  EXPECT_EQ(door.Wait(), 255) << door.Screen();
  EXPECT_EQ(dir.Read("ACTIVITY.LOG"), "");
}

}  // namespace
}  // namespace e2e
