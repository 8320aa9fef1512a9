#include "tools/console/console_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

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

}  // namespace
}  // namespace console_tool
