// Journal-aware lines: the syslog priority prefix when the stream is the
// journal.
#include "platform/process/journal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

bool StreamIsJournal(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  int used = 0;
  // %n is not counted in the result, so 2 means both numbers were read. It stores how many
  // characters were used: for "1:2x" that is 3, and the 'x' found there rejects the value.
  if (std::sscanf(stream, "%llu:%llu%n", &device, &inode, &used) != 2 || stream[used] != '\0')
    return false;
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  // An inode number is unique only within its device, so both must match.
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string JournalLine(Priority priority, std::string_view stamp, std::string_view text,
                        bool journal) {
  std::string line;
  if (journal) {
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  } else if (!stamp.empty()) {
    line.append(stamp).append(" ");
  }
  line.append(text);
  return line;
}

std::string StandardErrorLine(Priority priority, std::string_view text) {
  // Descriptor 2 is examined on each call, so a later redirection changes the form of the line.
  return JournalLine(priority, {}, text, StreamIsJournal(2));
}

}  // namespace platform
