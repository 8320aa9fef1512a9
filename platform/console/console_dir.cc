// The console directory: its name, its check and the descriptor it is used through.
#include "platform/console/console_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr const char* kRuntimeDirSetting = "XDG_RUNTIME_DIR";
constexpr const char* kRuntimeSubdir = "/lanthorn";
constexpr const char* kTmpPrefix = "/tmp/lanthorn-";
constexpr const char* kSocketPrefix = "node";
constexpr const char* kSocketSuffix = ".sock";
constexpr mode_t kPrivateMode = 0700;
// Mode 0755 passes this mask; 0775 and 0777 do not.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr int kMaxNode = 255;

constexpr const char* kProcFd = "/proc/self/fd/";
constexpr const char* kOtherDirectoryHint = "; LANTHORN_CONSOLE_DIR chooses another directory";

// A variable set to nothing counts as unset, so the next choice of directory applies.
bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The directory was not named by LANTHORN_CONSOLE_DIR: someone else may
// have taken the predictable default first.
bool ConsoleDirectoryIsDefault(const std::string& dir) {
  // The comparison keeps the hint away from a directory that a caller passed in from somewhere
  // else.
  return !Set(std::getenv(kConsoleDirSetting)) && dir == ConsoleDirectory();
}

}  // namespace

std::string ConsoleDirectory() {
  const char* given = std::getenv(kConsoleDirSetting);
  if (Set(given)) return given;
  const char* runtime = std::getenv(kRuntimeDirSetting);
  if (Set(runtime)) return std::string(runtime) + kRuntimeSubdir;
  return kTmpPrefix + std::to_string(geteuid());
}

std::string ConsoleSocketPath(const std::string& dir, int node) {
  return dir + "/" + ConsoleSocketName(node);
}

int ConsoleSocketNode(const std::string& fileName) {
  const size_t prefix = std::strlen(kSocketPrefix);
  const size_t suffix = std::strlen(kSocketSuffix);
  // Prefix and suffix take 9 characters, so names of 10 to 12 go on, with one to three characters
  // for the number. That also keeps the sum below at 999 or less, far from overflow.
  if (fileName.size() <= prefix + suffix || fileName.size() > prefix + suffix + 3) return -1;
  if (fileName.compare(0, prefix, kSocketPrefix) != 0 ||
      fileName.compare(fileName.size() - suffix, suffix, kSocketSuffix) != 0)
    return -1;
  int node = 0;
  for (size_t i = prefix; i < fileName.size() - suffix; ++i) {
    char c = fileName[i];
    if (c < '0' || c > '9') return -1;
    node = node * 10 + (c - '0');
  }
  // Only the plain spelling counts: "node07.sock" reads as 7, but "7" is not "07", so it gives -1.
  // Each node thus has one file name, the one ConsoleSocketName makes.
  if (std::to_string(node) != fileName.substr(prefix, fileName.size() - prefix - suffix)) return -1;
  return node <= kMaxNode ? node : -1;
}

bool ConsoleSwitchedOff() {
  const char* value = std::getenv(kConsoleSwitchSetting);
  return value != nullptr && strcasecmp(value, "off") == 0;
}

ConsoleDir::~ConsoleDir() { Close(); }

void ConsoleDir::Close() {
  // May be called again at no cost, as Open and the destructor do, because the descriptor is
  // forgotten once closed.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ConsoleDir::Open(const std::string& dir, ConsoleDirRole role, std::string* why) {
  Close();
  name_ = dir;
  missing_ = false;
  const bool create = role == ConsoleDirRole::kDoor || role == ConsoleDirRole::kWall;
  const bool anyOwnerForRoot = role == ConsoleDirRole::kClient || role == ConsoleDirRole::kWall;
  // O_PATH needs no read permission, so an unreadable directory is still
  // checked (and said to be unreadable only when it is listed).
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(dir.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is no failure: another process may have made the directory since the open above.
    // Whatever is there now is opened again and goes through the same checks.
    if (mkdir(dir.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
      *why = "cannot create " + dir + ": " + std::strerror(errno);
      return false;
    }
    fd = open(dir.c_str(), kFlags);
  }
  struct stat st;
  if (fd < 0) {
    // Kept at once, since the lstat below may change errno.
    const int error = errno;
    missing_ = error == ENOENT;
    // A link refused by these flags can report either code, so lstat looks at the name itself to
    // tell a link from a plain file.
    if ((error == ELOOP || error == ENOTDIR) && lstat(dir.c_str(), &st) == 0)
      *why = dir + (S_ISLNK(st.st_mode) ? " is a symbolic link, not a directory"
                                        : " is not a directory");
    else
      *why = dir + ": " + std::strerror(error);
    if (!missing_ && ConsoleDirectoryIsDefault(dir)) *why += kOtherDirectoryHint;
    return false;
  }
  // Asks the descriptor, not the name, so owner and mode belong to the directory that is held.
  if (fstat(fd, &st) != 0) {
    *why = dir + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  const uid_t self = geteuid();
  // Root opening a directory of uid 1000 passes as kClient or kWall, but is refused as kDoor or
  // kCheck.
  if (st.st_uid != self && !(anyOwnerForRoot && self == 0)) {
    *why = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & kOthersWrite) != 0) {
    *why = dir + " can be written by others";
  } else {
    // The descriptor's name in /proc must lead back to this very directory.
    struct stat viaProc;
    // Set before the check because Path() builds its name from fd_. It is taken back below on
    // failure, so that IsOpen() stays false and Close() does not close the descriptor a second
    // time.
    fd_ = fd;
    owner_ = st.st_uid;
    if (stat(Path().c_str(), &viaProc) == 0 && viaProc.st_dev == st.st_dev &&
        viaProc.st_ino == st.st_ino)
      return true;
    fd_ = -1;
    *why = "the node console needs /proc mounted (" + dir + " is used through its descriptor)";
    close(fd);
    return false;
  }
  if (ConsoleDirectoryIsDefault(dir)) *why += kOtherDirectoryHint;
  close(fd);
  return false;
}

// The name holds only in this process and while the descriptor is open.
std::string ConsoleDir::Path() const { return kProcFd + std::to_string(fd_); }

std::string ConsoleDir::PathOf(const std::string& file) const { return Path() + "/" + file; }

bool ConsoleDir::Nodes(std::vector<int>* nodes, std::string* why) const {
  nodes->clear();
  // An O_PATH descriptor cannot be listed, so the same directory is opened again for reading. Once
  // fdopendir succeeds, closedir closes this descriptor as well.
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    *why = name_ + " cannot be read: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  while (dirent* e = readdir(d)) {
    int node = ConsoleSocketNode(e->d_name);
    if (node >= 0) nodes->push_back(node);
  }
  closedir(d);
  // readdir gives the names in no set order.
  std::sort(nodes->begin(), nodes->end());
  return true;
}

bool ConsolePeerTrusted(uid_t peerUid, const ConsoleDir& dir) {
  // The owner counts only while the directory is open, because Close() leaves the old value in
  // owner_.
  return peerUid == geteuid() || peerUid == 0 || (dir.IsOpen() && peerUid == dir.Owner());
}

std::string ConsoleSocketName(int node) {
  return kSocketPrefix + std::to_string(node) + kSocketSuffix;
}

}  // namespace platform
