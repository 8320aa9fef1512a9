// lanthorn-console: the sysop's side of running doors.
//   lanthorn-console [--list]      the running nodes
//   lanthorn-console N             node N's screen and keyboard (Ctrl-] leaves)
//   lanthorn-console --watch N     node N's screen only
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console_dir.h"
#include "tools/console/console_session.h"

namespace {

constexpr const char* kUsage =
    "usage: lanthorn-console [--list]       list the running nodes\n"
    "       lanthorn-console N              attach to node N (Ctrl-] detaches)\n"
    "       lanthorn-console --watch N      watch node N, sending no keys\n"
    "The console directory is $LANTHORN_CONSOLE_DIR, else $XDG_RUNTIME_DIR/lanthorn,\n"
    "else /tmp/lanthorn-<uid>.\n";

// A node number 0-255, or -1.
int ParseNode(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > 3) return -1;
  int node = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    node = node * 10 + (*p - '0');
  }
  return node <= 255 ? node : -1;
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "lanthorn-console: %s\n", problem);
  std::fputs(kUsage, problem != nullptr ? stderr : stdout);
  return problem != nullptr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = platform::ConsoleDirectory();
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--list") == 0))
    return console_tool::ListNodes(dir);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(nullptr);
  bool watch = argc == 3 && std::strcmp(argv[1], "--watch") == 0;
  if (argc != 2 && !watch) return Usage("one node number, or --watch and a node number");
  int node = ParseNode(argv[argc - 1]);
  if (node < 0) return Usage("a node number is 0 to 255");
  return console_tool::ShowNode(dir, node, watch);
}
