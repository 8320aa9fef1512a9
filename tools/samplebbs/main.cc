// lanthorn-samplebbs: writes a sample node directory (or, with --nodes, a
// tree of nodes sharing one user file and NODEINFO.DAT), making DIR (and
// its parents) when missing. Host files already there are written over only
// with --force, and never in a directory that another user can write.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos/shown_text.h"
#include "tools/samplebbs/sample_bbs.h"
#include "tools/cli/standard_options.h"

#ifndef LANTHORN_VERSION
#define LANTHORN_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "lanthorn-samplebbs";
// The sample caller's time: a day from the moment it is written.
constexpr int kDefaultMinutes = 24 * 60;
constexpr int kLastNode = 255;
constexpr int kUsageError = 2;
constexpr int kFailed = 1;

constexpr const char* kUsage =
    "usage: lanthorn-samplebbs DIR [--drive X] [--node N] [--nodes N] [--users N]\n"
    "       [--caller NAME] [--remote] [--colour] [--mnp] [--speed N] [--minutes N]\n"
    "       [--lock-method N] [--open-mode N] [--page-buffer-k N] [--fill N]\n"
    "       [--no-user-file] [--no-node-info] [--force]\n"
    "       lanthorn-samplebbs --help | --version\n"
    "Writes a sample node directory of the host BBS into DIR (made when missing):\n"
    "CONFIGWC.BBS, CALLINFO.BBS, ACTIVITY.LOG, NODEINFO.DAT, DATA\\USERFILE.*, menus\n"
    "and help. --drive X: the DOS drive whose root is DIR (the door needs\n"
    "LANTHORN_DRIVE_X=DIR). --nodes N: nodes --node (default 1) onwards, each in\n"
    "DIR/node<N> with its own CONFIGWC.BBS, CALLINFO.BBS and ACTIVITY.LOG, sharing\n"
    "DIR's user file, NODEINFO.DAT, menus and help. --minutes N: the caller's time\n"
    "left from now (default 1440, a day; a call starts ending once it is up).\n"
    "--force: write over host files already in DIR (refused without it). A DIR that\n"
    "another user owns or can write is refused.\n";

// One line on standard error; names in it never reach the terminal raw.
void Complain(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, platform::ShownLinuxText(line).c_str());
}

int Usage(const std::string& problem) {
  Complain(problem);
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// Accepts text only if all of it is a decimal number from low to high, and leaves *out alone
// otherwise. "12x" fails because end stops at the x, and empty text because end never moves. A
// number too large for long comes back from strtol as its limit, which the range test refuses.
bool Number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

// The path of `relative` under `dir` matched as the door matches DOS names
// (each component in any letter case); empty when it is not there.
std::string ExistingFile(const std::string& dir, const std::string& relative) {
  std::string path = dir;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string part = relative.substr(start, slash - start);
    std::string found;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (strcasecmp(e->d_name, part.c_str()) == 0) {
          found = e->d_name;
          break;
        }
      closedir(d);
    }
    if (found.empty()) return "";
    path += "/" + found;
    start = slash + 1;
  }
  return path;
}

// False, with the reason, when DIR is there and another user can write it
// or owns it: a link put where a host file goes would be written through.
// Group write is another user's only through a group not this user's own
// (a user's private group, with a umask of 002, is not).
bool OnlyOwnerWrites(const std::string& dir, std::string* why) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;  // made or refused later
  const bool groupWrites = (st.st_mode & S_IWGRP) != 0 && st.st_gid != getegid();
  if (st.st_uid != geteuid() && st.st_uid != 0)
    *why = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  else if ((st.st_mode & S_IWOTH) != 0 || groupWrites)
    *why = dir + " can be written by others";
  else
    return true;
  *why += "; write the sample into a directory of your own";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  samplebbs::SampleBbsOptions o;
  o.minutesLeft = kDefaultMinutes;
  std::string dir;
  bool tree = false, force = false, callerGiven = false;
  if (tools::AnswerStandardOption(argc, argv, kProgram, kUsage)) return 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The option's value, taken when it is there (and in range).
    auto value = [&](long low, long high, long* out) {
      if (i + 1 >= argc || !Number(argv[i + 1], low, high, out)) return false;
      ++i;
      return true;
    };
    auto text = [&]() {
      if (i + 1 >= argc) return false;
      ++i;
      return true;
    };
    long v = 0;
    if (a == "--remote") o.local = false;
    else if (a == "--colour" || a == "--color") o.colour = true;
    else if (a == "--mnp") o.mnp = true;
    else if (a == "--force") force = true;
    else if (a == "--no-user-file") o.writeUserFile = false;
    else if (a == "--no-node-info") o.writeNodeInfo = false;
    else if (a == "--caller" && text()) {
      o.callerName = argv[i];
      callerGiven = true;
    }
    else if (a == "--drive" && i + 1 < argc && std::isalpha(static_cast<unsigned char>(argv[i + 1][0])) &&
             argv[i + 1][1] == '\0')
      o.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[++i][0])));
    else if (a == "--node" && value(0, kLastNode, &v)) o.nodeNumber = static_cast<uint8_t>(v);
    else if (a == "--nodes" && value(1, kLastNode, &v)) {
      o.nodeCount = static_cast<int>(v);
      tree = true;
    }
    else if (a == "--users" && value(0, 2000000, &v)) o.userCount = static_cast<int>(v);
    else if (a == "--speed" && value(1, 65535, &v)) o.portSpeed = static_cast<uint16_t>(v);
    else if (a == "--minutes" && value(-100000, 100000, &v)) o.minutesLeft = static_cast<int>(v);
    else if (a == "--lock-method" && value(0, 255, &v)) o.lockMethod = static_cast<uint8_t>(v);
    else if (a == "--open-mode" && value(0, 255, &v)) o.userFileOpenMode = static_cast<uint8_t>(v);
    else if (a == "--page-buffer-k" && value(0, 255, &v)) o.pageBufferK = static_cast<uint8_t>(v);
    else if (a == "--fill" && value(2, 62, &v)) o.entriesPerPage = static_cast<int>(v);
    else if (!a.empty() && a[0] == '-')
      return Usage("unknown option, or a bad or missing value: " + a);
    else if (a.empty() || !dir.empty()) return Usage("one directory, please");
    else dir = a;  // a directory named "-x" is given as "./-x"
  }
  if (dir.empty()) return Usage("no directory given");
  if (tree && o.nodeNumber + o.nodeCount - 1 > kLastNode) return Usage("nodes go up to 255");
  if (tree && callerGiven) o.nodeCallers.assign(static_cast<size_t>(o.nodeCount), o.callerName);

  std::string unsafe;
  if (!OnlyOwnerWrites(dir, &unsafe)) {
    Complain(unsafe);
    return kFailed;
  }
  if (!force) {
    std::string first;
    int count = 0;
    for (const std::string& file : samplebbs::SampleFiles(o, tree)) {
      std::string there = ExistingFile(dir, file);
      if (there.empty()) continue;
      if (first.empty()) first = there;
      ++count;
    }
    if (count > 0) {
      Complain(first + " is already there" +
               (count > 1 ? " (and " + std::to_string(count - 1) + " more)" : "") +
               "; give --force to write over the host files");
      return kFailed;
    }
  }
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    Complain("cannot make " + dir + ": " + made.message());
    return kFailed;
  }
  if (!OnlyOwnerWrites(dir, &unsafe)) {  // made so under a umask of 0
    Complain(unsafe);
    return kFailed;
  }
  std::string error;
  bool written = tree ? samplebbs::WriteSampleNodes(dir, o, &error)
                      : samplebbs::WriteSampleBbs(dir, o, &error);
  if (!written) {
    Complain(error);
    return kFailed;
  }
  return 0;
}
