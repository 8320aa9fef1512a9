// The caller's character set on whole calls: a UTF-8 caller gets exactly
// the code page 437 call translated; a PC-ANSI caller's bytes do not change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kSetting = "LANTHORN_CALLER_CHARSET";
constexpr const char* kPrompt = "Your choice: \x1b[0m";

// Colour calls to the sample menu, each with the setting given (nullptr:
// unset) in a node of its own, all at once; each is left with Q. Every byte
// each caller received.
std::vector<std::string> ColourCalls(const std::vector<const char*>& charsets,
                                     bool sevenBit = false) {
  std::vector<std::unique_ptr<NodeDir>> dirs;
  std::vector<std::unique_ptr<Door>> doors;
  for (const char* charset : charsets) {
    dirs.push_back(std::make_unique<NodeDir>());
    NodeDir& dir = *dirs.back();
    EXPECT_TRUE(dir.WriteSampleNode(/*local=*/false, /*colour=*/true));
    if (sevenBit) {
      // Line 27 of the drop file: the data bits.
      std::string callInfo = dir.Read("CALLINFO.BBS");
      size_t at = 0;
      for (int line = 1; line < 27; ++line) at = callInfo.find("\r\n", at) + 2;
      EXPECT_EQ(callInfo[at], '8');
      callInfo[at] = '7';
      dir.Write("CALLINFO.BBS", callInfo);
    }
    RunOptions options;
    if (charset != nullptr) options.env[kSetting] = charset;
    doors.push_back(std::make_unique<Door>());
    EXPECT_TRUE(doors.back()->Start(dir, options));
  }
  std::vector<std::string> received;
  for (auto& door : doors) {
    EXPECT_TRUE(door->WaitFor(kPrompt)) << door->Received();
    door->Send("q");
  }
  for (auto& door : doors) {
    EXPECT_EQ(door->Wait(), 17);
    EXPECT_EQ(door->Output(), "");
    received.push_back(door->Received());
  }
  return received;
}

TEST(CharsetE2eTest, Utf8CallIsTheCp437CallTranslated) {
  const std::vector<std::string> calls = ColourCalls({nullptr, "utf-8"});
  const std::string& cp437 = calls[0];
  const std::string& utf8 = calls[1];
  ASSERT_NE(cp437.find("\xc9\xcd\xcd"), std::string::npos) << "the sample menu's box";
  EXPECT_NE(utf8.find("╔══"), std::string::npos);
  EXPECT_TRUE(utf8 == ForUtf8Terminal(cp437)) << utf8;
}

TEST(CharsetE2eTest, Cp437CallIsUnchanged) {
  // An explicit cp437, an unknown value and auto on a line without telnet
  // are the call without the setting.
  const std::vector<std::string> calls = ColourCalls({nullptr, "cp437", "latin-1", "auto"});
  // Whose menu file lines reach the caller byte for byte.
  NodeDir dir;
  ASSERT_TRUE(dir.WriteSampleNode(/*local=*/false, /*colour=*/true));
  const std::string menu = dir.Read("MENUS/Lanthorn.SCR");
  const size_t body = menu.find("\r\n") + 2;
  const std::string firstLine = menu.substr(body, menu.find("\r\n", body) - body);
  ASSERT_NE(firstLine.find('\xc9'), std::string::npos) << firstLine;
  EXPECT_NE(calls[0].find(firstLine), std::string::npos);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_TRUE(calls[i] == calls[0]) << i;
}

TEST(CharsetE2eTest, SevenBitCallIsNotTranslated) {
  const std::vector<std::string> calls = ColourCalls({nullptr, "utf-8"}, /*sevenBit=*/true);
  EXPECT_NE(calls[0].find("Your choice"), std::string::npos);
  EXPECT_TRUE(calls[1] == calls[0]);
}

TEST(CharsetE2eTest, UnknownSettingIsReportedOnTheLocalScreen) {
  if (!TerminalDoor::Available()) GTEST_SKIP() << "tmux is not installed";
  NodeDir dir;
  ASSERT_TRUE(dir.WriteSampleNode(/*local=*/true, /*colour=*/false));
  // The terminal's server, and so the door, take the test's environment.
  setenv(kSetting, "utf-16", 1);
  TerminalDoor door;
  bool started = door.Start(dir);
  unsetenv(kSetting);
  ASSERT_TRUE(started);
  ASSERT_TRUE(door.WaitForScreen("Your choice:")) << door.Screen();
  EXPECT_EQ(door.Screen().find(kSetting), std::string::npos);
  door.SendKeys("b");
  EXPECT_EQ(door.Wait(), 2) << door.Screen();
  EXPECT_TRUE(door.WaitForScreen(std::string(kSetting) + "=utf-16 is not cp437, utf-8 or auto"))
      << door.Screen();
}

}  // namespace
}  // namespace e2e
