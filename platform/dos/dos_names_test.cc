#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/dos/test_dir.h"

namespace platform {
namespace {

class DosNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("Bbs");
    dir_.MakeDir("Bbs/Node1");
    dir_.WriteFile("Bbs/Node1/CallInfo.bbs", "x");
    dir_.WriteFile("Bbs/ACTIVITY.LOG", "x");
  }
  std::string Resolve(const std::string& name) {
    std::string path;
    EXPECT_EQ(ResolveDosName(name, &path), kDosOk) << name;
    return path;
  }
  TempDir dir_;  // C: is the temporary directory, and the current one
};

TEST_F(DosNamesTest, ResolvesComponentsCaseInsensitively) {
  const std::string root = dir_.path();
  struct Case {
    std::string dos;
    std::string linux;
  } cases[] = {
      {"C:\\BBS\\NODE1\\CALLINFO.BBS", root + "/Bbs/Node1/CallInfo.bbs"},
      {"c:/bbs/node1/callinfo.BBS", root + "/Bbs/Node1/CallInfo.bbs"},
      {"\\bbs\\activity.log", root + "/Bbs/ACTIVITY.LOG"},
      {"bbs\\.\\node1\\..\\Activity.Log", root + "/Bbs/ACTIVITY.LOG"},
      {"C:\\..\\..\\bbs", root + "/Bbs"},          // ".." stops at the drive's root
      {"C:\\", root},
      {"C:\\BBS\\NewDir\\New.Txt", root + "/Bbs/NewDir/New.Txt"},  // missing parts keep case
      {std::string("BBS\0junk", 8), root + "/Bbs"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.dos), c.linux) << c.dos;
}

TEST_F(DosNamesTest, ExactMatchWinsAndAmbiguousNamesAreNotGuessed) {
  dir_.WriteFile("data", "1");
  dir_.WriteFile("DATA", "2");
  dir_.WriteFile("Two", "1");
  dir_.WriteFile("TWO", "2");
  EXPECT_EQ(Resolve("data"), dir_.path() + "/data");
  EXPECT_EQ(Resolve("DATA"), dir_.path() + "/DATA");
  EXPECT_EQ(Resolve("two"), dir_.path() + "/two");  // two candidates: none chosen
}

TEST_F(DosNamesTest, RelativeNamesFollowTheCurrentDirectory) {
  ASSERT_EQ(chdir(dir_.Linux("Bbs/Node1").c_str()), 0);
  EXPECT_EQ(Resolve("callinfo.bbs"), dir_.path() + "/Bbs/Node1/CallInfo.bbs");
  EXPECT_EQ(Resolve("..\\activity.log"), dir_.path() + "/Bbs/ACTIVITY.LOG");
  EXPECT_EQ(Resolve("C:callinfo.bbs"), dir_.path() + "/Bbs/Node1/CallInfo.bbs");
  std::string dos;
  EXPECT_EQ(CurrentDosDirectory(&dos), kDosOk);
  EXPECT_EQ(dos, "C:\\BBS\\NODE1");
}

TEST_F(DosNamesTest, DrivesMapToTheirRootsAndTheLongestRootNamesTheDirectory) {
  TempDir other('E');  // also the current directory now
  other.MakeDir("Users");
  EXPECT_EQ(Resolve("E:\\USERS"), other.path() + "/Users");
  EXPECT_EQ(Resolve("C:\\bbs"), dir_.path() + "/Bbs");
  std::string path;
  EXPECT_EQ(ResolveDosName("Q:\\X", &path), kDosPathNotFound);
  EXPECT_EQ(ResolveDosName("", &path), kDosFileNotFound);

  std::string dos;
  EXPECT_EQ(CurrentDosDirectory(&dos), kDosOk);
  EXPECT_EQ(dos, "E:\\");
  // E: inside C: — the longer root names the directory.
  setenv("LANTHORN_DRIVE_E", dir_.Linux("Bbs").c_str(), 1);
  ResetDosNamesForTest();
  ASSERT_TRUE(DosNameOfDirectory(dir_.Linux("Bbs/Node1"), &dos));
  EXPECT_EQ(dos, "E:\\NODE1");
  ASSERT_TRUE(DosNameOfDirectory(dir_.path(), &dos));
  EXPECT_EQ(dos, "C:\\");
}

// Directories and listings are remembered between resolutions; what changes
// on disk afterwards is still found.
TEST_F(DosNamesTest, RememberedDirectoriesFollowChangesOnDisk) {
  const std::string root = dir_.path();
  EXPECT_EQ(Resolve("C:\\BBS\\NODE1\\CALLINFO.BBS"), root + "/Bbs/Node1/CallInfo.bbs");
  // The directory renamed to another case: its remembered name is stale.
  ASSERT_EQ(rename(dir_.Linux("Bbs").c_str(), dir_.Linux("BBS").c_str()), 0);
  EXPECT_EQ(Resolve("C:\\BBS\\NODE1\\CALLINFO.BBS"), root + "/BBS/Node1/CallInfo.bbs");
  // The file written again in another case: the remembered listing is stale.
  ASSERT_EQ(unlink(dir_.Linux("BBS/Node1/CallInfo.bbs").c_str()), 0);
  dir_.WriteFile("BBS/Node1/CALLINFO.BBS", "y");
  EXPECT_EQ(Resolve("c:\\bbs\\node1\\callinfo.bbs"), root + "/BBS/Node1/CALLINFO.BBS");
  // A file made after the listing was read.
  dir_.WriteFile("BBS/Node1/New.Txt", "z");
  EXPECT_EQ(Resolve("bbs\\node1\\NEW.TXT"), root + "/BBS/Node1/New.Txt");
  // A directory replaced by another of the same name in another case, with a
  // file of its own.
  ASSERT_EQ(rename(dir_.Linux("BBS/Node1").c_str(), dir_.Linux("BBS/Old").c_str()), 0);
  dir_.MakeDir("BBS/NODE1");
  dir_.WriteFile("BBS/NODE1/Other.Dat", "o");
  EXPECT_EQ(Resolve("C:\\BBS\\NODE1\\OTHER.DAT"), root + "/BBS/NODE1/Other.Dat");
  // A name that is not there keeps its case, to be created.
  std::string path;
  ASSERT_EQ(ResolveDosNameToCreate("C:\\BBS\\NODE1\\fresh.dat", &path), kDosOk);
  EXPECT_EQ(path, root + "/BBS/NODE1/FRESH.DAT");
}

}  // namespace
}  // namespace platform
