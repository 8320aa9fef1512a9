#include "menu/menu_loop.h"

#include <gtest/gtest.h>

namespace menu {
namespace {

TEST(MenuCommandsTest, AssembledPromptListsTheValidLetters) {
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
