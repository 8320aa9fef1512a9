// TempDir: a drive-mapped temporary directory for tests.
#include "platform/dos/test_dir.h"

#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos/dos_names.h"

namespace platform {

namespace {

std::string DriveVariable(char drive) { return std::string("LANTHORN_DRIVE_") + drive; }

// chmod follows a symbolic link: a test's link to /dev/zero must not
// change the device.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_SL && type != FTW_SLN) chmod(path, 0700);
  // remove handles files and empty directories alike; a nonzero result ends the nftw walk.
  return remove(path);
}

}  // namespace

TempDir::TempDir(char drive) : drive_(static_cast<char>(std::toupper(drive))) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, hence the mutable
  // data() below.
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/lanthorn-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char real[PATH_MAX];
  // getcwd reports a path free of symbolic links, so path_ is resolved to match it even when
  // TMPDIR goes through a link.
  path_ = realpath(pattern.c_str(), real) ? real : pattern;
  char cwd[PATH_MAX];
  savedCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  std::string var = DriveVariable(drive_);
  // The value is copied before setenv, which may invalidate the pointer. hadEnv_ keeps a variable
  // set to "" distinct from one that was unset.
  if (const char* old = std::getenv(var.c_str())) {
    hadEnv_ = true;
    savedEnv_ = old;
  }
  setenv(var.c_str(), path_.c_str(), 1);
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
  // Drive roots are cached after their first use, so the cache is dropped once the variable has
  // changed; names would otherwise resolve against the old mapping.
  ResetDosNamesForTest();
}

TempDir::~TempDir() {
  if (chdir(savedCwd_.c_str()) != 0) {
    // Nothing better to do in a destructor; the removal below still runs.
  }
  std::string var = DriveVariable(drive_);
  if (hadEnv_) {
    setenv(var.c_str(), savedEnv_.c_str(), 1);
  } else {
    unsetenv(var.c_str());
  }
  ResetDosNamesForTest();
  // FTW_DEPTH visits a directory after its contents, so it is empty when its turn comes. FTW_PHYS
  // doesn't follow links, so what they point to outside the tree stays.
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::DosName(const std::string& relative) const {
  std::string name = std::string(1, drive_) + ":\\";
  for (char c : relative) name += c == '/' ? '\\' : c;
  return name;
}

void TempDir::WriteFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(Linux(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::ReadFile(const std::string& relative) const {
  std::ifstream in(Linux(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(const std::string& relative) const {
  struct stat st;
  // lstat looks at the link itself, so a dangling symbolic link exists too.
  return lstat(Linux(relative).c_str(), &st) == 0;
}

void TempDir::MakeDir(const std::string& relative) const { mkdir(Linux(relative).c_str(), 0755); }

}  // namespace platform
