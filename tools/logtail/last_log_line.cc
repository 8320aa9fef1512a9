#include "tools/logtail/last_log_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/shown_text.h"

namespace logtail {
namespace {

constexpr size_t kLogTail = 4096;

}  // namespace

std::string LastLogLine(const std::string& nodeDir) {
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
  if (name.empty()) return "";
  int fd = open((nodeDir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  struct stat st;
  std::string tail;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t tailBytes = static_cast<off_t>(kLogTail);
    off_t from = st.st_size > tailBytes ? st.st_size - tailBytes : 0;
    tail.resize(kLogTail);
    ssize_t n = pread(fd, tail.data(), kLogTail, from);
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  std::string last;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return platform::ShownText(last);
}

}  // namespace logtail
