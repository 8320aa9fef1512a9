/*
 * Checks how a menu's first line becomes a command set and a prompt, and how an I/O error on the
 * menu file ends the program. The command tests work on the process-wide MenuState, so they begin
 * by resetting it. The error test runs all of RunMenu in a temporary directory, with one fault
 * planted in the DOS layer and waits that only move a fake clock.
 */
#include "menu/menu_loop.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_testing.h"
#include "host/config_record.h"
#include "menu/activity_log.h"
#include "platform/process/clock.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace menu {
namespace {

TEST(MenuCommandsTest, AssembledPromptListsTheValidLetters) {
  // Letters of a remark count too, which is why "comment" and "ignored" add theirs in the second
  // case. The literals are split after \x01 because a following A or B would be read as another
  // hex digit.
  const std::pair<const char*, std::string> cases[] = {
      {"a b ? x", "Valid Commands [\x01" "A,B,X\x01] \"\x01?\x01\" for help. "},
      {"A,B,Q,?  comment: 1-9 are ignored", "Valid Commands [\x01" "A,B,C,D,E,G,I,M,N,O,Q,R,T\x01] \"\x01?\x01\" for help. "},
      {"ZA", "Valid Commands [\x01" "A,Z\x01]? "},
      {"?", "Valid Commands [\x01] \"\x01?\x01\" for help. "},
  };
  for (const auto& [line, prompt] : cases) {
    ResetMenuForTest();
    AddCommands(line);
    EXPECT_EQ(AssembledPrompt(), prompt) << line;
  }
}

TEST(MenuCommandsTest, CommandsGrowAndIgnoreOtherBytes) {
  ResetMenuForTest();
  AddCommands("\x01\x1B[0m 123 \xE1");
  EXPECT_TRUE(Menus().ValidCommands.test('M')) << "the m of an escape sequence counts";
  EXPECT_EQ(Menus().ValidCommands.count(), 1u);
  AddCommands("b");
  EXPECT_TRUE(Menus().ValidCommands.test('B'));
  // Only the upper-case form is stored, so a lower-case code is never a member.
  EXPECT_FALSE(Menus().ValidCommands.test('b'));
  EXPECT_EQ(Menus().ValidCommands.count(), 2u);
}

TEST(MenuCommandsTest, MenuNameIsCutTo67) {
  ResetMenuForTest();
  EXPECT_EQ(Menus().MenuName, "Lanthorn");
  SetMenuName(std::string(80, 'm'));
  EXPECT_EQ(Menus().MenuName, std::string(67, 'm'));
  SetMenuName("main");
  EXPECT_EQ(Menus().MenuName, "main");
  ResetMenuForTest();
}

}  // namespace
}  // namespace menu

namespace menu {
namespace {

// The wait hook is a plain function and cannot capture the clock, so it finds it here.
platform::FakeClock* g_clock = nullptr;
bool AdvanceFakeClock(int timeoutMs) {
  // A timeout of 0 still moves time by 1 ms, so a loop polling until a deadline comes to its end.
  g_clock->AdvanceMs(timeoutMs > 0 ? timeoutMs : 1);
  return false;
}

// An I/O error on the menu file after its presence test ends the program
// with the DOS error as exit code, and nothing is logged.
TEST(MenuFileErrorTest, EndsWithTheDosErrorAndLogsNothing) {
  const std::pair<platform::DosOp, platform::DosError> cases[] = {
      {platform::DosOp::kOpen, platform::kDosSharingViolation},
      {platform::DosOp::kRead, platform::kDosReadFault},
  };
  for (const auto& [op, error] : cases) {
    platform::TempDir dir;
    platform::FaultyDos dos;
    platform::TestMachine machine(platform::MachineSpec{.fakeClock = true});
    machine.AddReset(ResetStartDirForTest);
    machine.AddReset(host::ResetConfigForTest);
    console::AddConsoleResets(machine);
    machine.AddReset(ResetMenuForTest);
    dir.WriteFile("ACTIVITY.LOG", "");
    // The file exists, so RunMenu's presence test passes and the fault strikes at the later open
    // or read.
    dir.WriteFile("LANTHORN.BBS", "A\r\nMenu: ");
    InitStartDir();
    host::ConfigRecord config;
    config.SetMenuDir("C:\\");
    config.SetHelpDir("C:\\");
    host::SetConfigForTest(config);
    console::InitConsole();

    g_clock = &machine.TestClock();
    machine.Replace(platform::SetWaitHookForTest, AdvanceFakeClock);
    // Installed after the set-up, which therefore does not run through the faulty layer.
    machine.Replace<platform::DosServices*>(platform::SetDos, &dos);
    dos.AddFault({op, "LANTHORN.BBS", 1, 1, error, {}});

    int code = -1;
    char name[] = "lanthorn";
    char* argv[] = {name, nullptr};
    try {
      RunMenu(1, argv);
    } catch (const platform::HaltedForTest& h) {
      code = h.code;
    }

    EXPECT_EQ(code, error);
    EXPECT_EQ(dir.ReadFile("ACTIVITY.LOG"), "");
  }
}

}  // namespace
}  // namespace menu
