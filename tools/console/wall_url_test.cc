/*
 * Runs the write, read and remove calls against real files in a throwaway directory. One test
 * follows a URL through replacement and removal, and the other plants files that reading must
 * refuse. Both look at the results through the file system as well as through the calls' own
 * answers.
 */
#include "tools/console/wall_url.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace console_tool {
namespace {

// Each test gets a directory of its own, so no wall.url is there until the test makes one.
class WallUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lanthorn-wall-url-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string Path() const { return dir_ + "/" + kWallUrlFile; }
  std::string dir_;
};

TEST_F(WallUrlTest, KeptPrivateReadBackAndRemovedOnlyByItsWall) {
  const std::string url = "http://127.0.0.1:8080/?token=0123456789abcdef0123456789abcdef";
  std::string why, read;
  EXPECT_FALSE(ReadWallUrl(dir_, &read, &why));
  EXPECT_NE(why.find("no wall is running"), std::string::npos) << why;

  ASSERT_TRUE(WriteWallUrl(dir_, "http://127.0.0.1:1/?token=old", &why)) << why;
  ASSERT_TRUE(WriteWallUrl(dir_, url, &why)) << why;  // a new wall replaces it
  struct stat st{};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  // The mode must be exactly 0600, as ReadWallUrl refuses a file with any group or other bit set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(ReadWallUrl(dir_, &read, &why)) << why;
  EXPECT_EQ(read, url);

  RemoveWallUrl(dir_, "http://127.0.0.1:1/?token=old");  // the older wall ending
  EXPECT_TRUE(ReadWallUrl(dir_, &read, &why)) << "another wall's file stays";
  RemoveWallUrl(dir_, url);
  EXPECT_NE(access(Path().c_str(), F_OK), 0);
}

TEST_F(WallUrlTest, AFileOthersCanReadALinkOrGarbageIsNotTaken) {
  std::string why, read;
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::string path = Path();
  // The control bytes and too long cases are set to 0600 so that they get past the permission
  // check and fail on their content or length.
  Case cases[] = {
      {"readable by others", [&] { std::ofstream(path) << "http://x/?token=1\n"; chmod(path.c_str(), 0644); }},
      {"a link", [&] { ASSERT_EQ(symlink("/etc/hostname", path.c_str()), 0); }},
      {"control bytes", [&] { std::ofstream(path) << "http://x/\x1b[2J\n"; chmod(path.c_str(), 0600); }},
      {"too long", [&] { std::ofstream(path) << std::string(kWallUrlMaxBytes + 1, 'a'); chmod(path.c_str(), 0600); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    // Clears the previous case first: a stream opened on the leftover link would write to its
    // target instead of a new file. -r is there for planted directories.
    ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
    c.plant();
    EXPECT_FALSE(ReadWallUrl(dir_, &read, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

}  // namespace
}  // namespace console_tool
