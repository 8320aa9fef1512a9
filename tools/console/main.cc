// lanthorn-console: the sysop's side of running doors.
//   lanthorn-console [--list]      the running nodes
//   lanthorn-console N             node N's screen and keyboard (Ctrl-] leaves)
//   lanthorn-console --watch N     node N's screen only
//   lanthorn-console --web [ADDRESS:]PORT [--web-keys] [--allow-remote]
//                                  every node's screen on one page in a browser
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console_dir.h"
#include "tools/console/console_session.h"
#include "tools/console/web_wall.h"

namespace {

constexpr const char* kUsage =
    "usage: lanthorn-console [--list]       list the running nodes\n"
    "       lanthorn-console N              attach to node N (Ctrl-] detaches)\n"
    "       lanthorn-console --watch N      watch node N, sending no keys\n"
    "       lanthorn-console --web [ADDRESS:]PORT [--web-keys] [--allow-remote]\n"
    "                                       every node on one page in a browser: prints\n"
    "                                       its URL with an access token; loopback unless\n"
    "                                       --allow-remote; keys from the page only with\n"
    "                                       --web-keys; port 0 picks a free one\n"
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

// --web [ADDRESS:]PORT with --web-keys and --allow-remote in any order;
// -1 when this is not a wall's command line, else the exit status.
int RunWall(int argc, char** argv, const std::string& dir) {
  bool web = false;
  for (int i = 1; i < argc; ++i) web |= std::strcmp(argv[i], "--web") == 0;
  if (!web) return -1;
  console_tool::WebWallOptions options;
  options.consoleDir = dir;
  bool listen = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--web") == 0 && i + 1 < argc && !listen) {
      options.listen = argv[++i];
      listen = true;
    } else if (std::strcmp(argv[i], "--web-keys") == 0) {
      options.keys = true;
    } else if (std::strcmp(argv[i], "--allow-remote") == 0) {
      options.allowRemote = true;
    } else {
      return Usage("--web takes [ADDRESS:]PORT, then --web-keys or --allow-remote");
    }
  }
  return console_tool::RunWebWall(options);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = platform::ConsoleDirectory();
  if (int status = RunWall(argc, argv, dir); status >= 0) return status;
  if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--list") == 0))
    return console_tool::ListNodes(dir);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(nullptr);
  bool watch = argc == 3 && std::strcmp(argv[1], "--watch") == 0;
  if (argc != 2 && !watch) return Usage("one node number, or --watch and a node number");
  int node = ParseNode(argv[argc - 1]);
  if (node < 0) return Usage("a node number is 0 to 255");
  return console_tool::ShowNode(dir, node, watch);
}
