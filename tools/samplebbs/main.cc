// lanthorn-samplebbs: writes a sample node directory, making DIR (and its
// parents) when missing.
//
//   lanthorn-samplebbs DIR [--drive X] [--node N] [--users N] [--caller NAME]
//                      [--remote] [--colour] [--mnp] [--speed N] [--minutes N]
//                      [--lock-method N] [--open-mode N] [--page-buffer-k N]
//                      [--fill N] [--no-user-file] [--no-node-info]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/samplebbs/sample_bbs.h"

namespace {

constexpr const char* kUsage =
    "usage: lanthorn-samplebbs DIR [--drive X] [--node N] [--users N] [--caller NAME]\n"
    "       [--remote] [--colour] [--mnp] [--speed N] [--minutes N] [--lock-method N]\n"
    "       [--open-mode N] [--page-buffer-k N] [--fill N] [--no-user-file]\n"
    "       [--no-node-info]\n"
    "Writes a sample node directory of the host BBS into DIR (made when missing).\n";

int Usage() {
  // A bad command line ends with status 2, a failure to write with status 1.
  std::fputs(kUsage, stderr);
  return 2;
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

}  // namespace

int main(int argc, char** argv) {
  samplebbs::SampleBbsOptions o;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Takes the next argument as the option's number. Each branch compares the name first, so i
    // moves on only for the option that matched. When the number is missing or bad, the chain
    // falls through to the test for a leading '-', which ends in Usage.
    auto value = [&](long low, long high, long* out) {
      return i + 1 < argc && Number(argv[++i], low, high, out);
    };
    // The ranges given below also keep the narrowing casts exact: 255 is the most a uint8_t holds
    // and 65535 the most a uint16_t holds. --drive takes exactly one character, so "L:" is
    // refused.
    long v = 0;
    if (a == "--remote") o.local = false;
    else if (a == "--colour" || a == "--color") o.colour = true;
    else if (a == "--mnp") o.mnp = true;
    else if (a == "--no-user-file") o.writeUserFile = false;
    else if (a == "--no-node-info") o.writeNodeInfo = false;
    else if (a == "--caller" && i + 1 < argc) o.callerName = argv[++i];
    else if (a == "--drive" && i + 1 < argc && argv[i + 1][0] != '\0' && argv[i + 1][1] == '\0') o.drive = argv[++i][0];
    else if (a == "--node" && value(0, 255, &v)) o.nodeNumber = static_cast<uint8_t>(v);
    else if (a == "--users" && value(0, 2000000, &v)) o.userCount = static_cast<int>(v);
    else if (a == "--speed" && value(1, 65535, &v)) o.portSpeed = static_cast<uint16_t>(v);
    else if (a == "--minutes" && value(-100000, 100000, &v)) o.minutesLeft = static_cast<int>(v);
    else if (a == "--lock-method" && value(0, 255, &v)) o.lockMethod = static_cast<uint8_t>(v);
    else if (a == "--open-mode" && value(0, 255, &v)) o.userFileOpenMode = static_cast<uint8_t>(v);
    else if (a == "--page-buffer-k" && value(0, 255, &v)) o.pageBufferK = static_cast<uint8_t>(v);
    else if (a == "--fill" && value(2, 62, &v)) o.entriesPerPage = static_cast<int>(v);
    else if (a.empty() || a[0] == '-' || !dir.empty()) return Usage();
    else dir = a;  // a directory named "-x" is given as "./-x"
  }
  if (dir.empty()) return Usage();
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  // The error code is tested and not the return value, which is false when the directory is
  // already there.
  if (made) {
    std::fprintf(stderr, "lanthorn-samplebbs: cannot make %s: %s\n", dir.c_str(),
                 made.message().c_str());
    return 1;
  }
  std::string error;
  if (!samplebbs::WriteSampleBbs(dir, o, &error)) {
    std::fprintf(stderr, "lanthorn-samplebbs: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
