#include "tools/console/console_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/console/console_dir.h"

namespace console_tool {
namespace {

class LastLogLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lanthorn-console-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(LastLogLineTest, LastNonEmptyLineOfTheLogInAnyCase) {
  Write("activity.log", "      * first\r\n      * Lanthorn : chose \x82\r\n\r\n\x1a");
  EXPECT_EQ(LastLogLine(dir_), "      * Lanthorn : chose é");
}

TEST_F(LastLogLineTest, HostileLogsGiveNothingOrASafeLine) {
  EXPECT_EQ(LastLogLine(dir_), "");  // none
  ASSERT_EQ(mkfifo((dir_ + "/ACTIVITY.LOG").c_str(), 0600), 0);
  EXPECT_EQ(LastLogLine(dir_), "");  // a FIFO nobody writes: no wait
  ASSERT_EQ(unlink((dir_ + "/ACTIVITY.LOG").c_str()), 0);
  // A huge log is read from its end; escape sequences do not reach the terminal.
  Write("ACTIVITY.LOG", std::string(1 << 20, 'x') + "\r\n      * \x1b[2Jcleared\r\n");
  EXPECT_EQ(LastLogLine(dir_), "      * ?[2Jcleared");
}

// A door stopped (SIGSTOP) with its queue of new clients full: connecting
// must fail at once, not wait until the door is continued.
TEST(ConsoleLinkTest, AFullQueueOfAStoppedDoorIsReportedWithoutWaiting) {
  char pattern[] = "/tmp/lanthorn-console-link-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = platform::ConsoleSocketPath(dir, 1);
  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 0), 0);  // never accepts
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(c);
      break;
    }
    queued.push_back(c);
  }
  ASSERT_LT(queued.size(), 64u) << "the queue never filled";

  platform::ConsoleDir held;
  std::string why;
  ASSERT_TRUE(held.Open(dir, platform::ConsoleDirRole::kClient, &why)) << why;
  alarm(10);  // a blocking connect would wait here for good
  ConsoleLink link;
  EXPECT_FALSE(link.Start(held, 1, platform::ConsoleMode::kWatch, &why));
  alarm(0);
  EXPECT_EQ(link.ConnectError(), EAGAIN);
  EXPECT_NE(why.find("queue"), std::string::npos) << why;

  for (int c : queued) close(c);
  close(server);
  held.Close();
  ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace console_tool
