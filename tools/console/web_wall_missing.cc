// lanthorn-console built without libmicrohttpd: --web says so.
#include <cstdio>

#include "tools/console/web_wall.h"

namespace console_tool {

int RunWebWall(const WebWallOptions&) {
  std::fputs("lanthorn-console: built without the web wall (libmicrohttpd was not found; "
             "tools/setup.sh installs it)\n", stderr);
  return 1;
}

}  // namespace console_tool
