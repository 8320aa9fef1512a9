// lanthorn-console: the sysop's side of running doors.
//   lanthorn-console [--list]      the running nodes
//   lanthorn-console N             node N's screen and keyboard (Ctrl-] leaves)
//   lanthorn-console --watch N     node N's screen only
//   lanthorn-console --web [ADDRESS:]PORT [--web-keys] [--allow-remote]
//                                  every node's screen on one page in a browser
//   lanthorn-console --web-url     the running wall's address with its token
//   lanthorn-console --help | --version
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/console_dir.h"
#include "platform/dos/shown_text.h"
#include "tools/console/console_session.h"
#include "tools/console/wall_url.h"
#include "tools/console/web_wall.h"
#ifdef LANTHORN_HAVE_WEB_WALL
#include "tools/console/web_listen.h"
#include "tools/console/web_policy.h"
#include "tools/cli/standard_options.h"
#endif

#ifndef LANTHORN_VERSION
#define LANTHORN_VERSION "unknown"
#endif

namespace {

// Kept apart from 1, which failed work returns, so a script can tell a mistyped command line from
// a node or wall that could not be reached.
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: lanthorn-console [--list]       list the running nodes\n"
    "       lanthorn-console N              attach to node N (Ctrl-] detaches)\n"
    "       lanthorn-console --watch N      watch node N, sending no keys\n"
    "       lanthorn-console --web [ADDRESS:]PORT [--web-keys] [--allow-remote]\n"
    "                                       every node on one page in a browser: prints\n"
    "                                       its URL with an access token; loopback unless\n"
    "                                       --allow-remote; keys from the page only with\n"
    "                                       --web-keys; port 0 picks a free one; started\n"
    "                                       by systemd from a socket unit, no PORT: it\n"
    "                                       serves that socket\n"
    "       lanthorn-console --web-url      print the running wall's address with its token\n"
    "       lanthorn-console --help | --version\n"
    "The console directory is $LANTHORN_CONSOLE_DIR, else $XDG_RUNTIME_DIR/lanthorn,\n"
    "else /tmp/lanthorn-<uid>.\n";

// A node number 0-255, or -1.
int ParseNode(const char* text) {
  // Three characters at most keep the number below 1000, so the sum cannot overflow. "007" is
  // taken as 7, but "0007" is refused for its length.
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > 3) return -1;
  int node = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    // "42" goes 0, 4, then 4 * 10 + 2 = 42.
    node = node * 10 + (*p - '0');
  }
  // "256" to "999" pass the digit loop and are turned away here.
  return node <= 255 ? node : -1;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "lanthorn-console: %s\n%s", problem.c_str(), kUsage);
  return kUsageError;
}

// Filled by Parse and read by main. nodeText points into argv, and node keeps its -1 unless
// nodeText was given and parsed, which is how main tells the list from a single node.
struct CommandLine {
  bool list = false;
  bool watch = false;
  int node = -1;
  const char* nodeText = nullptr;
  bool web = false;
  bool webUrl = false;
  console_tool::WebWallOptions wall;
};

// The command line read; an empty problem when it is good.
std::string Parse(int argc, char** argv, CommandLine* c) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    // A flag given twice fails its own test and falls to the '-' branch below, so a second --list
    // is answered with "unknown option --list".
    if (a == "--list" && !c->list) {
      c->list = true;
    } else if (a == "--watch" && !c->watch) {
      if (!hasValue) return "--watch wants a node number";
      if (c->nodeText != nullptr) return "one node number, please";
      c->watch = true;
      // The next word is taken whatever it looks like: "--watch --list" makes "--list" the node
      // text, which ParseNode then refuses.
      c->nodeText = argv[++i];
    } else if (a == "--web" && !c->web) {
      // No address: the socket comes from systemd.
      c->web = true;
      // A word starting with '-' is left for the next round, so "--web --web-keys" has an empty
      // listen and still sets keys. Without the step over the address, "8080" would be read again
      // as a node number.
      c->wall.listen = hasValue && argv[i + 1][0] != '-' ? argv[++i] : "";
    } else if (a == "--web-url" && !c->webUrl) {
      c->webUrl = true;
    } else if (a == "--web-keys") {
      c->wall.keys = true;
    } else if (a == "--allow-remote") {
      c->wall.allowRemote = true;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (c->nodeText == nullptr) {
      c->nodeText = argv[i];
    } else {
      return "one node number, please";
    }
  }
  // Combinations are judged after the loop, so the order of the options does not matter. --watch
  // needs no test of its own here, since it always sets nodeText.
  if (c->web && (c->list || c->nodeText != nullptr)) return "--web shows every node: no --list or node";
  if (c->webUrl && (c->web || c->list || c->watch || c->nodeText != nullptr))
    return "--web-url goes alone";
  if (!c->web && (c->wall.keys || c->wall.allowRemote))
    return "--web-keys and --allow-remote go with --web";
  if (c->list && c->nodeText != nullptr) return "--list takes no node number";
  // The number is stored and tested in one go; without a nodeText, node stays -1.
  if (c->nodeText != nullptr && (c->node = ParseNode(c->nodeText)) < 0)
    return "a node number is 0 to 255, not " + std::string(c->nodeText);
#ifdef LANTHORN_HAVE_WEB_WALL
  console_tool::WebAddress address;
  std::string why;
  // systemd names the process its sockets are meant for in LISTEN_PID, hence the getpid() to
  // compare with. The reason left in why gives way to a message that also mentions the PORT form.
  if (c->web && c->wall.listen.empty() &&
      console_tool::InheritedListenFd(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid(),
                                      &why) == -1)
    return "--web wants [ADDRESS:]PORT (or a socket from systemd)";
  // Parsed only to report a bad address as a usage error; the result is dropped and the wall gets
  // the text in wall.listen.
  if (c->web && !c->wall.listen.empty() &&
      !console_tool::ParseWebAddress(c->wall.listen, &address, &why))
    return why;
#endif
  return "";
}

int PrintWallUrl(const std::string& dir) {
  std::string url, why;
  // The directory is checked as attaching checks it (a missing one means
  // no wall); the file then as its own.
  platform::ConsoleDir checked;
  // The order decides the message. A directory refused for another reason stops at the first half
  // with Open's reason in why; a missing one goes on to ReadWallUrl, which fails and says that no
  // wall is running.
  if ((!checked.Open(dir, platform::ConsoleDirRole::kClient, &why) && !checked.Missing()) ||
      !console_tool::ReadWallUrl(dir, &url, &why)) {
    std::fprintf(stderr, "lanthorn-console: %s\n", platform::ShownLinuxText(why).c_str());
    return 1;
  }
  // The URL goes alone to standard output and complaints to standard error, so a script can
  // capture it.
  std::printf("%s\n", url.c_str());
  return 0;
}

}  // namespace

// Standard options are answered first, because Parse would refuse --help as unknown. Parse then
// lets through only combinations that make sense, so the tests below can pick one job in turn, and
// that job's result becomes the exit status.
int main(int argc, char** argv) {
  if (tools::AnswerStandardOption(argc, argv, "lanthorn-console", kUsage)) return 0;
  CommandLine c;
  const std::string problem = Parse(argc, argv, &c);
  if (!problem.empty()) return Usage(problem);
  const std::string dir = platform::ConsoleDirectory();
  if (c.webUrl) return PrintWallUrl(dir);
  if (c.web) {
    c.wall.consoleDir = dir;
    return console_tool::RunWebWall(c.wall);
  }
  // Reached with --list and with no arguments at all, since both leave node at -1.
  if (c.node < 0) return console_tool::ListNodes(dir);
  return console_tool::ShowNode(dir, c.node, c.watch);
}
