/*
 * Reads the caller file and the configuration record of a node directory and tells whether they
 * describe a local call, for which the door would leave the caller's socket unused. ReadNodeCall
 * gathers the facts and LocalCallProblem turns them into a message with a remedy, or an empty
 * string. The launcher asks for both before it listens and does not start when there is a message.
 * A file that is absent or cannot be read leaves its flag unset and is not a problem.
 */
#include "tools/launcher/node_call.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "host/caller_info.h"
#include "host/config_record.h"

namespace launcher {
namespace {

constexpr size_t kMostRead = 64 * 1024;  // of CALLINFO.BBS: 36 lines are far less
constexpr const char* kLocalText = "LOCAL";
constexpr char kEndOfText = '\x1a';

// Up to `most` bytes of the regular file `name` (any letter case) in `dir`.
bool ReadHostFile(const std::string& dir, const char* name, size_t most, std::string* bytes) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcasecmp(e->d_name, name) == 0) {
        // Copied before closedir, which ends the life of the entry. If names differ only in case,
        // the first one readdir returns is used.
        found = e->d_name;
        break;
      }
    closedir(d);
  }
  if (found.empty()) return false;
  // O_NONBLOCK keeps a FIFO of this name from blocking the open before fstat can reject it.
  int fd = open((dir + "/" + found).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes->assign(most, '\0');
    ssize_t n = pread(fd, bytes->data(), most, 0);
    ok = n >= 0;
    // Cut to what was read: an empty file succeeds with no bytes, and a longer one gives its first
    // `most` bytes.
    bytes->resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return ok;
}

// Line n (from 1) of a DOS text: CR LF or LF ends a line, 1Ah the text.
std::string TextLine(const std::string& text, int n) {
  size_t start = 0;
  // Without a 1Ah, find returns npos, the largest size_t, so min picks the text's size.
  const size_t end = std::min(text.find(kEndOfText), text.size());
  for (int line = 1; start < end; ++line) {
    size_t stop = text.find('\n', start);
    // A last line without LF, or one cut by 1Ah, still counts as a line.
    if (stop == std::string::npos || stop > end) stop = end;
    if (line == n) {
      std::string found = text.substr(start, stop - start);
      if (!found.empty() && found.back() == '\r') found.pop_back();
      return found.substr(0, host::kCallerInfoLineLength);
    }
    start = stop + 1;
  }
  return "";
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 7Fh can have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

NodeCall ReadNodeCall(const std::string& nodeDir) {
  NodeCall call;
  std::string bytes;
  if (ReadHostFile(nodeDir, host::kCallerInfoFileName, kMostRead, &bytes)) {
    call.haveCallInfo = true;
    call.localLine = Upper(TextLine(bytes, host::kLocalLine)) == kLocalText;
  }
  if (ReadHostFile(nodeDir, host::kConfigFileName, host::kConfigRecordSize, &bytes) &&
      bytes.size() == host::kConfigRecordSize) {
    call.haveConfig = true;
    // Through uint8_t, so a byte of 200 reads as 200 and not as -56 where char is signed.
    call.comPort = static_cast<uint8_t>(bytes[host::kComPortNumberOffset]);
    call.node = static_cast<uint8_t>(bytes[host::kNodeNumberOffset]);
  }
  return call;
}

std::string LocalCallProblem(const NodeCall& call, const std::string& nodeDir) {
  const std::string rewrite = "; or write a remote sample node there: lanthorn-samplebbs " +
                              nodeDir + " --remote --force";
  // The caller file is checked first, so when both files are local only its message is given.
  if (call.haveCallInfo && call.localLine)
    return "CALLINFO.BBS in " + nodeDir + " describes a local call (line 28 is \"LOCAL\"): the "
           "door would not use the line and a caller would see nothing. Write the connect "
           "speed (such as 19200) on line 28 in place of LOCAL" + rewrite;
  if (call.haveConfig && call.comPort == 0)
    return "CONFIGWC.BBS in " + nodeDir + " sets serial port 0, a local node: the door would "
           "not use the line and a caller would see nothing. Set port 1 (byte " +
           std::to_string(host::kComPortNumberOffset) + ")" + rewrite;
  return "";
}

}  // namespace launcher
