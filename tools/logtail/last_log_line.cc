/*
 * Finds a node's activity log by name, reads a bounded piece of its end and returns the last
 * non-empty line there as terminal text. OpenLog gives a descriptor with its fstat data, ReadRange
 * takes the bytes and LastLineShown picks the line. MarkLog is meant to run before a call and
 * LineLoggedSince after it, with the mark deciding where new text starts. A log that cannot be
 * opened gives an empty string, or a mark whose present is false.
 */
#include "tools/logtail/last_log_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos/shown_text.h"

namespace logtail {
namespace {

constexpr size_t kLogTail = 4096;
constexpr off_t kEndMarkWindow = 128;  // where an append looks for 1Ah
constexpr char kEndMark = '\x1a';

// The log opened read-only when it is a regular file; -1 otherwise.
int OpenLog(const std::string& nodeDir, struct stat* st) {
  std::string name;
  if (DIR* d = opendir(nodeDir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, kActivityLog) == 0) {
        name = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  if (name.empty()) return -1;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is checked on the open
  // descriptor, so the file tested is the file read.
  int fd = open((nodeDir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Bytes [from, end) of the file, at most the last kLogTail of them.
std::string ReadRange(int fd, off_t from, off_t end) {
  if (end <= from) return "";
  from = std::max(from, end - static_cast<off_t>(kLogTail));
  std::string bytes(static_cast<size_t>(end - from), '\0');
  ssize_t n = pread(fd, bytes.data(), bytes.size(), from);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// The last non-empty line of `tail`, made safe for a terminal.
std::string LastLineShown(const std::string& tail) {
  std::string last;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == kEndMark)) line.pop_back();
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return platform::ShownText(last);
}

}  // namespace

std::string LastLogLine(const std::string& nodeDir) {
  struct stat st;
  int fd = OpenLog(nodeDir, &st);
  if (fd < 0) return "";
  std::string tail = ReadRange(fd, 0, st.st_size);
  close(fd);
  return LastLineShown(tail);
}

LogMark MarkLog(const std::string& nodeDir) {
  LogMark mark;
  struct stat st;
  int fd = OpenLog(nodeDir, &st);
  if (fd < 0) return mark;
  mark.present = true;
  mark.device = st.st_dev;
  mark.inode = st.st_ino;
  mark.offset = st.st_size;
  const off_t windowStart = std::max<off_t>(0, st.st_size - kEndMarkWindow);
  const std::string window = ReadRange(fd, windowStart, st.st_size);
  const size_t cut = window.find(kEndMark);
  // In a 1000-byte log the window starts at 872; a mark found at index 100 gives offset 972, where
  // the next append overwrites it.
  if (cut != std::string::npos) mark.offset = windowStart + static_cast<off_t>(cut);
  close(fd);
  return mark;
}

std::string LineLoggedSince(const std::string& nodeDir, const LogMark& mark) {
  struct stat st;
  int fd = OpenLog(nodeDir, &st);
  if (fd < 0) return "";
  // A log that was replaced, or is now shorter than the mark, makes the old offset meaningless, so
  // it is read from 0.
  const bool same = mark.present && st.st_dev == mark.device && st.st_ino == mark.inode &&
                    st.st_size >= mark.offset;
  std::string appended = ReadRange(fd, same ? mark.offset : 0, st.st_size);
  close(fd);
  return LastLineShown(appended);
}

}  // namespace logtail
