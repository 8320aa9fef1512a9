#include "platform/dos/dos_linux.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/dos/file_requests.h"
#include "platform/dos/test_dir.h"
#include "platform/process/clock.h"

namespace platform {
namespace {

class LinuxDosTest : public ::testing::Test {
 protected:
  void TearDown() override { dos_.Reset(); }
  DosHandle OpenOk(const std::string& name, uint8_t mode) {
    DosHandle h = -1;
    EXPECT_EQ(dos_.Open(name, mode, &h), kDosOk) << name;
    return h;
  }
  TempDir dir_;
  LinuxDos dos_;
};

TEST_F(LinuxDosTest, FailuresGiveDosNumbersAndExtendedInformation) {
  dir_.MakeDir("Sub");
  dir_.WriteFile("RO.DAT", "r");
  chmod(dir_.Linux("RO.DAT").c_str(), 0444);
  struct Case {
    const char* name;
    uint8_t mode;
    DosError code;
    uint8_t errorClass;
    uint8_t action;
  } cases[] = {
      {"MISSING.DAT", kAccessRead, kDosFileNotFound, kClassNotFound, kActionUser},
      {"NODIR\\X.DAT", kAccessRead, kDosPathNotFound, kClassNotFound, kActionUser},
      {"Q:\\X.DAT", kAccessRead, kDosPathNotFound, kClassNotFound, kActionUser},
      {"SUB", kAccessRead, kDosAccessDenied, kClassAuthorization, kActionUser},
      {"RO.DAT", kAccessReadWrite, kDosAccessDenied, kClassAuthorization, kActionUser},
      {"RO.DAT", kAccessWrite, kDosAccessDenied, kClassAuthorization, kActionUser},
      {"RO.DAT", 0x03, kDosInvalidAccessCode, kClassApplication, kActionAbortCleanup},
      {"RO.DAT", 0x50, kDosInvalidAccessCode, kClassApplication, kActionAbortCleanup},
  };
  for (const Case& c : cases) {
    DosHandle h = -1;
    EXPECT_EQ(dos_.Open(c.name, c.mode, &h), c.code) << c.name;
    ExtendedError e = dos_.GetExtendedError();
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_EQ(e.errorClass, c.errorClass) << c.name;
    EXPECT_EQ(e.action, c.action) << c.name;
    EXPECT_EQ(e.locus, ExtendedErrorFor(c.code).locus);
  }
  DosHandle h = OpenOk("ro.dat", kAccessRead | kShareDenyNone);
  uint16_t n;
  EXPECT_EQ(dos_.Write(h, "x", 1, &n), kDosAccessDenied);
  EXPECT_EQ(dos_.Close(h), kDosOk);
  EXPECT_EQ(dos_.Close(h), kDosInvalidHandle);
  EXPECT_EQ(dos_.GetExtendedError().errorClass, kClassApplication);
  EXPECT_EQ(dos_.Delete("RO.DAT"), kDosAccessDenied);
  EXPECT_EQ(dos_.Delete("MISSING.DAT"), kDosFileNotFound);
}

TEST_F(LinuxDosTest, RetryAdviceFollowsTheErrorKind) {
  EXPECT_EQ(ExtendedErrorFor(kDosSharingViolation).action, kActionDelayRetry);
  EXPECT_EQ(ExtendedErrorFor(kDosLockViolation).errorClass, kClassLocked);
  EXPECT_EQ(ExtendedErrorFor(kDosTooManyOpenFiles).errorClass, kClassOutOfResource);
  EXPECT_GE(ExtendedErrorFor(kDosTooManyOpenFiles).action, kActionUser);
  EXPECT_GE(ExtendedErrorFor(999).action, kActionUser);
}

TEST_F(LinuxDosTest, ReadWriteSeekAndZeroByteWriteCutsTheFile) {
  DosHandle h = -1;
  ASSERT_EQ(dos_.Create("NEW.DAT", 0, &h), kDosOk);
  EXPECT_EQ(h, LinuxDos::kFirstHandle);
  uint16_t n = 0;
  ASSERT_EQ(dos_.Write(h, "hello world", 11, &n), kDosOk);
  EXPECT_EQ(n, 11);
  uint32_t pos = 0;
  ASSERT_EQ(dos_.Seek(h, 1, kSeekSet, &pos), kDosOk);
  ASSERT_EQ(dos_.Write(h, nullptr, 0, &n), kDosOk);
  EXPECT_EQ(dir_.ReadFile("NEW.DAT"), "h");
  ASSERT_EQ(dos_.Seek(h, 0, kSeekEnd, &pos), kDosOk);
  EXPECT_EQ(pos, 1u);
  ASSERT_EQ(dos_.Seek(h, -1, kSeekCur, &pos), kDosOk);
  char buffer[8] = {};
  ASSERT_EQ(dos_.Read(h, buffer, sizeof buffer, &n), kDosOk);
  EXPECT_EQ(n, 1);  // a short read is no error
  EXPECT_EQ(dos_.Read(h, buffer, sizeof buffer, &n), kDosOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(dos_.Seek(h, 0, 7, &pos), kDosInvalidFunction);
  EXPECT_EQ(dos_.Close(h), kDosOk);

  // Created in a missing directory, or over a read-only file.
  EXPECT_EQ(dos_.Create("NODIR\\X.DAT", 0, &h), kDosPathNotFound);
  ASSERT_EQ(dos_.Create("RO.DAT", kAttrReadOnly, &h), kDosOk);
  EXPECT_EQ(dos_.Close(h), kDosOk);
  EXPECT_EQ(dos_.Create("RO.DAT", 0, &h), kDosAccessDenied);
}

// The names in a directory of the temporary directory, sorted.
std::vector<std::string> Listing(const std::string& linuxDir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(linuxDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(LinuxDosTest, CreateUpperCasesANewNameAndKeepsAnExistingOne) {
  struct Case {
    const char* existing;  // in Data, with "old" in it; nullptr: none
    const char* dos;
    std::vector<std::string> listing;  // of Data afterwards
  } cases[] = {
      {nullptr, "data\\userfile.DIA", {"USERFILE.DIA"}},
      {nullptr, "C:\\Data\\New-File.txt", {"NEW-FILE.TXT"}},
      {"UserFile.dia", "DATA\\USERFILE.DIA", {"UserFile.dia"}},
      {"userfile.dia", "data\\userfile.DIA", {"userfile.dia"}},
  };
  for (const Case& c : cases) {
    const std::string data = dir_.Linux("Data");
    dir_.MakeDir("Data");
    if (c.existing) dir_.WriteFile(std::string("Data/") + c.existing, "old");
    DosHandle h = -1;
    ASSERT_EQ(dos_.Create(c.dos, 0, &h), kDosOk) << c.dos;
    uint16_t n = 0;
    ASSERT_EQ(dos_.Write(h, "new", 3, &n), kDosOk);
    EXPECT_EQ(dos_.Close(h), kDosOk);
    EXPECT_EQ(Listing(data), c.listing) << c.dos;
    EXPECT_EQ(dir_.ReadFile("Data/" + c.listing[0]), "new") << c.dos;
    uint16_t attributes = 0;
    EXPECT_EQ(dos_.GetAttributes(c.dos, &attributes), kDosOk) << c.dos;
    EXPECT_EQ(attributes, kAttrArchive) << c.dos;  // remembered under the name made
    for (const std::string& name : Listing(data)) std::remove((data + "/" + name).c_str());
    rmdir(data.c_str());
  }
}

TEST_F(LinuxDosTest, DuplicateSharesTheOpenAndClosingOneKeepsTheOther) {
  dir_.WriteFile("F.DAT", "abcdef");
  DosHandle h = OpenOk("F.DAT", kAccessReadWrite | kShareDenyNone);
  DosHandle d = -1;
  ASSERT_EQ(dos_.Duplicate(h, &d), kDosOk);
  EXPECT_NE(d, h);
  char c;
  uint16_t n;
  ASSERT_EQ(dos_.Read(h, &c, 1, &n), kDosOk);
  ASSERT_EQ(dos_.Read(d, &c, 1, &n), kDosOk);
  EXPECT_EQ(c, 'b');  // one position for both
  ASSERT_EQ(dos_.Write(d, "X", 1, &n), kDosOk);
  EXPECT_EQ(dos_.Close(d), kDosOk);  // the commit: data written through
  ASSERT_EQ(dos_.Write(h, "Y", 1, &n), kDosOk);
  EXPECT_EQ(dos_.Close(h), kDosOk);
  EXPECT_EQ(dir_.ReadFile("F.DAT"), "abXYef");
  EXPECT_EQ(dos_.Duplicate(h, &d), kDosInvalidHandle);
}

TEST_F(LinuxDosTest, EachOpenHasItsPositionAndSeekFromEndSeesTheLengthNow) {
  dir_.WriteFile("P.DAT", "0123456789");
  DosHandle a = OpenOk("P.DAT", kAccessReadWrite | kShareDenyNone);
  DosHandle b = OpenOk("P.DAT", kAccessReadWrite | kShareDenyNone);
  char buffer[4] = {};
  uint16_t n = 0;
  uint32_t pos = 0;
  ASSERT_EQ(dos_.Read(a, buffer, 4, &n), kDosOk);
  ASSERT_EQ(dos_.Seek(a, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 4u);  // moved by the read
  ASSERT_EQ(dos_.Seek(b, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 0u);  // the other open's is its own

  ASSERT_EQ(dos_.Seek(b, 2, kSeekEnd, &pos), kDosOk);
  EXPECT_EQ(pos, 12u);
  ASSERT_EQ(dos_.Write(b, "AB", 2, &n), kDosOk);  // past the end: the gap is zeros
  ASSERT_EQ(dos_.Seek(a, -1, kSeekEnd, &pos), kDosOk);
  EXPECT_EQ(pos, 13u);  // the length b's write left
  ASSERT_EQ(dos_.Read(a, buffer, 4, &n), kDosOk);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(buffer[0], 'B');
  ASSERT_EQ(dos_.Seek(a, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 14u);  // a short read moves to the end

  // Before the start is refused and the position stays.
  EXPECT_EQ(dos_.Seek(a, -15, kSeekCur, &pos), kDosInvalidFunction);
  ASSERT_EQ(dos_.Seek(a, 0, kSeekCur, &pos), kDosOk);
  EXPECT_EQ(pos, 14u);
  // An offset from the start is unsigned: FFFFFFFFh is a position, not -1.
  ASSERT_EQ(dos_.Seek(a, -1, kSeekSet, &pos), kDosOk);
  EXPECT_EQ(pos, 0xFFFFFFFFu);

  ASSERT_EQ(dos_.Seek(b, 5, kSeekSet, &pos), kDosOk);
  ASSERT_EQ(dos_.Write(b, "xy", 2, &n), kDosOk);
  ASSERT_EQ(dos_.Write(b, nullptr, 0, &n), kDosOk);  // cut where the write ended
  EXPECT_EQ(dir_.ReadFile("P.DAT"), "01234xy");
  ASSERT_EQ(dos_.Seek(b, 0, kSeekEnd, &pos), kDosOk);
  EXPECT_EQ(pos, 7u);
}

TEST_F(LinuxDosTest, HandlesRunOutWithErrorFour) {
  dir_.WriteFile("F.DAT", "x");
  std::vector<DosHandle> handles;
  DosHandle h;
  DosError e;
  while ((e = dos_.Open("F.DAT", kAccessRead, &h)) == kDosOk) handles.push_back(h);
  EXPECT_EQ(e, kDosTooManyOpenFiles);
  EXPECT_EQ(handles.size(), static_cast<size_t>(LinuxDos::kHandleLimit - LinuxDos::kFirstHandle));
  EXPECT_EQ(dos_.Duplicate(handles[0], &h), kDosTooManyOpenFiles);
  EXPECT_EQ(dos_.GetExtendedError().errorClass, kClassOutOfResource);
  EXPECT_EQ(dos_.Close(handles[3]), kDosOk);
  EXPECT_EQ(dos_.Open("F.DAT", kAccessRead, &h), kDosOk);
  EXPECT_EQ(h, handles[3]);
}

TEST_F(LinuxDosTest, AttributesAndDirectoryServices) {
  dir_.MakeDir("Nodes");
  dir_.WriteFile("F.DAT", "x");
  uint16_t a = 0;
  ASSERT_EQ(dos_.GetAttributes("NODES", &a), kDosOk);
  EXPECT_EQ(a & kAttrDirectory, kAttrDirectory);
  ASSERT_EQ(dos_.GetAttributes("f.dat", &a), kDosOk);
  EXPECT_EQ(a & (kAttrReadOnly | kAttrDirectory), 0);
  EXPECT_EQ(dos_.GetAttributes("NONE.DAT", &a), kDosFileNotFound);

  ASSERT_EQ(dos_.SetAttributes("F.DAT", kAttrReadOnly | kAttrShareable), kDosOk);
  ASSERT_EQ(dos_.GetAttributes("F.DAT", &a), kDosOk);
  EXPECT_EQ(a, kAttrReadOnly | kAttrShareable);
  DosHandle h;
  EXPECT_EQ(dos_.Open("F.DAT", kAccessWrite, &h), kDosAccessDenied);
  ASSERT_EQ(dos_.SetAttributes("F.DAT", kAttrArchive), kDosOk);
  EXPECT_EQ(dos_.Open("F.DAT", kAccessWrite, &h), kDosOk);
  EXPECT_EQ(dos_.SetAttributes("F.DAT", kAttrDirectory), kDosAccessDenied);

  ASSERT_EQ(chdir(dir_.Linux("Nodes").c_str()), 0);
  std::string cwd;
  ASSERT_EQ(dos_.CurrentDirectory(&cwd), kDosOk);
  EXPECT_EQ(cwd, "C:\\NODES");
  EXPECT_GE(dos_.Version().major, 5);
  EXPECT_TRUE(dos_.ShareInstalled());
}

TEST_F(LinuxDosTest, OnlyRegularFilesOpen) {
  // A device would read for ever (or swallow writes); a FIFO would wait for
  // a writer. Each is there (its attributes can be read) but refused.
  ASSERT_EQ(symlink("/dev/zero", dir_.Linux("ZERO.BBS").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir_.Linux("NULL.LOG").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Linux("PIPE.BBS").c_str(), 0644), 0);
  dir_.WriteFile("REAL.BBS", "x");
  ASSERT_EQ(symlink(dir_.Linux("REAL.BBS").c_str(), dir_.Linux("LINK.BBS").c_str()), 0);
  for (const char* name : {"ZERO.BBS", "NULL.LOG", "PIPE.BBS"}) {
    uint16_t a = 0;
    EXPECT_EQ(dos_.GetAttributes(name, &a), kDosOk) << name;
    for (uint8_t mode : {kAccessRead, kAccessReadWrite, uint8_t(kAccessRead | kShareDenyNone)}) {
      DosHandle h = -1;
      EXPECT_EQ(dos_.Open(name, mode, &h), kDosAccessDenied) << name << " mode " << int(mode);
    }
    DosHandle h = -1;
    EXPECT_EQ(dos_.Create(name, 0, &h), kDosAccessDenied) << name;
  }
  EXPECT_EQ(dos_.OpenHandleCount(), 0);
  DosHandle h = OpenOk("LINK.BBS", kAccessRead);  // a link to a regular file is one
  EXPECT_EQ(dos_.Close(h), kDosOk);
}

// Resolving a name takes its lstat; what follows uses it where stat would
// say the same (the name is no link), so a name costs one lookup. A link is
// still followed, and what is not a regular file still never opens.
TEST_F(LinuxDosTest, ANameIsLookedUpOnceUnlessItIsALink) {
  dir_.WriteFile("F.DAT", "x");
  dir_.WriteFile("G.DAT", "x");
  dir_.WriteFile("RO.DAT", "r");
  chmod(dir_.Linux("RO.DAT").c_str(), 0444);
  ASSERT_EQ(symlink(dir_.Linux("RO.DAT").c_str(), dir_.Linux("LINK.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Linux("PIPE.BBS").c_str(), 0644), 0);
  DosHandle h = -1;
  uint16_t a = 0;
  struct Case {
    const char* what;
    std::function<DosError()> call;
    DosError result;
    uint64_t lookups, opens;
  } cases[] = {
      {"attributes of a file", [&] { return dos_.GetAttributes("F.DAT", &a); }, kDosOk, 1, 0},
      {"attributes through a link", [&] { return dos_.GetAttributes("LINK.DAT", &a); }, kDosOk,
       2, 0},
      {"open", [&] { return dos_.Open("F.DAT", kAccessReadWrite, &h); }, kDosOk, 1, 1},
      {"open through a link to a read-only file",
       [&] { return dos_.Open("LINK.DAT", kAccessReadWrite, &h); }, kDosAccessDenied, 2, 0},
      {"open of a FIFO", [&] { return dos_.Open("PIPE.BBS", kAccessRead, &h); },
       kDosAccessDenied, 1, 0},
      {"set attributes", [&] { return dos_.SetAttributes("RO.DAT", kAttrReadOnly); }, kDosOk, 1,
       0},
      {"delete", [&] { return dos_.Delete("G.DAT"); }, kDosOk, 1, 0},
      {"delete of a link", [&] { return dos_.Delete("LINK.DAT"); }, kDosOk, 1, 0},
  };
  for (const Case& c : cases) {
    ResetFileRequests();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(FileRequestCount(FileRequest::kLookup), c.lookups) << c.what;
    EXPECT_EQ(FileRequestCount(FileRequest::kOpen), c.opens) << c.what;
    EXPECT_EQ(FileRequestCount(FileRequest::kListing), 0u) << c.what;
    if (std::string(c.what) == "attributes through a link") {
      EXPECT_EQ(a & kAttrReadOnly, kAttrReadOnly);  // the target's, not the link's
    }
  }
  EXPECT_EQ(access(dir_.Linux("G.DAT").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir_.Linux("LINK.DAT").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir_.Linux("RO.DAT").c_str(), F_OK), 0);  // a link's target stays
  EXPECT_EQ(dos_.OpenHandleCount(), 1);
}

// An existence test and the open that follows it look the name up once;
// any other name in between, or a change on disk, is seen as before.
TEST_F(LinuxDosTest, ANameTestedAndThenOpenedIsLookedUpOnce) {
  dir_.WriteFile("F.DAT", "x");
  dir_.WriteFile("G.DAT", "x");
  uint16_t a = 0;
  DosHandle h = -1;
  ResetFileRequests();
  ASSERT_EQ(dos_.GetAttributes("F.DAT", &a), kDosOk);
  ASSERT_EQ(dos_.Open("F.DAT", kAccessReadWrite | kShareDenyNone, &h), kDosOk);
  EXPECT_EQ(FileRequestCount(FileRequest::kLookup), 1u);
  EXPECT_EQ(FileRequestCount(FileRequest::kOpen), 1u);
  ASSERT_EQ(dos_.Close(h), kDosOk);

  ResetFileRequests();
  ASSERT_EQ(dos_.GetAttributes("F.DAT", &a), kDosOk);
  ASSERT_EQ(dos_.GetAttributes("G.DAT", &a), kDosOk);
  ASSERT_EQ(dos_.Open("F.DAT", kAccessReadWrite, &h), kDosOk);  // G came between
  EXPECT_EQ(FileRequestCount(FileRequest::kLookup), 3u);
  ASSERT_EQ(dos_.Close(h), kDosOk);

  // Changed between the test and the open: removed, or put back as a FIFO.
  ASSERT_EQ(dos_.GetAttributes("F.DAT", &a), kDosOk);
  ASSERT_EQ(unlink(dir_.Linux("F.DAT").c_str()), 0);
  EXPECT_EQ(dos_.Open("F.DAT", kAccessReadWrite, &h), kDosFileNotFound);
  ASSERT_EQ(dos_.GetAttributes("G.DAT", &a), kDosOk);
  ASSERT_EQ(unlink(dir_.Linux("G.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Linux("G.DAT").c_str(), 0644), 0);
  EXPECT_EQ(dos_.Open("G.DAT", kAccessReadWrite, &h), kDosAccessDenied);
  EXPECT_EQ(dos_.GetAttributes("F.DAT", &a), kDosFileNotFound);
  EXPECT_EQ(dos_.OpenHandleCount(), 0);
}

// An open whose lock was refused and that is closed unused is kept for the
// next open of the same file: no open or close goes to the disk for it, and
// it holds no lock. Anything else closes it, and a file changed on disk is
// opened anew.
TEST_F(LinuxDosTest, AFileClosedUnusedIsTakenAgainByItsNextOpen) {
  FakeClock clock;
  Clock* previous = SetClock(&clock);
  dir_.WriteFile("F.DAT", "first");
  dir_.WriteFile("NEW.DAT", "second");
  const DosHandle holder = OpenOk("F.DAT", kAccessReadWrite | kShareDenyNone);
  ASSERT_EQ(dos_.LockRegion(holder, 0, 1), kDosOk);
  auto attempt = [&] {
    // The lock is refused: the file is closed again, unused.
    DosHandle h = OpenOk("F.DAT", kAccessReadWrite | kShareDenyNone);
    EXPECT_EQ(dos_.LockRegion(h, 0, 1), kDosLockViolation);
    EXPECT_EQ(dos_.Close(h), kDosOk);
  };
  attempt();
  ResetFileRequests();
  attempt();
  attempt();
  EXPECT_EQ(FileRequestCount(FileRequest::kOpen), 0u);
  EXPECT_EQ(FileRequestCount(FileRequest::kClose), 0u);
  EXPECT_EQ(FileRequestCount(FileRequest::kLookup), 2u);  // each open looks the name up
  // Taken again, it holds nothing: once the holder lets go it locks, and
  // its lock is seen by another open.
  ASSERT_EQ(dos_.UnlockRegion(holder, 0, 1), kDosOk);
  DosHandle h = OpenOk("F.DAT", kAccessReadWrite | kShareDenyNone);
  EXPECT_EQ(dos_.LockRegion(h, 0, 1), kDosOk);
  EXPECT_EQ(dos_.LockRegion(holder, 0, 1), kDosLockViolation);
  EXPECT_EQ(dos_.UnlockRegion(h, 0, 1), kDosOk);
  EXPECT_EQ(dos_.Close(h), kDosOk);  // kept again

  struct Case {
    const char* what;
    std::function<void()> between;  // after the close, before the next open
    DosError open;
    uint64_t opens, closes;
  } cases[] = {
      {"nothing", [] {}, kDosOk, 0, 0},
      {"the file replaced",
       [&] { ASSERT_EQ(rename(dir_.Linux("NEW.DAT").c_str(), dir_.Linux("F.DAT").c_str()), 0); },
       kDosOk, 1, 1},
      {"too long", [&] { clock.AdvanceMs(LinuxDos::kParkedMs); }, kDosOk, 1, 1},
      {"another file opened", [&] { dos_.Close(OpenOk("NEW2.DAT", kAccessRead)); }, kDosOk, 1,
       1},
      {"the file removed", [&] { unlink(dir_.Linux("F.DAT").c_str()); }, kDosFileNotFound, 0, 1},
  };
  dir_.WriteFile("NEW2.DAT", "x");
  for (const Case& c : cases) {
    c.between();
    ResetFileRequests();
    h = -1;
    EXPECT_EQ(dos_.Open("F.DAT", kAccessReadWrite | kShareDenyNone, &h), c.open) << c.what;
    EXPECT_EQ(FileRequestCount(FileRequest::kOpen), c.opens) << c.what;
    EXPECT_EQ(FileRequestCount(FileRequest::kClose), c.closes) << c.what;
    if (c.open == kDosOk) {
      EXPECT_EQ(dos_.Close(h), kDosOk);
    }
  }
  // What was read or written through an open is closed with it.
  dir_.WriteFile("F.DAT", "third");
  h = OpenOk("F.DAT", kAccessRead);
  char byte;
  uint16_t n = 0;
  EXPECT_EQ(dos_.Read(h, &byte, 1, &n), kDosOk);
  ResetFileRequests();
  EXPECT_EQ(dos_.Close(h), kDosOk);
  EXPECT_EQ(FileRequestCount(FileRequest::kClose), 1u);
  EXPECT_EQ(dos_.Close(holder), kDosOk);
  SetClock(previous);
}

TEST_F(LinuxDosTest, MachineNameIsFifteenCharactersBlankPadded) {
  std::string name;
  setenv("LANTHORN_MACHINE_NAME", "NODE7", 1);
  dos_.Reset();
  ASSERT_EQ(dos_.MachineName(&name), kDosOk);
  EXPECT_EQ(name, "NODE7          ");
  setenv("LANTHORN_MACHINE_NAME", "A-VERY-LONG-MACHINE-NAME", 1);
  dos_.Reset();
  ASSERT_EQ(dos_.MachineName(&name), kDosOk);
  EXPECT_EQ(name, "A-VERY-LONG-MAC");
  setenv("LANTHORN_MACHINE_NAME", "", 1);
  dos_.Reset();
  EXPECT_NE(dos_.MachineName(&name), kDosOk);
  unsetenv("LANTHORN_MACHINE_NAME");
  dos_.Reset();
  ASSERT_EQ(dos_.MachineName(&name), kDosOk);
  EXPECT_EQ(name.size(), 15u);
}

TEST(DosSelection, SetDosInstallsAndRestores) {
  LinuxDos other;
  DosServices* previous = SetDos(&other);
  EXPECT_EQ(&Dos(), &other);
  SetDos(nullptr);
  EXPECT_EQ(&Dos(), static_cast<DosServices*>(&LinuxDosServices()));
  EXPECT_EQ(previous, static_cast<DosServices*>(&LinuxDosServices()));
}

}  // namespace
}  // namespace platform
