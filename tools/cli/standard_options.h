// --help and --version, the same in every tool: the usage on standard output
// or the version line, and exit code 0. Looked for before the other options
// are parsed (up to a "--"), so that a bad value beside them hides neither.
// For programs that link lanthorn_version.
#pragma once
#include <cstdio>
#include <cstring>

namespace tools {

// True when one of them was given and answered.
inline bool AnswerStandardOption(int argc, char** argv, const char* program, const char* usage) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (Lanthorn) %s\n", program, LANTHORN_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace tools
