/*
 * Keeps the wall's URL in a small private file that is written whole, read back with suspicion and
 * removed only by its owner. Writing fills a file named after the process and renames it into
 * place, so a reader finds the old URL or the new one, never half of one. Reading and removing
 * share one checked read, which refuses links, files of other users and files open to others
 * before their text is looked at.
 */
#include "tools/console/wall_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console_tool {
namespace {

std::string PathOf(const std::string& dir) { return dir + "/" + kWallUrlFile; }

// The file's text, at most kWallUrlMaxBytes; false when it cannot be read.
bool ReadText(const std::string& path, std::string* text, std::string* why) {
  // O_NONBLOCK lets a FIFO planted under this name open without waiting for a writer; the type
  // check below then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENOENT ? "no wall is running (" + path + " is missing)"
                           : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  // Asked of the open descriptor, not the path, so the file checked is the file read. Mode 0640
  // leaves 040 after the mask and is refused.
  if (ok && (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 ||
             (st.st_uid != geteuid() && geteuid() != 0))) {
    *why = path + " is not a private file of this user: not read";
    ok = false;
  } else if (ok) {
    // One byte over the limit: a read of 513 shows that the file is too long, where 512 is still
    // accepted.
    char buffer[kWallUrlMaxBytes + 1];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) > kWallUrlMaxBytes) {
      *why = "cannot read " + path;
      ok = false;
    } else {
      text->assign(buffer, static_cast<size_t>(n));
    }
  } else {
    *why = "cannot read " + path + ": " + std::strerror(errno);
  }
  close(fd);
  return ok;
}

}  // namespace

bool WriteWallUrl(const std::string& dir, const std::string& url, std::string* why) {
  const std::string path = PathOf(dir);
  const std::string fresh = path + "." + std::to_string(getpid());
  unlink(fresh.c_str());  // a leftover of a wall with this pid that was killed
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = "cannot write " + fresh + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = url + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first so that it runs even after a failed write, and its own failure counts too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

void RemoveWallUrl(const std::string& dir, const std::string& url) {
  std::string text, why;
  // Compared with the line end that WriteWallUrl adds; without it the texts would never match and
  // the file would stay.
  if (ReadText(PathOf(dir), &text, &why) && text == url + "\n") unlink(PathOf(dir).c_str());
}

bool ReadWallUrl(const std::string& dir, std::string* url, std::string* why) {
  std::string text;
  if (!ReadText(PathOf(dir), &text, why)) return false;
  // One line end only: a second one is caught as a control byte below.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  for (char c : text) {
    // Bytes above 127 are refused whether char is signed (negative, so below the space) or
    // unsigned (above '~').
    if (c <= ' ' || c > '~') {  // a URL of ours is printable ASCII
      *why = PathOf(dir) + " does not hold a URL";
      return false;
    }
  }
  if (text.empty()) {
    *why = PathOf(dir) + " is empty";
    return false;
  }
  *url = text;
  return true;
}

}  // namespace console_tool
