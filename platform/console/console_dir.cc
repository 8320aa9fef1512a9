// The console directory: its name and its safety check.
#include "platform/console/console_dir.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr int kMaxNode = 255;

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

std::string ConsoleDirectory() {
  const char* given = std::getenv(kConsoleDirSetting);
  if (Set(given)) return given;
  const char* runtime = std::getenv(kRuntimeDirSetting);
  if (Set(runtime)) return std::string(runtime) + kRuntimeSubdir;
  return kTmpPrefix + std::to_string(geteuid());
}

std::string ConsoleSocketPath(const std::string& dir, int node) {
  return dir + "/" + kSocketPrefix + std::to_string(node) + kSocketSuffix;
}

int ConsoleSocketNode(const std::string& fileName) {
  const size_t prefix = std::strlen(kSocketPrefix);
  const size_t suffix = std::strlen(kSocketSuffix);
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
  if (std::to_string(node) != fileName.substr(prefix, fileName.size() - prefix - suffix)) return -1;
  return node <= kMaxNode ? node : -1;
}

bool ConsoleSwitchedOff() {
  const char* value = std::getenv(kConsoleSwitchSetting);
  return value != nullptr && strcasecmp(value, "off") == 0;
}

bool PrivateConsoleDirectory(const std::string& dir, bool create, std::string* why) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || !create) {
      *why = dir + ": " + std::strerror(errno);
      return false;
    }
    if (mkdir(dir.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
      *why = "cannot create " + dir + ": " + std::strerror(errno);
      return false;
    }
    if (lstat(dir.c_str(), &st) != 0) {
      *why = dir + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *why = dir + " belongs to another user";
    return false;
  }
  if ((st.st_mode & kOthersWrite) != 0) {
    *why = dir + " can be written by others";
    return false;
  }
  return true;
}

}  // namespace platform
