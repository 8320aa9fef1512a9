/*
 * Checks how database file names are taken apart and built: a dot marks an extension only after
 * the last backslash, a spec splits at its first semicolon, and long results stop at 128
 * characters.
 */
#include "db/file_names.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(FileNamesTest, HasExtension) {
  struct Case {
    const char* name;
    bool has;
    size_t dot;
  } cases[] = {
      {"USERFILE", false, 0},   {"USERS.OLD", true, 6},  {"A.B.OLD", true, 4},
      {"D:\\BBS.V2\\USERFILE", false, 7}, {"NAME.", true, 5}, {"", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 99, so HasExtension must set dot even when it returns false. Positions count
    // from 1: USERS.OLD gives 6, and D:\BBS.V2\USERFILE gives 7 for the directory's dot although
    // the result is false.
    size_t dot = 99;
    EXPECT_EQ(HasExtension(c.name, &dot), c.has) << c.name;
    EXPECT_EQ(dot, c.dot) << c.name;
  }
}

TEST(FileNamesTest, ForceExtension) {
  struct Case {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"USERFILE", "DAT", "USERFILE.DAT"},
      {"D:\\BBS\\USERFILE", "DAT", "D:\\BBS\\USERFILE.DAT"},
      {"USERS.OLD", "IX", "USERS.IX"},
      {"A.B.OLD", "IX", "A.B.IX"},
      {"D:\\BBS.V2\\USERFILE", "DIA", "D:\\BBS.V2\\USERFILE.DIA"},
      {"D:\\X.Y\\NAME", "DIA", "D:\\X.Y\\NAME.DIA"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForceExtension(c.name, c.ext), c.result);
}

TEST(FileNamesTest, SplitFileSpecRemovesBlanks) {
  std::string data, index;
  SplitFileSpec(" E:\\DB\\USERS ; E:\\IDX\\USERS ", &data, &index);
  EXPECT_EQ(data, "E:\\DB\\USERS");
  EXPECT_EQ(index, "E:\\IDX\\USERS");
  SplitFileSpec("C:\\BBS\\USER FILE", &data, &index);
  EXPECT_EQ(data, "C:\\BBS\\USERFILE");
  EXPECT_EQ(index, data);
  // Only the first semicolon separates; a second one stays in the index name.
  SplitFileSpec("A;B;C", &data, &index);
  EXPECT_EQ(data, "A");
  EXPECT_EQ(index, "B;C");
}

TEST(FileNamesTest, InputsCutTo128Characters) {
  std::string longName(200, 'A');
  EXPECT_EQ(RemoveSpaces(longName).size(), 128u);
  // The limit holds for the finished name, extension included.
  EXPECT_EQ(ForceExtension(longName, "DAT").size(), 128u);
}

}  // namespace
}  // namespace db
