// The README's raw client: its socat command, run in a terminal as given,
// calling the door through lanthorn-launcher --raw. Enter in that terminal
// must end "Press [ENTER] to continue...".
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/clients/client_tools.h"
#include "tests/e2e/harness.h"

namespace clients {
namespace {

constexpr const char* kReadmePort = "localhost:2323";

// The README's indented command lines that start with `program`.
std::vector<std::string> ReadmeCommands(const std::string& program) {
  std::ifstream in(LANTHORN_README);
  std::vector<std::string> commands;
  const std::string start = "    " + program + " ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) commands.push_back(line.substr(4));
  return commands;
}

TEST(RawClientTest, ReadmeSocatCommandFinishesAnEnterPrompt) {
  if (!HaveTool("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  if (!HaveTool("socat")) GTEST_SKIP() << "socat is not installed (Debian package socat)";
  std::vector<std::string> socat = ReadmeCommands("socat");
  ASSERT_EQ(socat.size(), 1u) << "the README shows one socat command";
  std::string client = socat[0];
  const size_t portAt = client.find(kReadmePort);
  ASSERT_NE(portAt, std::string::npos) << client;
  bool rawLauncher = false;
  for (const std::string& c : ReadmeCommands("build/tools/lanthorn-launcher"))
    rawLauncher |= c.find("--raw") != std::string::npos;
  EXPECT_TRUE(rawLauncher) << "the README starts the launcher with --raw for socat";

  e2e::NodeDir dir;
  if (!dir.WriteSampleNode(/*local=*/false, /*colour=*/false)) GTEST_SKIP() << "no sample writer";
  Tmux tmux;
  const int port = StartRawLauncher(tmux, "sysop", LANTHORN_LAUNCHER, e2e::DoorExecutable(),
                                    dir.Path());
  ASSERT_NE(port, 0) << tmux.Screen("sysop");
  client.replace(portAt, std::string(kReadmePort).size(), "127.0.0.1:" + std::to_string(port));

  // A tmux pane is a cooked terminal, as the user's is before socat runs.
  ASSERT_TRUE(tmux.Start("caller", client + "; echo client-status=$?; sleep 600"));
  ASSERT_TRUE(tmux.WaitForScreen("caller", "Your choice:")) << tmux.Screen("caller");
  tmux.SendKeys("caller", "'?'");
  ASSERT_TRUE(tmux.WaitForScreen("caller", "Press [ENTER] to continue...")) << tmux.Screen("caller");
  tmux.SendKeys("caller", "Enter");
  EXPECT_TRUE(WaitUntil([&] {
    return tmux.Screen("caller").find("Press [ENTER] to continue...") == std::string::npos;
  })) << tmux.Screen("caller");
  tmux.SendKeys("caller", "b");
  EXPECT_TRUE(tmux.WaitForScreen("sysop", "ended: exit code 2")) << tmux.Screen("sysop");
  EXPECT_TRUE(tmux.WaitForScreen("caller", "client-status=0")) << tmux.Screen("caller");
}

}  // namespace
}  // namespace clients
