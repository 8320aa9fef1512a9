// lanthorn-hoststandin: the host stand-in as a process of its own.
//
//   lanthorn-hoststandin hold TABLE STATION MAXSTATIONS
//       takes TABLE exclusively, writes "held" on standard output, keeps it
//       until standard input ends, then releases it and writes "released".
//   lanthorn-hoststandin touch TABLE STATION MAXSTATIONS BITS
//       takes TABLE exclusively, posts the change bits BITS (a number), and
//       releases it.
//
// TABLE is the table's DOS name without extension. Exit code 0 on success,
// 1 when the table cannot be opened or taken, 2 on a usage error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/hoststandin/host_standin.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: lanthorn-hoststandin hold TABLE STATION MAXSTATIONS\n"
               "       lanthorn-hoststandin touch TABLE STATION MAXSTATIONS BITS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string command = argv[1];
  hoststandin::HostStandIn host;
  if (!host.Open(argv[2], static_cast<int16_t>(std::atoi(argv[3])),
                 static_cast<int16_t>(std::atoi(argv[4])))) {
    std::fprintf(stderr, "lanthorn-hoststandin: cannot open %s\n", argv[2]);
    return 1;
  }
  if (command == "hold" && argc == 5) {
    if (!host.TakeExclusive()) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    bool released = host.ReleaseExclusive();
    std::printf(released ? "released\n" : "not released\n");
    return released ? 0 : 1;
  }
  if (command == "touch" && argc == 6) {
    if (!host.TakeExclusive()) return 1;
    bool ok = host.Post(static_cast<uint8_t>(std::atoi(argv[5])));
    return host.ReleaseExclusive() && ok ? 0 : 1;
  }
  return Usage();
}
